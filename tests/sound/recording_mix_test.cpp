// What the device plays of each recording, sample for sample, and the mixer's rest while nothing
// plays: through SDL's disk driver, which writes the device's mix to a file.
#include <SDL.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "assets/resources.h"
#include "platform/sdl/limiter.h"
#include "platform/sdl/sdl_sound.h"
#include "shell/sound.h"
#include "tests/sound/disk_mix.h"

namespace tam::test {
namespace {

constexpr std::size_t kBufferFrames = 1024;  // the device's buffer, as SdlSound asks for it
const auto kFadeFrames = static_cast<std::size_t>(std::lround(kLoopFadeInSeconds * kRate));

std::vector<std::uint8_t> gameRecording(const std::string& name) {
    static const QtResources files;
    const ByteView bytes = files.find(name + ".wav");
    if (bytes.empty()) throw std::runtime_error("no recording " + name);
    return {bytes.begin(), bytes.end()};
}

// The device's samples for a recording (interleaved stereo) as they were made when every recording
// was converted in full as its voice was made: SDL's converter over the whole recording, then the
// mix's gain rounded by std::lround; looped at another rate, one period of the endless signal,
// from the recording padded with 512 frames of its own end and start.
std::vector<std::int16_t> oldConversion(const std::vector<std::uint8_t>& wav, bool looped) {
    SDL_AudioSpec source;
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1, &source, &buffer,
                        &length))
        return {};
    const std::size_t frame = SDL_AUDIO_BITSIZE(source.format) / 8 * source.channels;
    std::vector<Uint8> raw(buffer, buffer + length / frame * frame);
    SDL_FreeWAV(buffer);
    const std::size_t frames = raw.size() / frame;
    std::size_t skip = 0, period = SIZE_MAX;
    if (looped && source.freq != kRate) {
        const std::size_t pad = 512;
        std::vector<Uint8> padded;
        for (std::size_t i = 0; i < frames + 2 * pad; ++i) {
            const std::size_t from = (i + frames - pad % frames) % frames;
            padded.insert(padded.end(), raw.begin() + static_cast<long>(from * frame),
                          raw.begin() + static_cast<long>((from + 1) * frame));
        }
        raw = padded;
        const double ratio = static_cast<double>(kRate) / source.freq;
        skip = static_cast<std::size_t>(std::llround(pad * ratio));
        period = static_cast<std::size_t>(std::llround(frames * ratio));
    }
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, source.format, source.channels, source.freq, AUDIO_S16SYS, 2, kRate) < 0)
        return {};
    std::vector<Uint8> work(raw.size() * static_cast<std::size_t>(std::max(1, cvt.len_mult)));
    std::copy(raw.begin(), raw.end(), work.begin());
    cvt.len = static_cast<int>(raw.size());
    cvt.buf = work.data();
    if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) return {};
    const std::size_t converted = static_cast<std::size_t>(cvt.needed ? cvt.len_cvt : cvt.len) / kFrameBytes;
    const std::size_t kept = std::min(converted - 2 * skip, period);
    std::vector<std::int16_t> out(kept * 2);
    std::memcpy(out.data(), work.data() + skip * kFrameBytes, kept * kFrameBytes);
    const double gain = mixGain();
    for (std::int16_t& s : out) s = static_cast<std::int16_t>(std::clamp(std::lround(s * gain), -32768L, 32767L));
    return out;
}

// A sound starts at the beginning of one of the device's buffers and is heard the limiter's delay
// later: the first such start at or after frame `from` where the capture holds `expected` from its
// frame `skipFrames` on.
std::optional<std::size_t> startOf(const std::vector<std::int16_t>& capture, const std::vector<std::int16_t>& expected,
                                   std::size_t from, std::size_t skipFrames = 0) {
    const std::size_t first =
        (from + kBufferFrames - 1) / kBufferFrames * kBufferFrames + detail::kLimiterDelayFrames;
    for (std::size_t start = first; 2 * start + expected.size() <= capture.size(); start += kBufferFrames)
        if (std::equal(expected.begin() + static_cast<long>(2 * skipFrames), expected.end(),
                       capture.begin() + static_cast<long>(2 * (start + skipFrames))))
            return start;
    return std::nullopt;
}

