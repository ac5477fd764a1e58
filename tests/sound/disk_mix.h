// The real mixer, heard through SDL's disk driver: it writes the device's mix to a file of raw
// samples, in real time. Tests wait on the file's growth, never on the clock.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_sound.h"

namespace tam::test {

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4;  // stereo, 16 bits

inline void put16(std::vector<std::uint8_t>& v, int x) {
    v.push_back(static_cast<std::uint8_t>(x & 0xFF));
    v.push_back(static_cast<std::uint8_t>((x >> 8) & 0xFF));
}
inline void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// 16-bit samples (interleaved) as a PCM RIFF WAVE file.
inline std::vector<std::uint8_t> pcmWav(int rate, int channels, const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> v;
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    for (char c : std::string("RIFF")) v.push_back(static_cast<std::uint8_t>(c));
    put32(v, 36 + bytes);
    for (char c : std::string("WAVEfmt ")) v.push_back(static_cast<std::uint8_t>(c));
    put32(v, 16);
    put16(v, 1);
    put16(v, channels);
    put32(v, static_cast<std::uint32_t>(rate));
    put32(v, static_cast<std::uint32_t>(rate * channels * 2));
    put16(v, channels * 2);
    put16(v, 16);
    for (char c : std::string("data")) v.push_back(static_cast<std::uint8_t>(c));
    put32(v, bytes);
    for (std::int16_t s : samples) put16(v, s);
    return v;
}

// A steady sine as a 16-bit PCM RIFF WAVE file.
inline std::vector<std::uint8_t> sineWav(int rate, int channels, int frames, double hz, double amplitude) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        const double x = std::sin(2 * std::numbers::pi * hz * i / rate);
        const auto s = static_cast<std::int16_t>(std::lround(amplitude * 32767 * x));
        for (int c = 0; c < channels; ++c) samples.push_back(s);
    }
    return pcmWav(rate, channels, samples);
}

// The captured mix, one vector of samples per channel.
struct Capture {
    std::vector<std::int16_t> left, right;
};

// A real SdlSound on the disk driver, writing to a file of this test's own.
class DiskMixTest : public ::testing::Test {
protected:
    std::string file;
    std::unique_ptr<SdlSound> sound;
    // The disk driver's wait between buffers in milliseconds; 0 writes as fast as it can, for tests
    // that look at samples only. Negative: the buffer's own length, in real time.
    int ioDelayMs = -1;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '-';
        file = ::testing::TempDir() + "tamberlin-mix-" + std::to_string(::getpid()) + "-" + name + ".raw";
        std::filesystem::remove(file);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        if (ioDelayMs >= 0)
            setenv("SDL_DISKAUDIODELAY", std::to_string(ioDelayMs).c_str(), 1);
        else
            unsetenv("SDL_DISKAUDIODELAY");
        sound = std::make_unique<SdlSound>();
        ASSERT_TRUE(sound->opened()) << "SDL's disk audio driver cannot be opened: " << SDL_GetError();
        const SdlSound::DeviceFormat format = sound->deviceFormat();
        ASSERT_EQ(format.rate, kRate);
        ASSERT_EQ(format.format, AUDIO_S16SYS);
        ASSERT_EQ(format.channels, 2);
    }
    void TearDown() override {
        sound.reset();
        std::filesystem::remove(file);
    }

    std::uintmax_t written() const {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        return error ? 0 : size;
    }
    // Lets the mixer write `seconds` more of its output; fails when it stalls for far longer.
    void letPlay(double seconds) {
        const auto target = written() + static_cast<std::uintmax_t>(seconds * kRate) * kFrameBytes;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (written() < target) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the disk driver stopped writing";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Waits for the mixer's thread to rest; fails when it does not within far longer than it should.
    void letRest() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!sound->resting()) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the mixer never rests";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Lets the mixer write until the file holds `frames` in all.
    void letWrite(std::uintmax_t frames) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (written() < frames * kFrameBytes) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the disk driver stopped writing";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Closes the device (which flushes the file) and reads back both channels.
    Capture captured() {
        sound.reset();
        std::ifstream in(file, std::ios::binary);
        Capture c;
        std::int16_t frame[2];
        while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
            c.left.push_back(frame[0]);
            c.right.push_back(frame[1]);
        }
        return c;
    }
    std::vector<std::int16_t> capturedLeft() { return captured().left; }
    // Both channels, interleaved as the device plays them.
    std::vector<std::int16_t> capturedFrames() {
        const Capture c = captured();
        std::vector<std::int16_t> frames;
        for (std::size_t i = 0; i < c.left.size(); ++i) {
            frames.push_back(c.left[i]);
            frames.push_back(c.right[i]);
        }
        return frames;
    }
};

}  // namespace tam::test
