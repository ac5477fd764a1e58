// The game's own recordings through the real mixer on SDL's disk driver: the loudest pile-up stays
// below full scale, and a theme comes in from silence without a click.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/resources.h"
#include "platform/sdl/limiter.h"
#include "platform/sdl/sdl_sound.h"
#include "shell/form.h"
#include "tests/sound/disk_mix.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

const QtResources& gameFiles() {
    static const QtResources r;
    return r;
}

// A platform with the game's recordings and fakes for everything else.
struct GameSound {
    explicit GameSound(SdlSound& sound) {
        for (const char* name : {"Beep", "Explosion", "Tema1", "Tema2", "Tema3", "Tema4"})
            fake.resources.files[std::string(name) + ".wav"] = recording(name);
        platform.emplace(Platform{fake.display, sound, fake.input, fake.clock, fake.window, fake.resources,
                                  fake.files});
    }
    static std::vector<std::uint8_t> recording(const std::string& name) {
        const ByteView bytes = gameFiles().find(name + ".wav");
        if (bytes.empty()) throw std::runtime_error("no recording " + name);
        return {bytes.begin(), bytes.end()};
    }
    FakePlatform fake;
    std::optional<Platform> platform;
};

struct WaveInfo {
    int rate = 0;
    std::size_t frames = 0;
    int peak = 0;  // of the 16-bit samples
};

WaveInfo infoOf(const std::vector<std::uint8_t>& wav) {
    WaveInfo info;
    SDL_AudioSpec format;
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1, &format, &buffer,
                        &length))
        return info;
    info.rate = format.freq;
    const int bytes = SDL_AUDIO_BITSIZE(format.format) / 8;
    info.frames = length / static_cast<Uint32>(bytes * format.channels);
    if (format.format == AUDIO_S16LSB)
        for (Uint32 at = 0; at + 1 < length; at += 2)
            info.peak = std::max(info.peak, std::abs(static_cast<int>(static_cast<Sint16>(
                                                buffer[at] | (buffer[at + 1] << 8)))));
    SDL_FreeWAV(buffer);
    return info;
}

double dbfs(double peak) { return 20 * std::log10(peak / 32768.0); }

class GameMix : public DiskMixTest, public ::testing::WithParamInterface<int> {};

// The worst the game does: its theme looping at -5 dB, five bricks exploding in one tick (their
// "Explosion"s land in one buffer of the mixer, sample for sample on top of each other) and the ball
// beeping off the paddle. Summed, they go past full scale; the limiter must keep what is heard at
// least 1 dB below it on both channels.
TEST_P(GameMix, AThemeFiveExplosionsAndABeepStayBelowFullScale) {
    GameSound game(*sound);
    {
        TfrmDirectx form(*game.platform);
        TWaveCollectionItem& explosion = form.DXWaveList.Find("Explosion");
        TWaveCollectionItem& beep = form.DXWaveList.Find("Beep");
        form.S.ThemeIndex = GetParam();
        form.StartTheme();
        letPlay(0.3);
        for (int i = 0; i < 5; ++i) explosion.PlayWave();
        beep.PlayWave();
        EXPECT_EQ(explosion.voiceCount(), 5u);
        letPlay(1.3);  // the explosions last 1.1 s
        form.StopTheme();
    }
    const Capture mix = captured();
    int peak = 0;
    for (const auto* channel : {&mix.left, &mix.right})
        for (std::int16_t s : *channel) peak = std::max(peak, std::abs(static_cast<int>(s)));
    RecordProperty("peak_dBFS", std::to_string(dbfs(peak)));
    EXPECT_LT(peak, 32767) << "the mix clips";
    EXPECT_LE(peak, detail::kLimiterCeiling + 1) << "past the limiter's ceiling";
    EXPECT_LE(dbfs(peak), -0.99) << "less than 1 dB to spare: " << peak;

    // And the pile-up did happen: five explosions alone go past full scale.
    const double one = infoOf(GameSound::recording("Explosion")).peak * mixGain();
    EXPECT_GT(5 * one, 32767) << "the case shows nothing";
    EXPECT_GT(peak, 3 * one) << "the explosions did not overlap";
}

// The theme's recording starts wherever its loop does, far from silence; played from the start it
// must ramp in: no step out of the silence before it, none bigger than the loop itself takes, and
// its first milliseconds far quieter than the same place one turn later. Past the fade, the first
// turn is the second turn sample for sample: the loop and its seam are untouched.
TEST_P(GameMix, AThemeStartsFromSilenceWithoutAStep) {
    GameSound game(*sound);
    const WaveInfo wave = infoOf(GameSound::recording(ThemeNames[GetParam()]));
    ASSERT_GT(wave.rate, 0);
    const auto period = static_cast<std::size_t>(std::llround(wave.frames * double(kRate) / wave.rate));
    const auto fade = static_cast<std::size_t>(std::llround(kLoopFadeInSeconds * kRate));
    {
        TfrmDirectx form(*game.platform);
        form.S.ThemeIndex = GetParam();
        letPlay(0.05);
        form.StartTheme();
        letPlay(static_cast<double>(period) / kRate + 0.2);
        form.StopTheme();
    }
    const Capture mix = captured();
    for (const auto* channel : {&mix.left, &mix.right}) {
        const std::vector<std::int16_t>& y = *channel;
        const auto nonzero = std::find_if(y.begin(), y.end(), [](std::int16_t s) { return s != 0; });
        ASSERT_NE(nonzero, y.end()) << "the theme is never heard";
        const auto start = static_cast<std::size_t>(nonzero - y.begin());
        ASSERT_GT(start, 0u);
        const std::size_t window = 2 * fade + kRate / 20;
        ASSERT_GT(y.size(), start + period + window) << "the capture ends before the second turn";

        auto step = [&](std::size_t i) { return std::abs(double(y[i]) - y[i - 1]); };
        std::vector<double> inner;
        for (std::size_t i = start + fade + 1; i < start + period; ++i) inner.push_back(step(i));
        const double largest = *std::max_element(inner.begin(), inner.end());
        std::nth_element(inner.begin(), inner.begin() + static_cast<long>(inner.size() / 2), inner.end());
        const double median = inner[inner.size() / 2];

        const double entry = step(start);
        double firstSteps = 0;
        for (std::size_t i = start; i < start + kRate / 50; ++i) firstSteps = std::max(firstSteps, step(i));
        double early = 0, later = 0;
        for (std::size_t i = start; i < start + kRate / 500; ++i) {
            early += double(y[i]) * y[i];
            later += double(y[i + period]) * y[i + period];
        }
        int differ = 0;
        for (std::size_t i = start + 2 * fade; i < start + window; ++i) differ += y[i] != y[i + period];

        RecordProperty(channel == &mix.left ? "left" : "right",
                       "entry " + std::to_string(entry) + ", median step " + std::to_string(median) +
                           ", largest " + std::to_string(largest) + ", first 2 ms at " +
                           std::to_string(10 * std::log10((early + 1) / (later + 1))) + " dB");
        EXPECT_LE(entry, std::max(2.0, median)) << "a step out of silence";
        EXPECT_LE(firstSteps, largest) << "a jump at the start larger than any in the loop";
        EXPECT_LT(early, 0.05 * later) << "the first 2 ms are not faded in";
        EXPECT_EQ(differ, 0) << "past the fade, the first turn differs from the second";
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, GameMix, ::testing::Values(1, 2, 3, 4),
                         [](const auto& info) { return std::string(ThemeNames[info.param]); });

}  // namespace
}  // namespace tam::test
