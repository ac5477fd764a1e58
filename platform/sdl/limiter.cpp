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
    const auto magnitude = [&](std::size_t at) {
        return _mm_andnot_ps(sign, _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at))));
    };
    // Two running maxima, so that each waits only on its own last result.
    __m128 m = _mm_setzero_ps(), k = _mm_setzero_ps();
    for (; i + 8 <= n; i += 8) {
        m = _mm_max_ps(m, magnitude(i));
        k = _mm_max_ps(k, magnitude(i + 4));
    }
    for (; i + 4 <= n; i += 4) m = _mm_max_ps(m, magnitude(i));
    m = _mm_max_ps(m, k);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, m);
    peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
    for (; i < n; ++i) peak = std::max(peak, std::abs(static_cast<float>(in[i])));
    return peak;
}

#ifdef __SSE2__
// The largest and the smallest of eight 16-bit lanes.
int largest(__m128i v) {
    v = _mm_max_epi16(v, _mm_srli_si128(v, 8));
    v = _mm_max_epi16(v, _mm_srli_si128(v, 4));
    v = _mm_max_epi16(v, _mm_srli_si128(v, 2));
    return static_cast<std::int16_t>(_mm_cvtsi128_si32(v));
}
int smallest(__m128i v) {
    v = _mm_min_epi16(v, _mm_srli_si128(v, 8));
    v = _mm_min_epi16(v, _mm_srli_si128(v, 4));
    v = _mm_min_epi16(v, _mm_srli_si128(v, 2));
    return static_cast<std::int16_t>(_mm_cvtsi128_si32(v));
}
#endif

// At least the largest magnitude among the samples and at most one more, found in 16-bit lanes
// (whose operations wait on nothing) from the samples halved; negative when a sample's half does
// not fit in 16 bits.
int peakBound(const std::int32_t* in, std::size_t n) {
#ifdef __SSE2__
    if (n % 8 != 0) return -1;
    __m128i high = _mm_setzero_si128(), low = _mm_setzero_si128();
    for (std::size_t i = 0; i < n; i += 8) {
        const __m128i a = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), 1);
        const __m128i b = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4)), 1);
        const __m128i p = _mm_packs_epi32(a, b);
        high = _mm_max_epi16(high, p);
        low = _mm_min_epi16(low, p);
    }
    const int top = largest(high), bottom = smallest(low);
    if (top == 32767 || bottom == -32768) return -1;
    // x >> 1 rounds down: a positive sample is at most twice its half and one, a negative one at
    // least twice its half.
    return std::max(2 * top + 1, -2 * bottom);
#else
    (void)in;
    (void)n;
    return -1;
#endif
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
      quietBlocks_(static_cast<std::size_t>(ahead_)) {
    frameOf_.resize(blockSamples_);
    for (std::size_t i = 0; i < blockSamples_; ++i) frameOf_[i] = static_cast<float>(i / static_cast<std::size_t>(channels_));
}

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
    if (!passThrough(out, blocks * blockSamples_)) {
        for (std::size_t b = 0; b < blocks; ++b)
            block(line + delay + b * blockSamples_, line + b * blockSamples_, out + b * blockSamples_);
        unity_ = knot_ == 1.0f && lastBlockNeed_ == 1.0f &&
                 std::all_of(need_.begin(), need_.end(), [](float g) { return g == 1.0f; }) &&
                 std::all_of(eased_.begin(), eased_.end(), [](float g) { return g == 1.0f; });
    }
    // What is still to go out moves to the front.
    std::memmove(line_.data(), line_.data() + blocks * blockSamples_, delay * sizeof(std::int32_t));
}

// What most buffers take: the gain at unity and nothing new past the ceiling, so every block would
// be passed through as it is. The samples going out and those coming in overlap in the line, and
// the ones going out are packed anyway: one pass packs them and finds the peak of what comes in from
// the packed samples (which saturate, so a peak beyond 16 bits still shows).
bool Limiter::passThrough(std::int16_t* out, std::size_t samples) {
#ifdef __SSE2__
    const std::size_t delay = static_cast<std::size_t>(ahead_) * blockSamples_;
    if (!unity_ || samples % 8 != 0 || delay % 8 != 0) return false;
    const std::int32_t* line = line_.data();
    const __m128i zero = _mm_setzero_si128();
    __m128i high = zero, low = zero;
    const auto packed = [&](std::size_t i) {
        return _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i + 4)));
    };
    std::size_t i = 0;
    for (; i < std::min(delay, samples); i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed(i));
    for (; i < samples; i += 8) {
        const __m128i p = packed(i);
        high = _mm_max_epi16(high, p);
        low = _mm_min_epi16(low, p);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), p);
    }
    for (; i < samples + delay; i += 8) {
        const __m128i p = packed(i);
        high = _mm_max_epi16(high, p);
        low = _mm_min_epi16(low, p);
    }
    const int top = largest(high), bottom = smallest(low);
    if (top > kLimiterCeiling || bottom < -kLimiterCeiling) return false;  // the blocks then do it all again
    const std::size_t blocks = samples / blockSamples_;
    quietBlocks_ = top == 0 && bottom == 0 ? quietBlocks_ + blocks : 0;
    return true;
#else
    (void)out;
    (void)samples;
    return false;
#endif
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
    // A local: the vector stores below may alias any member, which would be read again each time.
    const std::size_t n = blockSamples_;
    const int bound = peakBound(in, n);
    const float peak = bound >= 0 ? static_cast<float>(bound) : peakOf(in, n);
    // One over the ceiling is let by: the bound may be a sample's one more.
    const float blockNeed = peak > kLimiterCeiling + 1 ? kLimiterCeiling / peak : 1.0f;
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
        for (; i + 8 <= n; i += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(held + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(held + i + 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
        }
#endif
        for (; i < n; ++i) out[i] = saturated(held[i]);
    } else {
        const float step = (to - from) / static_cast<float>(blockFrames_);
        std::size_t i = 0;
#ifdef __SSE2__
        if (channels_ == 2) {
            // Two stereo frames a vector: the gains of frame k and k + 1, each twice. The two
            // vectors' gains step on side by side, so that each add waits on only its own last.
            __m128 ga = _mm_setr_ps(from, from, from + step, from + step);
            __m128 gb = _mm_add_ps(ga, _mm_set1_ps(2 * step));
            const __m128 fourFrames = _mm_set1_ps(4 * step);
            for (; i + 8 <= n; i += 8, ga = _mm_add_ps(ga, fourFrames), gb = _mm_add_ps(gb, fourFrames)) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(held + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(held + i + 4));
                const __m128i ya = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(a), ga));
                const __m128i yb = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(b), gb));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(ya, yb));
            }
        }
#endif
        for (; i < n; ++i) {
            const float g = from + step * frameOf_[i];
            out[i] = saturated(static_cast<std::int32_t>(std::lrint(static_cast<float>(held[i]) * g)));
        }
    }
    at_ = at_ + 1 == static_cast<std::size_t>(ahead_) ? 0 : at_ + 1;
}

}  // namespace tam::detail
