// The pixel kernels of the back surface: copies, fills and the text blend on 32-bit pixels, and the
// whole-frame scale. The SSE2 forms give the bytes of the plain ones (see tests/raster).
#pragma once

#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

class QImage;
class QPoint;
class QRect;

namespace tam::raster {

// Short runs (the stars are mostly such) are copied in line, by copies of 4 or 2 pixels that may
// overlap, longer ones by memcpy.
inline void copyPixels(std::uint32_t* dst, const std::uint32_t* src, int n) {
    if (n > 8) {
        std::memcpy(dst, src, static_cast<std::size_t>(n) * 4);
        return;
    }
#ifdef __SSE2__
    if (n >= 4) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)),
                      tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), head);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 4), tail);
        return;
    }
#endif
    if (n >= 2) {
        for (int i = 0; i + 2 < n; i += 2) std::memcpy(dst + i, src + i, 8);
        std::memcpy(dst + n - 2, src + n - 2, 8);
    } else if (n == 1) {
        *dst = *src;
    }
}

inline void fillPixels(std::uint32_t* dst, int n, std::uint32_t pixel) {
    int i = 0;
#ifdef __SSE2__
    if (n >= 4) {
        // Fours, the last one ending at the end: a row of cells is no multiple of four.
        const __m128i four = _mm_set1_epi32(static_cast<int>(pixel));
        for (; i + 4 < n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 4), four);
        return;
    }
#endif
    for (; i < n; ++i) dst[i] = pixel;
}

// dst = colour * coverage / 255 + dst * (255 - coverage) / 255, per channel, rounded as the painter
// blends text. The coverage's alpha byte is 0: the alpha byte stays. Only the coverage is kept and
// read, one stream where a colour-times-coverage array would be a second.
void blendPixels(std::uint32_t* dst, const std::uint32_t* coverage, std::uint32_t colour, int n);
// The same, a channel at a time: what the SSE2 form must give.
void blendPixelsPlain(std::uint32_t* dst, const std::uint32_t* coverage, std::uint32_t colour, int n);

// Each pixel of from as a factor x factor block of to.
void scaleInto(const QImage& from, QImage& to, int factor);
// Only the part of from (cut to from), each pixel as a factor x factor block of to, the whole
// frame's top-left at the point: what scaleInto gives there, for the frame's changed part alone.
void scaleRectInto(const QImage& from, QRect part, int factor, QImage& to, QPoint at);

}  // namespace tam::raster
