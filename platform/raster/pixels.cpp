/*
 * Mixes a colour into 32-bit pixels by a coverage per channel, and blows images up by a whole
 * factor, each pixel becoming a square block. Blending goes four pixels at a time where SSE2 is
 * there, and the plain loop finishes the row. Scaling takes either a whole image or one rectangle
 * of it. Destinations are not measured here: the caller provides 32-bit images with room for every
 * block.
 */
#include "platform/raster/pixels.h"

#include <QImage>
#include <algorithm>

namespace tam::raster {

namespace {

// Takes products up to 255 * 255 = 65025: the sum is then 65407, which gives 255 and still fits
// the 16-bit lanes of the SSE2 form.
inline std::uint32_t div255(std::uint32_t v) { return (v + (v >> 8) + 0x80) >> 8; }

}  // namespace

void blendPixelsPlain(std::uint32_t* dst, const std::uint32_t* coverage, std::uint32_t colour, int n) {
    for (int i = 0; i < n; ++i) {
        const std::uint32_t d = dst[i], c = coverage[i];
        std::uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const std::uint32_t k = (c >> shift) & 0xFF;
            // The two terms are at most k and 255 - k, so their sum stays within 255 and nothing
            // carries into the next channel.
            out |= (div255(((colour >> shift) & 0xFF) * k) + div255(((d >> shift) & 0xFF) * (255 - k))) << shift;
        }
        dst[i] = out;
    }
}

void blendPixels(std::uint32_t* dst, const std::uint32_t* coverage, std::uint32_t colour, int n) {
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80), full = _mm_set1_epi16(0xFF);
    const auto b = static_cast<short>(colour & 0xFF), g = static_cast<short>((colour >> 8) & 0xFF),
               r = static_cast<short>((colour >> 16) & 0xFF);
    const __m128i paint = _mm_setr_epi16(b, g, r, 0, b, g, r, 0);
    const auto scale = [&](__m128i x, __m128i y) {
        __m128i v = _mm_mullo_epi16(x, y);
        // The steps of div255 in 16-bit lanes. The shifts must be the logical ones, since products
        // above 32767 have the top bit set.
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), half), 8);
    };
    const auto mix = [&](__m128i d, __m128i c) { return _mm_add_epi16(scale(paint, c), scale(d, _mm_sub_epi16(full, c))); };
    // Stops while fewer than four pixels are left, so nothing past n is read or written: n = 10
    // takes two rounds and leaves 2 to the plain loop.
    for (; i + 4 <= n; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + i));
        const __m128i lo = mix(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i hi = mix(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(c, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
#endif
    blendPixelsPlain(dst + i, coverage + i, colour, n - i);
}

void scaleInto(const QImage& from, QImage& to, int factor) {
    const int w = from.width(), h = from.height();
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(from.constScanLine(y));
        // This call detaches the image if its data is shared, so the pointer still holds through
        // the scanLine calls below.
        auto* first = reinterpret_cast<std::uint32_t*>(to.scanLine(y * factor));
        for (int x = 0; x < w; ++x) std::fill_n(first + x * factor, factor, src[x]);
        for (int r = 1; r < factor; ++r)
            std::memcpy(to.scanLine(y * factor + r), first, static_cast<std::size_t>(w * factor) * 4);
    }
}

namespace {

// One row of pixels, each as factor pixels, with stores of a block at a time where the factor
// has a form of its own.
void scaleRow(std::uint32_t* dst, const std::uint32_t* src, int n, int factor) {
#ifdef __SSE2__
    if (factor == 2) {
        for (int x = 0; x < n; ++x)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * x), _mm_set1_epi32(static_cast<int>(src[x])));
        return;
    }
    if (factor == 4) {
        for (int x = 0; x < n; ++x)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_set1_epi32(static_cast<int>(src[x])));
        return;
    }
    if (factor == 3 && n > 1) {
        // Four at a time, the fourth written over by the next block; the last block alone.
        for (int x = 0; x < n - 1; ++x)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), _mm_set1_epi32(static_cast<int>(src[x])));
        // Filled with exactly three, so the row ends where it should: for n = 3 the stores cover 0
        // to 3 and 3 to 6, and this 6 to 8.
        std::fill_n(dst + 3 * (n - 1), 3, src[n - 1]);
        return;
    }
#endif
    for (int x = 0; x < n; ++x) std::fill_n(dst + x * factor, factor, src[x]);
}

}  // namespace

// The point is where the whole scaled image would start, not the part: with at.x() = 10 and factor
// 2, a part from column 5 lands at column 20. The part is cut to the source only, so its blocks
// must lie inside the destination.
void scaleRectInto(const QImage& from, QRect part, int factor, QImage& to, QPoint at) {
    part &= from.rect();
    if (part.isEmpty()) return;
    const int width = part.width() * factor, left = at.x() + part.left() * factor;
    const auto* srcBits = reinterpret_cast<const std::uint32_t*>(from.constBits());
    auto* dstBits = reinterpret_cast<std::uint32_t*>(to.bits());
    const qsizetype srcStride = from.bytesPerLine() / 4, dstStride = to.bytesPerLine() / 4;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const std::uint32_t* src = srcBits + y * srcStride + part.left();
        std::uint32_t* dst = dstBits + (at.y() + y * factor) * dstStride + left;
        if (factor == 1) {
            std::memcpy(dst, src, static_cast<std::size_t>(width) * 4);
            continue;
        }
        // Each row of the block from the source, not copied from the first: that would read
        // back what was just written.
        for (int r = 0; r < factor; ++r, dst += dstStride) scaleRow(dst, src, part.width(), factor);
    }
}

}  // namespace tam::raster
