// The audio callback's mixing of one device buffer (1024 stereo frames) with three channels playing,
// at three volumes: SDL_MixAudioFormat and the mixer's own 16-bit mix, each clipping as it adds;
// and the mix the callback makes, summed in 32 bits and turned into the device's samples with and
// without the master limiter, on channels whose sum goes past its ceiling all the time (the
// limiter always at work) and on quieter ones (the limiter idle, as in most play).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/sdl/limiter.h"
#include "platform/sdl/mix_s16.h"

namespace {

constexpr std::size_t kBytes = 1024 * 2 * 2;
constexpr std::array<int, 3> kVolumes = {128, 90, 45};
// Busy play: a theme at -5 dB and five effects.
constexpr std::array<int, 6> kBusyVolumes = {72, 128, 128, 90, 64, 45};

struct Channels {
    explicit Channels(int amplitude = 20000) {
        std::mt19937 random(1);
        std::uniform_int_distribution<int> sample(-amplitude, amplitude);
        for (auto& c : samples) {
            c.resize(kBytes);
            for (std::size_t at = 0; at < kBytes; at += 2) {
                const auto s = static_cast<std::int16_t>(sample(random));
                std::memcpy(c.data() + at, &s, 2);
            }
        }
    }
    std::array<std::vector<std::uint8_t>, 6> samples;
};

template <class Mix>
void mixBuffer(benchmark::State& state, Mix mix) {
    // Built once per lambda type, before timing starts; the fixed seed gives both the same
    // samples.
    static const Channels channels;
    std::vector<std::uint8_t> stream(kBytes);
    for (auto _ : state) {
        std::memset(stream.data(), 0, kBytes);  // the callback starts from silence
        for (std::size_t c = 0; c < kVolumes.size(); ++c) mix(stream.data(), channels.samples[c].data(), kVolumes[c]);
        benchmark::DoNotOptimize(stream.data());
        benchmark::ClobberMemory();
    }
    // Counts each channel's input: 3 x 4096 = 12288 bytes per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes * kVolumes.size()));
}

void MixBufferSdl(benchmark::State& state) {
    mixBuffer(state, [](std::uint8_t* to, const std::uint8_t* from, int volume) {
        SDL_MixAudioFormat(to, from, AUDIO_S16LSB, kBytes, volume);
    });
}
BENCHMARK(MixBufferSdl)->Unit(benchmark::kMicrosecond);

void MixBufferOwnClipped(benchmark::State& state) {
    mixBuffer(state, [](std::uint8_t* to, const std::uint8_t* from, int volume) {
        tam::detail::mixS16(to, from, kBytes, volume);
    });
}
BENCHMARK(MixBufferOwnClipped)->Unit(benchmark::kMicrosecond);

// Argument 0: the limiter (1) or a saturating pack in its place (0); argument 1: the channels'
// amplitude (the three's sum reaches 1.7 times it); argument 2: three channels at the volumes
// above, or the six of busy play.
void MixBufferOwn(benchmark::State& state) {
    const bool limit = state.range(0) != 0;
    const Channels channels(static_cast<int>(state.range(1)));
    const std::vector<int> volumes = state.range(2) == 6 ? std::vector<int>(kBusyVolumes.begin(), kBusyVolumes.end())
                                                         : std::vector<int>(kVolumes.begin(), kVolumes.end());
    constexpr std::size_t kSamples = kBytes / 2;
    std::vector<std::int32_t> sum(kSamples);
    std::vector<std::int16_t> stream(kSamples);
    tam::detail::Limiter limiter(44100, 2, 64);
    for (auto _ : state) {
        // As the callback does it: the sum made where the limiter holds it.
        std::int32_t* to = limit ? limiter.input(kSamples / 2) : sum.data();
        std::fill_n(to, kSamples, 0);
        for (std::size_t c = 0; c < volumes.size(); ++c)
            tam::detail::addS16(to, channels.samples[c].data(), kBytes, volumes[c], 7);
        if (limit) {
            limiter.process(stream.data(), kSamples / 2);
        } else {
            // SSE2's saturating pack, as the limiter does it where it passes the samples through.
            for (std::size_t i = 0; i < kSamples; i += 8) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum.data() + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum.data() + i + 4));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(stream.data() + i), _mm_packs_epi32(a, b));
            }
        }
        benchmark::DoNotOptimize(stream.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes * volumes.size()));
}
BENCHMARK(MixBufferOwn)
    ->ArgNames({"limiter", "amplitude", "channels"})
    ->ArgsProduct({{0, 1}, {20000, 8000}, {3, 6}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
