// The real mixer through SDL's disk driver, on test signals: the sounds are told apart by their pitch.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "platform/sdl/sdl_sound.h"
#include "shell/form.h"
#include "tests/sound/disk_mix.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

constexpr double kThemeHz = 441.0;
constexpr double kEffectHz = 882.0;
constexpr int kBlock = 1100;  // frames: whole periods of both pitches

// One block of the captured mix: its loudness and how much of each pitch it holds.
struct Block {
    double rms = 0, theme = 0, effect = 0;  // theme, effect: amplitude of that pitch
};

double amplitudeAt(const std::vector<std::int16_t>& left, std::size_t from, double hz) {
    double re = 0, im = 0;
    for (int i = 0; i < kBlock; ++i) {
        const double phase = 2 * std::numbers::pi * hz * i / kRate;
        re += left[from + static_cast<std::size_t>(i)] * std::cos(phase);
        im += left[from + static_cast<std::size_t>(i)] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / kBlock;
}

std::vector<Block> blocksOf(const std::vector<std::int16_t>& left) {
    std::vector<Block> blocks;
    for (std::size_t at = 0; at + kBlock <= left.size(); at += kBlock) {
        Block b;
        double sum = 0;
        for (std::size_t i = at; i < at + kBlock; ++i) sum += double(left[i]) * left[i];
        b.rms = std::sqrt(sum / kBlock);
        b.theme = amplitudeAt(left, at, kThemeHz);
        b.effect = amplitudeAt(left, at, kEffectHz);
        blocks.push_back(b);
    }
    return blocks;
}

double decibels(double ratio) { return 20 * std::log10(ratio); }

// The first and last index of the blocks that hold `pitch` loudly.
std::optional<std::pair<std::size_t, std::size_t>> span(const std::vector<Block>& blocks,
                                                        double Block::*pitch, double loud) {
    std::optional<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].*pitch < loud) continue;
        if (!found) found.emplace(i, i);
        found->second = i;
    }
    return found;
}

double meanOf(const std::vector<Block>& blocks, std::size_t from, std::size_t to, double Block::*what) {
    double sum = 0;
    for (std::size_t i = from; i <= to; ++i) sum += blocks[i].*what;
    return sum / static_cast<double>(to - from + 1);
}

TEST_F(DiskMixTest, TheThemeIsFiveDecibelsBelowAnEffectAndStopThemeSilencesIt) {
    // The recordings, both at half of full scale and at the rate of the first theme, which the
    // mixer converts: the theme is 100 whole periods long, so it loops without a seam.
    FakePlatform fake;
    fake.resources.files["Tema1.wav"] = sineWav(22050, 2, 5000, kThemeHz, 0.5);
    fake.resources.files["Beep.wav"] = sineWav(22050, 1, 11025, kEffectHz, 0.5);
    {
        Platform platform{fake.display, *sound, fake.input, fake.clock,
                          fake.window, fake.resources, fake.files};
        TfrmDirectx form(platform);
        TWaveCollectionItem& beep = form.DXWaveList.Find("Beep");
        ASSERT_EQ(form.DXWaveList.Find("Tema1").voiceCount(), 1u);
        ASSERT_EQ(beep.voiceCount(), 1u);

        letPlay(0.1);
        form.S.ThemeIndex = 1;
        form.StartTheme();
        letPlay(0.6);  // more than two turns of the loop
        form.StopTheme();
        letPlay(0.3);
        beep.PlayWave();
        letPlay(0.3);
        EXPECT_EQ(beep.voiceCount(), 1u);
        letPlay(0.5);  // the effect lasts half a second
    }
    const std::vector<std::int16_t> left = capturedLeft();
    const std::vector<Block> blocks = blocksOf(left);
    ASSERT_GT(blocks.size(), 50u);

    // Half of full scale as the device plays it: every recording is scaled by the mix's gain.
    const double full = 0.5 * 32767 * mixGain();
    const auto theme = span(blocks, &Block::theme, full / 10);
    const auto effect = span(blocks, &Block::effect, full / 10);
    ASSERT_TRUE(theme) << "the theme is never heard";
    ASSERT_TRUE(effect) << "the effect is never heard";
    ASSERT_GE(theme->second - theme->first, 15u);
    ASSERT_GE(effect->second - effect->first, 10u);
    ASSERT_LT(theme->second, effect->first) << "the theme plays on into the effect";

    // Loudness of the steady middle of each, edges left out.
    const double themeRms = meanOf(blocks, theme->first + 2, theme->second - 2, &Block::rms);
    const double effectRms = meanOf(blocks, effect->first + 2, effect->second - 2, &Block::rms);
    // The mix's gain is one for every voice: the 5 dB between them stay exact.
    EXPECT_NEAR(decibels(effectRms / themeRms), 5.0, 0.05) << themeRms << " vs " << effectRms;
    EXPECT_NEAR(effectRms, full / std::sqrt(2.0), full * 0.02) << "the effect plays at full volume";

    // After the stop: silence, and the theme's pitch is never back.
    for (std::size_t i = theme->second + 2; i < effect->first; ++i)
        EXPECT_LT(blocks[i].rms, full / 100) << "block " << i << " between the theme and the effect";
    EXPECT_GE(effect->first - theme->second, 5u) << "hardly any silence between them";
    for (std::size_t i = effect->first + 1; i < effect->second; ++i)
        EXPECT_LT(blocks[i].theme, full / 100) << "block " << i << " of the effect";
    for (std::size_t i = effect->second + 2; i < blocks.size(); ++i)
        EXPECT_LT(blocks[i].rms, full / 100) << "block " << i << " after the effect";

    // No click where the loop turns: the steady theme is as smooth as its sine.
    const double themeAmplitude = full * mixerVolume(-500) / 128.0;
    const double bend = themeAmplitude * std::pow(2 * std::numbers::pi * kThemeHz / kRate, 2);
    const std::size_t from = (theme->first + 2) * kBlock, to = (theme->second - 1) * kBlock;
    double worst = 0;
    for (std::size_t i = from + 2; i < to; ++i)
        worst = std::max(worst, std::abs(double(left[i]) - 2.0 * left[i - 1] + left[i - 2]));
    EXPECT_LT(worst, 2 * bend + 8) << "a jump in the looping theme";
}