bool silent(const std::vector<std::int16_t>& capture, std::size_t fromFrame, std::size_t toFrame) {
    return std::all_of(capture.begin() + static_cast<long>(2 * fromFrame),
                       capture.begin() + static_cast<long>(2 * std::min(toFrame, capture.size() / 2)),
                       [](std::int16_t s) { return s == 0; });
}

// Looped: two turns of the period, whose first `kFadeFrames` are faded in.
std::vector<std::int16_t> twoTurns(const std::vector<std::int16_t>& period) {
    std::vector<std::int16_t> turns(period);
    turns.insert(turns.end(), period.begin(), period.end());
    return turns;
}

class FastDiskMix : public DiskMixTest {
protected:
    FastDiskMix() { ioDelayMs = 0; }

    // Plays the voice once, lets it end and lets the mixer rest again.
    void playOnceThrough(Voice& voice) {
        voice.play(false);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (voice.playing()) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the voice never ends";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        letRest();
    }
    // Plays the voice looped for `frames` and some buffers more, and stops it.
    void loopFor(Voice& voice, std::size_t frames) {
        voice.play(true);
        letWrite(written() / kFrameBytes + frames + 4 * kBufferFrames);
        voice.stop();
        letRest();
    }
    // Plays the voice once to its end, or looped until `expected` is through; the device must have
    // played `expected` (but for its first `skipFrames`) from a buffer's start, with silence before it
    // and, played once, after it. Closes the device.
    void expectPlayed(std::unique_ptr<Voice> voice, bool looped, const std::vector<std::int16_t>& expected,
                      std::size_t skipFrames = 0) {
        ASSERT_TRUE(voice);
        letRest();
        if (looped)
            loopFor(*voice, expected.size() / 2);
        else
            playOnceThrough(*voice);
        voice.reset();
        const std::vector<std::int16_t> capture = capturedFrames();
        const auto start = startOf(capture, expected, 0, skipFrames);
        ASSERT_TRUE(start) << "the device never plays the samples expected";
        EXPECT_TRUE(silent(capture, 0, *start)) << "sound before the start";
        if (!looped) {
            EXPECT_TRUE(silent(capture, *start + expected.size() / 2, SIZE_MAX)) << "sound after the end";
        }
    }
};

struct Played {
    const char* name;
    bool looped;
    friend std::ostream& operator<<(std::ostream& out, const Played& p) {
        return out << p.name << (p.looped ? " looped" : " once");
    }
};

class EachRecording : public FastDiskMix, public ::testing::WithParamInterface<Played> {};

