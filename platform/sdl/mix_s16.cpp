#include "platform/sdl/mix_s16.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tam::detail {

namespace {

// SDL scales with C's division, which truncates toward zero: a shift alone would round the negative
// products down.
int scaled(int sample, int volume) { return sample * volume / 128; }

}  // namespace

void mixS16(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes, int volume) {
    if (volume == 0) return;  // nothing to add
    const std::size_t samples = bytes / 2;
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i v = _mm_set1_epi16(static_cast<short>(volume));
    const __m128i bias = _mm_set1_epi32(127);
    for (; i + 8 <= samples; i += 8) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 2 * i));
        // The 32-bit products from their low and high halves.
        const __m128i lo = _mm_mullo_epi16(s, v);
        const __m128i hi = _mm_mulhi_epi16(s, v);
        __m128i p0 = _mm_unpacklo_epi16(lo, hi);
        __m128i p1 = _mm_unpackhi_epi16(lo, hi);
        // Truncating division by 128: a negative product gets 127 added before the arithmetic shift.
        p0 = _mm_srai_epi32(_mm_add_epi32(p0, _mm_and_si128(_mm_srai_epi32(p0, 31), bias)), 7);
        p1 = _mm_srai_epi32(_mm_add_epi32(p1, _mm_and_si128(_mm_srai_epi32(p1, 31), bias)), 7);
        // The destination sign-extended: each sample into the high half of a lane, shifted back down.
        p0 = _mm_add_epi32(p0, _mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16));
        p1 = _mm_add_epi32(p1, _mm_srai_epi32(_mm_unpackhi_epi16(d, d), 16));
        // Each sum lies within 17 bits, so the saturating pack is exactly SDL's clip.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_packs_epi32(p0, p1));
    }
#endif
    for (; i < samples; ++i) {
        std::int16_t s, d;
        std::memcpy(&s, src + 2 * i, 2);
        std::memcpy(&d, dst + 2 * i, 2);
        const auto sum = static_cast<std::int16_t>(std::clamp(scaled(s, volume) + d, -32768, 32767));
        std::memcpy(dst + 2 * i, &sum, 2);
    }
}

namespace {

// Kept apart by rounding, so that neither loop pays for the other's.
template <bool Nearest>
void addScaled(std::int32_t* dst, const std::uint8_t* src, std::size_t samples, int gain, int shift) {
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i g = _mm_set1_epi16(static_cast<short>(gain));
    // Toward zero: a negative product gets the divisor less one first; to the nearest: every
    // product gets half the divisor.
    const __m128i bias = _mm_set1_epi32(Nearest ? 1 << (shift - 1) : (1 << shift) - 1);
    const __m128i count = _mm_cvtsi32_si128(shift);
    const auto divided = [&](__m128i p) {
        const __m128i b = Nearest ? bias : _mm_and_si128(_mm_srai_epi32(p, 31), bias);
        return _mm_sra_epi32(_mm_add_epi32(p, b), count);
    };
    for (; i + 8 <= samples; i += 8) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        const __m128i lo = _mm_mullo_epi16(s, g);
        const __m128i hi = _mm_mulhi_epi16(s, g);
        const __m128i p0 = divided(_mm_unpacklo_epi16(lo, hi));
        const __m128i p1 = divided(_mm_unpackhi_epi16(lo, hi));
        __m128i* to = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(to, _mm_add_epi32(_mm_loadu_si128(to), p0));
        _mm_storeu_si128(to + 1, _mm_add_epi32(_mm_loadu_si128(to + 1), p1));
    }
#endif
    const int divisor = 1 << shift;
    for (; i < samples; ++i) {
        std::int16_t s;
        std::memcpy(&s, src + 2 * i, 2);
        if constexpr (Nearest)
            dst[i] += (s * gain + divisor / 2) >> shift;
        else
            dst[i] += s * gain / divisor;
    }
}

}  // namespace

void addS16(std::int32_t* dst, const std::uint8_t* src, std::size_t bytes, int gain, int shift, bool nearest) {
    if (gain == 0) return;
    if (nearest)
        addScaled<true>(dst, src, bytes / 2, gain, shift);
    else
        addScaled<false>(dst, src, bytes / 2, gain, shift);
}

}  // namespace tam::detail
