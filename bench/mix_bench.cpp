// The audio callback's mixing of one device buffer (1024 stereo frames) with three channels playing,
// at three volumes: SDL_MixAudioFormat against the mixer's own 16-bit mix.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/sdl/mix_s16.h"

namespace {

// Both benchmarks run the same loop in mixBuffer and differ only in the lambda that mixes one
// channel into the stream, so their times compare directly. Each iteration clears the stream, then
// adds the channels one after another. A buffer is 1024 frames of two 2-byte samples, 4096 bytes.
constexpr std::size_t kBytes = 1024 * 2 * 2;
constexpr std::array<int, 3> kVolumes = {128, 90, 45};

// The peaks are high enough to overflow 16 bits when summed: at volumes out of 128, 20000 + 14062
// + 7031 is about 41093, past 32767.
struct Channels {
    Channels() {
        std::mt19937 random(1);
        std::uniform_int_distribution<int> sample(-20000, 20000);
        for (auto& c : samples) {
            c.resize(kBytes);
            for (std::size_t at = 0; at < kBytes; at += 2) {
                const auto s = static_cast<std::int16_t>(sample(random));
                std::memcpy(c.data() + at, &s, 2);
            }
        }
    }
    std::array<std::vector<std::uint8_t>, 3> samples;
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

void MixBufferOwn(benchmark::State& state) {
    mixBuffer(state, [](std::uint8_t* to, const std::uint8_t* from, int volume) {
        tam::detail::mixS16(to, from, kBytes, volume);
    });
}
BENCHMARK(MixBufferOwn)->Unit(benchmark::kMicrosecond);

}  // namespace