// Converted on the voice's first play, in either mode: the device plays the very samples of the
// conversion made in full when the voice was made, from a buffer's start, with silence around them.
TEST_P(EachRecording, PlaysTheSamplesOfTheFullConversion) {
    const Played p = GetParam();
    const std::vector<std::uint8_t> wav = gameRecording(p.name);
    const std::vector<std::int16_t> expected = oldConversion(wav, p.looped);
    ASSERT_FALSE(expected.empty());
    if (p.looped)
        expectPlayed(sound->makeVoice(wav), true, twoTurns(expected), kFadeFrames);
    else
        expectPlayed(sound->makeVoice(wav), false, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, EachRecording,
    ::testing::Values(Played{"Beep", false}, Played{"Explosion2", false}, Played{"solido", false},
                      Played{"crash", false}, Played{"Explosion", false}, Played{"NuevaVida", false},
                      Played{"Tema1", false}, Played{"Tema2", false}, Played{"Tema1", true},
                      Played{"Tema2", true}, Played{"Tema3", true}, Played{"Tema4", true},
                      Played{"Beep", true}, Played{"Explosion", true}, Played{"NuevaVida", true}),
    [](const auto& info) { return std::string(info.param.name) + (info.param.looped ? "Looped" : "Once"); });

struct BothModes {
    const char* name;
    bool loopFirst;
    friend std::ostream& operator<<(std::ostream& out, const BothModes& p) {
        return out << p.name << (p.loopFirst ? ", looped first" : ", once first");
    }
};

class OneRecording : public FastDiskMix, public ::testing::WithParamInterface<BothModes> {};

// The first conversion must leave what the other mode needs: a recording played once and then
// looped (or looped and then once), by two voices, plays right both times.
TEST_P(OneRecording, PlaysRightInBothModesWhicheverComesFirst) {
    const BothModes p = GetParam();
    const std::vector<std::uint8_t> wav = gameRecording(p.name);
    const std::vector<std::int16_t> once = oldConversion(wav, false), period = oldConversion(wav, true);
    const std::vector<std::int16_t> loop = twoTurns(period);
    {
        std::unique_ptr<Voice> a = sound->makeVoice(wav), b = sound->makeVoice(wav);
        ASSERT_TRUE(a && b);
        letRest();
        if (p.loopFirst) {
            loopFor(*a, loop.size() / 2);
            playOnceThrough(*b);
        } else {
            playOnceThrough(*a);
            loopFor(*b, loop.size() / 2);
        }
    }
    const std::vector<std::int16_t> capture = capturedFrames();
    const auto first = p.loopFirst ? startOf(capture, loop, 0, kFadeFrames) : startOf(capture, once, 0);
    ASSERT_TRUE(first) << "the first play is wrong";
    const std::size_t firstEnd = *first + (p.loopFirst ? loop.size() : once.size()) / 2;
    const auto second = p.loopFirst ? startOf(capture, once, firstEnd) : startOf(capture, loop, firstEnd, kFadeFrames);
    EXPECT_TRUE(second) << "the second play is wrong";
}

INSTANTIATE_TEST_SUITE_P(Recordings, OneRecording,
                         ::testing::Values(BothModes{"Tema1", false}, BothModes{"Tema1", true},
                                           BothModes{"Explosion", false}, BothModes{"Explosion", true},
                                           BothModes{"Tema3", false}, BothModes{"Tema3", true}),
                         [](const auto& info) {
                             return std::string(info.param.name) + (info.param.loopFirst ? "LoopedFirst" : "OnceFirst");
                         });

// Every 16-bit value, at the device's own format: only the mix's gain applies, rounded exactly as
// std::lround rounds.
TEST_F(FastDiskMix, EverySampleValueIsScaledAsBefore) {
    std::vector<std::int16_t> values;
    for (int s = -32768; s <= 32767; ++s) values.push_back(static_cast<std::int16_t>(s));
    {
        std::unique_ptr<Voice> voice = sound->makeVoice(pcmWav(kRate, 2, values));
        ASSERT_TRUE(voice);
        letRest();
        playOnceThrough(*voice);
    }
    std::vector<std::int16_t> expected;
    const double gain = mixGain();
    for (std::int16_t s : values) expected.push_back(static_cast<std::int16_t>(std::lround(s * gain)));
    const std::vector<std::int16_t> capture = capturedFrames();
    const auto start = startOf(capture, expected, 0);
    ASSERT_TRUE(start);
    EXPECT_TRUE(silent(capture, 0, *start));
}

// Stereo noise over the whole 16-bit range, the same on every run.
std::vector<std::int16_t> noise(std::size_t frames, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<std::int16_t> samples(2 * frames);
    for (std::int16_t& s : samples) s = static_cast<std::int16_t>(value(random));
    return samples;
}

struct Scaled {
    const char* name;
    const char* what;
    std::vector<std::int16_t> samples;  // interleaved stereo at the device's rate
    bool looped;
    int hundredths;
    friend std::ostream& operator<<(std::ostream& out, const Scaled& c) { return out << c.what; }
};

// SDL_mixer's arithmetic, written out: the mix's gain at conversion, the fade-in of a looped start on
// the samples as they come, turn after turn, and then the channel's volume as SDL_MixAudioFormat
// applies it, truncated toward zero.
std::vector<std::int16_t> asMixed(const Scaled& c, std::size_t frames) {
    const int volume = mixerVolume(c.hundredths);
    const double gain = mixGain();
    const std::size_t period = c.samples.size() / 2;
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t channel = 0; channel < 2; ++channel) {
            long s = std::lround(c.samples[2 * (i % period) + channel] * gain);
            if (c.looped && i < kFadeFrames)
                s = std::clamp(std::lround(s * (0.5 - 0.5 * std::cos(std::numbers::pi * i / kFadeFrames))),
                               -32768L, 32767L);
            out.push_back(static_cast<std::int16_t>(s * volume / SDL_MIX_MAXVOLUME));
        }
    return out;
}

