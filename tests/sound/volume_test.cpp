// The player's master, music and effects volumes through the real mixer on SDL's disk driver: a
// looping theme and an effect played once, told apart by their pitch.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <ostream>
#include <vector>

#include "platform/sdl/sdl_sound.h"
#include "tests/sound/disk_mix.h"

namespace tam::test {
namespace {

constexpr double kThemeHz = 441.0, kEffectHz = 882.0;
constexpr std::size_t kWindow = 4400;  // frames: whole periods of both pitches
constexpr std::size_t kBufferFrames = 1024;

double amplitudeAt(const std::vector<std::int16_t>& left, std::size_t from, double hz) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < kWindow; ++i) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
        re += left[from + i] * std::cos(phase);
        im += left[from + i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / kWindow;
}

struct Volumes {
    int master, music, effects;
    friend std::ostream& operator<<(std::ostream& out, const Volumes& v) {
        return out << "master " << v.master << " %, music " << v.music << " %, effects " << v.effects << " %";
    }
};

class VolumeTest : public DiskMixTest, public ::testing::WithParamInterface<Volumes> {};

double settingGain(int percent) {
    const double p = std::clamp(percent, 0, 100) / 100.0;
    return p * p;
}

// Each setting scales by (percent / 100)^2, the master over both; the theme keeps its -5 dB under
// the effect; 0 is silence; a percentage out of range is taken as the nearest end.
TEST_P(VolumeTest, ScaleMusicAndEffectsAsSet) {
    const Volumes v = GetParam();
    sound->setVolumes(v.master, v.music, v.effects);
    std::unique_ptr<Voice> theme = sound->makeVoice(sineWav(kRate, 2, 4400, kThemeHz, 0.5));  // 44 periods
    std::unique_ptr<Voice> effect = sound->makeVoice(sineWav(kRate, 2, 3 * kRate, kEffectHz, 0.5));
    ASSERT_TRUE(theme && effect);
    theme->setVolume(-500);
    theme->play(true);
    effect->play(false);
    // In real time both start within a buffer or two of the file's end as it is now.
    const auto after = written() / kFrameBytes;
    letPlay(0.3);
    theme.reset();
    effect.reset();
    const std::vector<std::int16_t> left = captured().left;
    // Past their starts, the loop's fade-in and the limiter's delay: both steady.
    const std::size_t at = after + 3 * kBufferFrames;
    ASSERT_GE(left.size(), at + kWindow);

    const double full = 0.5 * 32767 * mixGain();
    const double themeExpected = full * mixerVolume(-500) / 128.0 * settingGain(v.master) * settingGain(v.music);
    const double effectExpected = full * settingGain(v.master) * settingGain(v.effects);
    const double themeHeard = amplitudeAt(left, at, kThemeHz), effectHeard = amplitudeAt(left, at, kEffectHz);
    // Within half a step of the sample (the product is rounded) and 1 % (the gain is too).
    EXPECT_NEAR(themeHeard, themeExpected, 1.0 + themeExpected / 100) << "the theme";
    EXPECT_NEAR(effectHeard, effectExpected, 1.0 + effectExpected / 100) << "the effect";
    if (v.music == v.effects && settingGain(v.master) > 0 && settingGain(v.music) > 0)
        EXPECT_NEAR(20 * std::log10(effectHeard / themeHeard), 5.0, 0.1) << "the 5 dB between them";
    if (settingGain(v.master) == 0 || (settingGain(v.music) == 0 && settingGain(v.effects) == 0))
        EXPECT_TRUE(std::all_of(left.begin() + static_cast<long>(at), left.end(), [](std::int16_t s) { return s == 0; }))
            << "not silent";
}

INSTANTIATE_TEST_SUITE_P(Settings, VolumeTest,
                         ::testing::Values(Volumes{100, 100, 100}, Volumes{50, 100, 100}, Volumes{100, 50, 100},
                                           Volumes{100, 100, 50}, Volumes{50, 50, 50}, Volumes{80, 30, 30},
                                           Volumes{10, 100, 100}, Volumes{100, 0, 100}, Volumes{100, 100, 0},
                                           Volumes{0, 100, 100}, Volumes{100, 0, 0}, Volumes{150, -20, 100}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// Full volumes are the level the game sets, sample for sample: the same capture with the volumes
// set to 100 % as with none set, and after a change and back.
TEST_F(DiskMixTest, FullVolumesChangeNothing) {
    const std::vector<std::uint8_t> wav = sineWav(kRate, 2, 4410, kThemeHz, 0.5);
    std::unique_ptr<Voice> a = sound->makeVoice(wav);
    ASSERT_TRUE(a);
    sound->setVolumes(40, 40, 40);
    sound->setVolumes(100, 100, 100);
    a->play(false);
    letPlay(0.2);
    a.reset();
    const std::vector<std::int16_t> left = captured().left;
    // The samples as the mix makes them at the game's level: the gain of conversion, nothing else.
    std::vector<std::int16_t> expected;
    for (int i = 0; i < 4410; ++i) {
        const auto s = static_cast<std::int16_t>(std::lround(0.5 * 32767 * std::sin(2 * std::numbers::pi * kThemeHz * i / kRate)));
        expected.push_back(static_cast<std::int16_t>(std::lround(s * mixGain())));
    }
    const auto match = std::search(left.begin(), left.end(), expected.begin(), expected.end());
    EXPECT_NE(match, left.end()) << "not the samples of full volume";
}

}  // namespace
}  // namespace tam::test
