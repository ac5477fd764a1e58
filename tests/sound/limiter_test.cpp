// The master limiter on its own: what it passes untouched, what it holds below its ceiling, and
// how its gain moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <ostream>
#include <random>
#include <vector>

#include "platform/sdl/limiter.h"

namespace tam::test {
namespace {

using detail::kLimiterCeiling;
using detail::kLimiterDelayFrames;
using detail::Limiter;

constexpr int kRate = 44100;
constexpr std::size_t kBuffer = 1024;
constexpr int kBlock = 64;  // as the device's mixer takes them

// Runs interleaved samples through a limiter in buffers of `buffer` frames; the input is padded with
// silence to whole buffers and past the delay.
std::vector<std::int16_t> limited(const std::vector<std::int32_t>& in, int channels, int blockFrames = kBlock,
                                  std::size_t buffer = kBuffer) {
    Limiter limiter(kRate, channels, blockFrames);
    const std::size_t frames = in.size() / static_cast<std::size_t>(channels) + kLimiterDelayFrames;
    const std::size_t padded = (frames + buffer - 1) / buffer * buffer * static_cast<std::size_t>(channels);
    std::vector<std::int32_t> source(in);
    source.resize(padded, 0);
    std::vector<std::int16_t> out(padded);
    for (std::size_t at = 0; at < padded; at += buffer * static_cast<std::size_t>(channels))
        limiter.process(source.data() + at, out.data() + at, buffer);
    return out;
}

std::vector<std::int32_t> sine(std::size_t frames, int channels, double hz, double amplitude) {
    std::vector<std::int32_t> v;
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v.push_back(static_cast<std::int32_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / kRate))));
    return v;
}

int peakOf(const std::vector<std::int16_t>& v) {
    int peak = 0;
    for (std::int16_t s : v) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

// Below the ceiling, on any number of channels and any block size, the output is the input, late by
// the look-ahead, sample for sample.
TEST(Limiter, BelowTheCeilingPassesTheInputExactlyLate) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-kLimiterCeiling, kLimiterCeiling);
    for (const int channels : {1, 2, 6})
        for (const int block : {kBlock, 16, 1}) {
            SCOPED_TRACE(::testing::Message() << channels << " channels, blocks of " << block);
            std::vector<std::int32_t> in(static_cast<std::size_t>(channels) * 5000);
            for (auto& s : in) s = sample(random);
            const std::vector<std::int16_t> out = limited(in, channels, block);
            const std::size_t delay = kLimiterDelayFrames * static_cast<std::size_t>(channels);
            ASSERT_TRUE(std::all_of(out.begin(), out.begin() + static_cast<long>(delay), [](int s) { return s == 0; }));
            for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i + delay], in[i]) << "sample " << i;
        }
}

struct Loud {
    const char* what;
    int channels;
    int block;
    std::function<std::vector<std::int32_t>()> make;
    friend std::ostream& operator<<(std::ostream& out, const Loud& l) { return out << l.what; }
};

class LimiterOnLoudInput : public ::testing::TestWithParam<Loud> {};

// Whatever comes in, nothing goes out past the ceiling (a rounding's step at most), far from full
// scale; and the loud part is heard, at the ceiling.
TEST_P(LimiterOnLoudInput, StaysWithinTheCeiling) {
    const Loud& l = GetParam();
    const std::vector<std::int16_t> out = limited(l.make(), l.channels, l.block);
    const int peak = peakOf(out);
    EXPECT_LE(peak, kLimiterCeiling + 1);
    EXPECT_GE(peak, kLimiterCeiling * 95 / 100) << "the loud part is lost";
}

// Silence with `burst` from frame `at` on.
std::vector<std::int32_t> withBurst(std::size_t frames, int channels, std::size_t at,
                                    const std::vector<std::int32_t>& burst) {
    std::vector<std::int32_t> v(frames * static_cast<std::size_t>(channels), 0);
    for (std::size_t i = 0; i < burst.size() && at * static_cast<std::size_t>(channels) + i < v.size(); ++i)
        v[at * static_cast<std::size_t>(channels) + i] = burst[i];
    return v;
}