class EachScaling : public FastDiskMix, public ::testing::WithParamInterface<Scaled> {};

TEST_P(EachScaling, PlaysAsSdlMixerMixedIt) {
    const Scaled& c = GetParam();
    // A loop for three buffers, wrapping within them; a single play to its end.
    const std::size_t frames = c.looped ? 3 * kBufferFrames : c.samples.size() / 2;
    std::unique_ptr<Voice> voice = sound->makeVoice(pcmWav(kRate, 2, c.samples));
    ASSERT_TRUE(voice);
    voice->setVolume(c.hundredths);
    expectPlayed(std::move(voice), c.looped, asMixed(c, frames));
}

INSTANTIATE_TEST_SUITE_P(
    Mix, EachScaling,
    ::testing::Values(
        // Several turns in each buffer; the fade-in (441 frames) runs on across the first turn's end.
        Scaled{"ShortLoop", "a loop shorter than a buffer and than its fade-in", noise(300, 1), true, 0},
        // The fade works on the channel's samples before its volume scales them.
        Scaled{"QuieterLoop", "a loop at a lower volume", noise(1500, 2), true, -500},
        Scaled{"QuieterOnce", "a sound played once at a lower volume", noise(5000, 3), false, -500},
        // Begun and ended within one buffer, after silence: the limiter still has it go out.
        Scaled{"ShortOnce", "a sound shorter than a buffer", noise(300, 4), false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class EachTheme : public FastDiskMix, public ::testing::WithParamInterface<int> {};

// A theme alone, looping at the -5 dB the game plays it at, never comes near the limiter's ceiling:
// it is heard exactly as mixed (the conversion, its fade-in, the channel's volume), sample for sample.
TEST_P(EachTheme, AloneAtItsVolumeIsHeardAsMixedSampleForSample) {
    const std::vector<std::uint8_t> wav = gameRecording(ThemeNames[GetParam()]);
    const std::vector<std::int16_t> period = oldConversion(wav, true);
    ASSERT_FALSE(period.empty());
    const int volume = mixerVolume(-500);
    std::vector<std::int16_t> expected;
    const std::size_t frames = period.size();  // two turns
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t channel = 0; channel < 2; ++channel) {
            long s = period[2 * (i % (period.size() / 2)) + channel];
            if (i < kFadeFrames)
                s = std::lround(s * (0.5 - 0.5 * std::cos(std::numbers::pi * i / kFadeFrames)));
            expected.push_back(static_cast<std::int16_t>(s * volume / SDL_MIX_MAXVOLUME));
        }
    const auto [low, high] = std::minmax_element(expected.begin(), expected.end());
    ASSERT_LT(std::max(-*low, +*high), detail::kLimiterCeiling) << "the theme alone reaches the limiter";
    ASSERT_GT(std::max(-*low, +*high), detail::kLimiterCeiling / 8) << "the theme is hardly there";
    std::unique_ptr<Voice> voice = sound->makeVoice(wav);
    ASSERT_TRUE(voice);
    voice->setVolume(-500);
    expectPlayed(std::move(voice), true, expected);
}

INSTANTIATE_TEST_SUITE_P(Themes, EachTheme, ::testing::Values(1, 2, 3, 4),
                         [](const auto& info) { return std::string(ThemeNames[info.param]); });

// The voices are summed in 32 bits, so the order of their channels does not matter (SDL_MixAudioFormat
// clips after each channel it adds: seven full-scale voices would clip before three opposite ones
// came off them); a sum within the limiter's ceiling is heard exact, a steady one beyond it at the
// ceiling (or a step below), short of full scale.
TEST(MixOrder, VoicesAreSummedInAnyOrderAndLimitedOnce) {
    const std::string file = ::testing::TempDir() + "tamberlin-order-" + std::to_string(::getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    const auto one = static_cast<int>(std::lround(32767 * mixGain()));
    const auto other = static_cast<int>(std::lround(-32768 * mixGain()));
    ASSERT_GT(4 * one, 32767) << "seven voices and three opposite stay within full scale: the case shows nothing";
    ASSERT_LT(2 * one, detail::kLimiterCeiling) << "six voices go past the ceiling: the case shows nothing";
    struct Case {
        const char* what;
        int full;  // of the ten voices; the others are opposite
        bool fullFirst;
        int heard;
    };
    for (const Case& c : {Case{"seven full-scale voices first", 7, true, detail::kLimiterCeiling},
                          Case{"three opposite voices first", 7, false, detail::kLimiterCeiling},
                          Case{"four opposite voices first, within the ceiling", 6, false, 6 * one + 4 * other},
                          Case{"six full-scale voices first, within the ceiling", 6, true, 6 * one + 4 * other}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(file);
        std::uintmax_t steady = 0;
        {
            SdlSound sound;
            ASSERT_TRUE(sound.opened());
            const auto full = pcmWav(kRate, 2, std::vector<std::int16_t>(2000, 32767));
            const auto opposite = pcmWav(kRate, 2, std::vector<std::int16_t>(2000, -32768));
            std::vector<std::unique_ptr<Voice>> voices;
            for (int i = 0; i < 10; ++i)  // the channels in the order the voices are made
                voices.push_back(sound.makeVoice((c.fullFirst ? i < c.full : i >= 10 - c.full) ? full : opposite));
            for (auto& v : voices) v->play(true);
            // Every voice is faded in within two buffers of the last play. The mixer may have run
            // between the plays: a part of the voices past the ceiling makes the limiter pull down,
            // and its gain is back within 8.3 release times (1/4096 of unity), a second at most.
            std::error_code error;
            steady = std::filesystem::file_size(file, error) / kFrameBytes + 3 * kBufferFrames + kRate;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::filesystem::file_size(file, error) / kFrameBytes < steady + kBufferFrames) {
                ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the disk driver stopped writing";
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        std::ifstream in(file, std::ios::binary);
        std::vector<std::int16_t> capture(2 * (steady + kBufferFrames));
        ASSERT_TRUE(in.read(reinterpret_cast<char*>(capture.data()), static_cast<std::streamsize>(2 * capture.size())));
        const auto [low, high] = std::minmax_element(capture.begin() + static_cast<long>(2 * steady), capture.end());
        // Held at the ceiling the limiter may land a rounding's step below it.
        const int slack = c.heard == detail::kLimiterCeiling ? 1 : 0;
        EXPECT_EQ(*low, *high) << "not steady";
        EXPECT_LE(*high, c.heard);
        EXPECT_GE(*low, c.heard - slack);
    }
    unsetenv("SDL_DISKAUDIODELAY");
    std::filesystem::remove(file);
}

// Resting is keyed on voices playing, not on what is heard: an unfocused loop plays on.
TEST_F(FastDiskMix, AnUnheardLoopKeepsTheMixerAwake) {
    std::unique_ptr<Voice> voice = sound->makeVoice(sineWav(kRate, 2, 4410, 441.0, 0.5));
    ASSERT_TRUE(voice);
    voice->play(true);
    sound->setFocused(false);
    const auto from = written() / kFrameBytes;
    letWrite(from + 3 * kRate);  // three seconds of the device's time
    EXPECT_FALSE(sound->resting());
    EXPECT_TRUE(voice->playing());
}

int threadCount() {
    int n = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(tasks)) n += e->d_name[0] != '.';
        closedir(tasks);
    }
    return n;
}

// The sound ends its device, and the device's thread with it, whatever it is doing at the time;
// the calls that take the mixer's lock while it rests do not wait for ever.
TEST(SdlSoundEnd, LeavesNoThreadAndNoCallHangsWhileTheMixerRests) {
    const std::string file = ::testing::TempDir() + "tamberlin-end-" + std::to_string(::getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    const std::vector<std::uint8_t> wav = sineWav(22050, 1, 2205, 882.0, 0.5);
    struct Case {
        const char* what;
        std::function<void(SdlSound&, std::vector<std::unique_ptr<Voice>>&)> run;
    };
    auto rest = [](SdlSound& sound) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!sound.resting() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(sound.resting());
    };
    const Case cases[] = {
        {"ended at once", [](SdlSound&, auto&) {}},
        {"ended resting", [&](SdlSound& sound, auto&) { rest(sound); }},
        {"ended with a loop playing",
         [&](SdlSound& sound, auto& voices) {
             voices.push_back(sound.makeVoice(wav));
             voices.back()->play(true);
         }},
        {"a played voice dropped while resting",
         [&](SdlSound& sound, auto& voices) {
             voices.push_back(sound.makeVoice(wav));
             voices.back()->play(false);
             voices.back()->play(true);
             voices.back()->stop();
             rest(sound);
             voices.clear();  // frees the converted samples
             rest(sound);
         }},
        {"the mixer grown while resting",
         [&](SdlSound& sound, auto& voices) {
             rest(sound);
             for (int i = 0; i < 40; ++i) voices.push_back(sound.makeVoice(wav));
             voices.back()->play(false);
             EXPECT_TRUE(voices.back()->playing());
         }},
    };
    const int before = threadCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<Voice>> voices;
        {
            SdlSound sound;
            ASSERT_TRUE(sound.opened());
            c.run(sound, voices);
        }
        EXPECT_EQ(threadCount(), before);
        voices.clear();  // voices that outlive the sound do nothing
    }
    unsetenv("SDL_DISKAUDIODELAY");
    std::remove(file.c_str());
}

// In real time: after a second of silence the mixer rests and the file stops growing; the calls
// that need no lock leave it resting; a play wakes it and its sound starts in the buffer after the
// one the mixer held, as an effect starts in the next buffer while the mixer is awake.
TEST_F(DiskMixTest, ASecondOfSilenceRestsTheMixerAndASoundWakesItAtOnce) {
    const std::vector<std::uint8_t> wav = sineWav(22050, 1, 4410, 882.0, 0.5);
    const std::vector<std::int16_t> expected = oldConversion(wav, false);
    std::unique_ptr<Voice> voice = sound->makeVoice(wav);
    ASSERT_TRUE(voice);
    letPlay(0.3);
    EXPECT_FALSE(sound->resting()) << "resting before a second of silence";
    letRest();
    const auto restedAt = written();
    EXPECT_NEAR(static_cast<double>(restedAt / kFrameBytes), kRestAfterSilenceSeconds * kRate, kBufferFrames)
        << "rested after " << restedAt / kFrameBytes << " frames of silence";

    voice->stop();
    EXPECT_FALSE(voice->playing());
    voice->setVolume(-500);
    voice->setVolume(0);
    sound->setFocused(false);
    sound->setFocused(true);
    // Ten buffers' time: an awake mixer would have written them.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * 1000 * kBufferFrames / kRate));
    EXPECT_TRUE(sound->resting());
    EXPECT_EQ(written(), restedAt) << "the mixer wrote while resting";

    voice->play(false);
    letPlay(0.3);
    letRest();
    voice.reset();
    const std::vector<std::int16_t> capture = capturedFrames();
    const auto start = startOf(capture, expected, restedAt / kFrameBytes);
    ASSERT_TRUE(start) << "the sound is not played right";
    RecordProperty("start_after_rest_frames", std::to_string(*start - restedAt / kFrameBytes));
    // The buffer after the one the mixer held, and one more: the disk driver's own thread, woken
    // with the device, may be a buffer's sleep behind on a loaded machine (seen once: 128 frames
    // past two buffers). A mixer that stayed asleep until something else woke it is many later.
    EXPECT_LE(*start, restedAt / kFrameBytes + 3 * kBufferFrames) << "the sound starts late";
    EXPECT_TRUE(silent(capture, 0, *start));
}

}  // namespace
}  // namespace tam::test