TEST_F(DiskMixTest, WithoutTheFocusVoicesPlayOnSilently) {
    const std::vector<std::uint8_t> wav = sineWav(44100, 2, 4400, kThemeHz, 0.5);
    std::unique_ptr<Voice> voice = sound->makeVoice(wav);
    ASSERT_TRUE(voice);
    voice->play(true);
    letPlay(0.3);
    sound->setFocused(false);
    EXPECT_FALSE(sound->focused());
    letPlay(0.3);
    EXPECT_TRUE(voice->playing()) << "the voice goes on while unheard";
    sound->setFocused(true);
    letPlay(0.3);
    voice.reset();

    const std::vector<Block> blocks = blocksOf(capturedLeft());
    const double full = 0.5 * 32767 * mixGain();
    // Heard, then a stretch of silence, then heard again; blocks in between the two are left out.
    struct Run {
        bool loud;
        int length;
    };
    std::vector<Run> runs;
    for (const Block& b : blocks) {
        const bool loud = b.theme > full / 2, silent = b.rms < full / 100;
        if (!loud && !silent) continue;
        if (runs.empty() || runs.back().loud != loud) runs.push_back({loud, 0});
        ++runs.back().length;
    }
    std::vector<Run> longRuns;
    for (const Run& r : runs)
        if (r.length >= 10) longRuns.push_back(r);
    ASSERT_GE(longRuns.size(), 3u);
    const std::size_t first = longRuns[0].loud ? 0 : 1;
    ASSERT_GE(longRuns.size(), first + 3);
    EXPECT_TRUE(longRuns[first].loud);
    EXPECT_FALSE(longRuns[first + 1].loud);
    EXPECT_TRUE(longRuns[first + 2].loud);
}

TEST(SdlSoundWithoutDevice, OpensNothingSaysNothingAndPlaysNothing) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    FakePlatform fake;
    fake.resources.files["Beep.wav"] = sineWav(22050, 1, 1000, kEffectHz, 0.5);
    SdlSound sound;
    EXPECT_FALSE(sound.opened());
    EXPECT_EQ(sound.makeVoice(fake.resources.files["Beep.wav"]), nullptr);
    sound.setFocused(false);
    Platform platform{fake.display, sound, fake.input, fake.clock, fake.window, fake.resources, fake.files};
    TfrmDirectx form(platform);
    EXPECT_NO_THROW({
        form.StartTheme();
        form.DXWaveList.Find("Beep").PlayWave();
        form.StopTheme();
    });
    EXPECT_EQ(form.DXWaveList.Find("Beep").voiceCount(), 0u);
    EXPECT_TRUE(fake.window.boxes.empty());
}

// Whatever device the machine has, or none: nothing is written on standard error either.
TEST(SdlSoundOnThisMachine, SaysNothingOnStandardError) {
    unsetenv("SDL_AUDIODRIVER");
    ::testing::internal::CaptureStderr();
    { SdlSound sound; }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(DiskMixTest, ARecordingThatIsNoWaveGivesNoVoice) {
    const std::vector<std::uint8_t> junk = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    EXPECT_EQ(sound->makeVoice(junk), nullptr);
    const std::vector<std::uint8_t> good = sineWav(11025, 1, 500, kEffectHz, 0.5);
    // Voices of one recording are independent channels.
    auto a = sound->makeVoice(good), b = sound->makeVoice(good);
    ASSERT_TRUE(a && b);
    a->play(true);
    b->play(false);
    b->stop();
    EXPECT_TRUE(a->playing());
    EXPECT_FALSE(b->playing());
}

TEST_F(DiskMixTest, ManyVoicesAtOnceGrowTheMixer) {
    const std::vector<std::uint8_t> good = sineWav(22050, 1, 22050, kEffectHz, 0.01);
    std::vector<std::unique_ptr<Voice>> voices;
    for (int i = 0; i < 100; ++i) {
        voices.push_back(sound->makeVoice(good));
        ASSERT_TRUE(voices.back()) << i;
        voices.back()->play(false);
    }
    for (const auto& v : voices) EXPECT_TRUE(v->playing());
    EXPECT_GE(sound->channelCount(), 100u);
}

TEST(MixerVolume, HundredthsOfADecibelAsTheMixersLinearScale) {
    struct Case {
        int hundredths, volume;
    };
    for (const Case& c : {Case{0, 128}, Case{-500, 72}, Case{-600, 64}, Case{-2000, 13}, Case{-10000, 0},
                          Case{-20000, 0}, Case{300, 128}})
        EXPECT_EQ(mixerVolume(c.hundredths), c.volume) << c.hundredths;
    EXPECT_NEAR(decibels(mixerVolume(-500) / 128.0), -5.0, 0.05);
}

}  // namespace
}  // namespace tam::test
