#include "platform/sdl/limiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tam::detail {

namespace {

// Within this of unity (0.002 dB) the gain is unity: the output is the input again, not a hair
// below it for seconds.
constexpr float kUnitySnap = 1.0f / 4096;

// The largest magnitude among the samples. Sums of a few hundred full-scale voices are exact in a
// float; beyond that the peak is off by parts in ten million.
float peakOf(const std::int32_t* in, std::size_t n) {
    std::size_t i = 0;
    float peak = 0;
#ifdef __SSE2__
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 m = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
        m = _mm_max_ps(m, _mm_andnot_ps(sign, _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)))));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, m);
    peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
    for (; i < n; ++i) peak = std::max(peak, std::abs(static_cast<float>(in[i])));
    return peak;
}

std::int16_t saturated(std::int32_t v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

Limiter::Limiter(int rate, int channels, int blockFrames)
    : channels_(std::max(1, channels)),
      blockFrames_(std::max(1, blockFrames)),
      ahead_(std::max(1, kLimiterDelayFrames / blockFrames_)),
      blockSamples_(static_cast<std::size_t>(blockFrames_) * static_cast<std::size_t>(channels_)),
      release_(static_cast<float>(std::exp(-blockFrames_ / (kLimiterReleaseSeconds * std::max(1, rate))))),
      line_(static_cast<std::size_t>(ahead_) * blockSamples_, 0),
      need_(static_cast<std::size_t>(ahead_), 1.0f),
      eased_(static_cast<std::size_t>(ahead_), 1.0f),
      quietBlocks_(static_cast<std::size_t>(ahead_)) {}

bool Limiter::idle() const {
    return quietBlocks_ >= static_cast<std::size_t>(ahead_) &&
           std::all_of(eased_.begin(), eased_.end(), [](float g) { return g == 1.0f; });
}

std::int32_t* Limiter::input(std::size_t frames) {
    const std::size_t delay = static_cast<std::size_t>(ahead_) * blockSamples_;
    const std::size_t size = delay + frames * static_cast<std::size_t>(channels_);
    if (line_.size() < size) line_.resize(size);
    return line_.data() + delay;
}

void Limiter::process(std::int16_t* out, std::size_t frames) {
    const std::size_t blocks = frames / static_cast<std::size_t>(blockFrames_);
    const std::size_t delay = static_cast<std::size_t>(ahead_) * blockSamples_;
    const std::int32_t* line = line_.data();
    for (std::size_t b = 0; b < blocks; ++b)
        block(line + delay + b * blockSamples_, line + b * blockSamples_, out + b * blockSamples_);
    // What is still to go out moves to the front.
    std::memmove(line_.data(), line_.data() + blocks * blockSamples_, delay * sizeof(std::int32_t));
}

void Limiter::process(const std::int32_t* in, std::int16_t* out, std::size_t frames) {
    std::memcpy(input(frames), in, frames * static_cast<std::size_t>(channels_) * sizeof *in);
    process(out, frames);
}

// Block m in, block m - ahead_ out. The gain at the edge before block j may be no more than what
// blocks j - 1 and j need (need_); the eased gain at that edge is the least of the next ahead_ such
// edges, or less while it comes back up; the knot is the mean of the last ahead_ eased gains, each
// of which already looked past the block going out, so it is within what that block needs.
void Limiter::block(const std::int32_t* in, const std::int32_t* held, std::int16_t* out) {
    const float peak = peakOf(in, blockSamples_);
    const float blockNeed = peak > kLimiterCeiling ? kLimiterCeiling / peak : 1.0f;
    quietBlocks_ = peak == 0 ? quietBlocks_ + 1 : 0;
    need_[at_] = std::min(lastBlockNeed_, blockNeed);
    lastBlockNeed_ = blockNeed;
    const float lowest = *std::min_element(need_.begin(), need_.end());
    const float previous = eased_[at_ == 0 ? eased_.size() - 1 : at_ - 1];
    float back = 1.0f - (1.0f - previous) * release_;
    if (1.0f - back < kUnitySnap) back = 1.0f;
    eased_[at_] = std::min(lowest, back);
    const float from = knot_;
    const float to = std::accumulate(eased_.begin(), eased_.end(), 0.0f) / static_cast<float>(ahead_);
    knot_ = to;

    if (from == 1.0f && to == 1.0f) {
        // Within the ceiling by the rule above: the samples as they are.
        std::size_t i = 0;
#ifdef __SSE2__
        for (; i + 8 <= blockSamples_; i += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(held + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(held + i + 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
        }
#endif
        for (; i < blockSamples_; ++i) out[i] = saturated(held[i]);
    } else {
        const float step = (to - from) / static_cast<float>(blockFrames_);
        std::size_t i = 0;
#ifdef __SSE2__
        if (channels_ == 2) {
            // Two stereo frames a vector: the gains of frame k and k + 1, each twice.
            __m128 gain = _mm_setr_ps(from, from, from + step, from + step);
            const __m128 twoSteps = _mm_set1_ps(2 * step);
            for (; i + 8 <= blockSamples_; i += 8) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(held + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(held + i + 4));
                const __m128 ga = gain;
                const __m128 gb = _mm_add_ps(gain, twoSteps);
                gain = _mm_add_ps(gb, twoSteps);
                const __m128i ya = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(a), ga));
                const __m128i yb = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(b), gb));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(ya, yb));
            }
        }
#endif
        for (; i < blockSamples_; ++i) {
            const float g = from + step * static_cast<float>(i / static_cast<std::size_t>(channels_));
            out[i] = saturated(static_cast<std::int32_t>(std::lrint(static_cast<float>(held[i]) * g)));
        }
    }
    at_ = at_ + 1 == static_cast<std::size_t>(ahead_) ? 0 : at_ + 1;
}

}  // namespace tam::detail