std::vector<std::int32_t> square(std::size_t frames, int channels, int amplitude, std::size_t half) {
    std::vector<std::int32_t> v;
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) v.push_back((i / half) % 2 ? -amplitude : amplitude);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, LimiterOnLoudInput,
    ::testing::Values(
        Loud{"32 full-scale voices in phase, from within a buffer", 2, kBlock,
             [] { return withBurst(8000, 2, 1500, square(3000, 2, 32 * 32767, 50)); }},
        Loud{"one huge sample in silence", 2, kBlock, [] { return withBurst(4000, 2, 1000, {1000000}); }},
        Loud{"full swings every sample", 2, kBlock, [] { return square(4000, 2, 200000, 1); }},
        Loud{"a burst on a block's edge", 2, kBlock, [] { return withBurst(4000, 2, 1024 + kBlock, square(500, 2, 90000, 7)); }},
        Loud{"a burst on a buffer's edge", 2, kBlock, [] { return withBurst(4000, 2, 2048, square(500, 2, 90000, 7)); }},
        Loud{"a loud sine over a quiet one", 2, kBlock,
             [] {
                 auto v = sine(6000, 2, 441, 8000);
                 const auto loud = sine(2000, 2, 1234, 60000);
                 for (std::size_t i = 0; i < loud.size(); ++i) v[3000 + i] += loud[i];
                 return v;
             }},
        Loud{"mono", 1, kBlock, [] { return withBurst(4000, 1, 700, square(900, 1, 70000, 3)); }},
        Loud{"six channels", 6, kBlock, [] { return withBurst(4000, 6, 700, square(900, 6, 70000, 3)); }},
        Loud{"blocks of sixteen frames", 2, 16, [] { return withBurst(4000, 2, 700, square(900, 2, 70000, 3)); }},
        Loud{"blocks of one frame", 2, 1, [] { return withBurst(4000, 2, 700, square(900, 2, 70000, 3)); }}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The gain slopes down over the look-ahead, never in a step, and comes back as slowly as its
// release: a theme under an explosion dips and returns, no click, and is heard exactly again once
// the gain is back at unity.
TEST(Limiter, GainSlopesDownAndComesBackToUnity) {
    const std::size_t frames = 2 * kRate;
    std::vector<std::int32_t> in = sine(frames, 2, 441, 8000);
    const std::size_t burstAt = kRate / 2, burstFrames = kRate / 10;
    std::mt19937 random(3);
    std::uniform_int_distribution<int> noise(-4 * kLimiterCeiling, 4 * kLimiterCeiling);
    for (std::size_t i = 2 * burstAt; i < 2 * (burstAt + burstFrames); ++i) in[i] += noise(random);

    Limiter limiter(kRate, 2, kBlock);
    std::vector<std::int16_t> out(in.size());
    std::vector<float> gains;
    for (std::size_t at = 0; at + kBlock <= frames; at += kBlock) {
        limiter.process(in.data() + 2 * at, out.data() + 2 * at, kBlock);
        gains.push_back(limiter.gain());
    }
    const float lowest = *std::min_element(gains.begin(), gains.end());
    ASSERT_LT(lowest, 0.5f) << "the burst does not engage the limiter";
    const float ahead = static_cast<float>(kLimiterDelayFrames) / kBlock;
    const double release = std::exp(-kBlock / (detail::kLimiterReleaseSeconds * kRate));
    std::size_t lastBelow = 0;
    for (std::size_t b = 1; b < gains.size(); ++b) {
        EXPECT_GE(gains[b], gains[b - 1] - (1 - lowest) / ahead - 1e-6f) << "a step down at block " << b;
        // Up by no more than the release lets it come back, and the snap to unity from within 2^-12.
        EXPECT_LE(gains[b], 1 - (1 - gains[b - 1]) * release + 1.0 / 4096)
            << "back up too fast at block " << b;
        if (gains[b] < 1) lastBelow = b;
    }
    // Back at unity within a second of the burst's end, the sine as it came in again.
    const std::size_t back = (lastBelow + 1) * kBlock;
    EXPECT_LT(back, burstAt + burstFrames + kRate);
    for (std::size_t i = 2 * (back + kLimiterDelayFrames); i < 2 * kBlock * gains.size(); ++i)
        ASSERT_EQ(out[i], in[i - 2 * kLimiterDelayFrames]) << "frame " << i / 2;
}

// A steady tone past the ceiling is held at one gain, not pumped up and down with its waves.
TEST(Limiter, ASteadyLoudToneGetsASteadyGain) {
    const std::vector<std::int32_t> in = sine(kRate, 2, 441, 2.0 * kLimiterCeiling);
    Limiter limiter(kRate, 2, kBlock);
    std::vector<std::int16_t> out(in.size());
    float low = 2, high = 0;
    for (std::size_t at = 0; at + kBlock <= in.size() / 2; at += kBlock) {
        limiter.process(in.data() + 2 * at, out.data() + 2 * at, kBlock);
        if (at > kRate / 4) {
            low = std::min(low, limiter.gain());
            high = std::max(high, limiter.gain());
        }
    }
    EXPECT_NEAR(low, 0.5f, 0.01f);
    EXPECT_LT(20 * std::log10(high / low), 0.1) << "the gain swings with the tone";
}

// The device's buffer is all the limiter sees at a time: cut in any whole blocks, the output is
// the same.
TEST(Limiter, TheOutputDoesNotDependOnTheBuffersSize) {
    std::vector<std::int32_t> in = sine(20000, 2, 300, 10000);
    for (std::size_t i = 2 * 5000; i < 2 * 9000; ++i) in[i] *= 5;
    const std::vector<std::int16_t> whole = limited(in, 2, kBlock, 1024);
    for (const std::size_t buffer : {64u, 192u, 512u}) {
        SCOPED_TRACE(buffer);
        std::vector<std::int16_t> cut = limited(in, 2, kBlock, buffer);
        cut.resize(std::min(cut.size(), whole.size()));
        EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
    }
}

}  // namespace
}  // namespace tam::test
