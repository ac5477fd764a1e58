#include "platform/raster/shown_frame.h"

#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tam::raster {

namespace {

// The first and last pixel of n that differ, or false when none does.
bool differing(const std::uint32_t* a, const std::uint32_t* b, int n, int& first, int& last) {
    int i = 0;
#ifdef __SSE2__
    for (; i + 4 <= n; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                      y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(x, y)) != 0xFFFF) break;
    }
#endif
    for (; i < n && a[i] == b[i]; ++i) {
    }
    if (i == n) return false;
    int j = n - 1;
#ifdef __SSE2__
    for (; j - 3 > i; j -= 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j - 3)),
                      y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j - 3));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(x, y)) != 0xFFFF) break;
    }
#endif
    for (; a[j] == b[j]; --j) {
    }
    first = i;
    last = j;
    return true;
}

}  // namespace

void ShownFrame::showWhole(const QImage& frame) {
    if (shown_.size() != frame.size() || shown_.format() != frame.format())
        shown_ = QImage(frame.size(), frame.format());
    for (int y = 0; y < frame.height(); ++y)
        std::memcpy(shown_.scanLine(y), frame.constScanLine(y), static_cast<std::size_t>(frame.width()) * 4);
    known_ = !shown_.isNull();
}

void ShownFrame::add(const QRect& box) {
    if (count_ < kMaxParts)
        boxes_[count_++] = box;
    else
        boxes_[kMaxParts - 1] |= box;  // too many: the last box takes the rest
}

std::span<const QRect> ShownFrame::narrow(const QImage& frame, std::span<const QRect> parts) {
    if (!known_ || shown_.size() != frame.size() || frame.depth() != 32) {
        showWhole(frame);
        return parts;
    }
    count_ = 0;
    auto* const shownBits = reinterpret_cast<std::uint32_t*>(shown_.bits());
    const auto* const frameBits = reinterpret_cast<const std::uint32_t*>(frame.constBits());
    const qsizetype shownStride = shown_.bytesPerLine() / 4, frameStride = frame.bytesPerLine() / 4;
    // The copy is out of the caches by the next frame (the server's writes of a scaled frame alone
    // are many times its size), and its rows are many and short: ask for all of them first, so
    // that their misses overlap instead of coming one after another.
    for (const QRect& asked : parts) {
        const QRect part = asked & frame.rect();
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const std::uint32_t* row = shownBits + y * shownStride;
            __builtin_prefetch(row + part.left());
            __builtin_prefetch(row + part.right());
        }
    }
    for (const QRect& asked : parts) {
        const QRect part = asked & frame.rect();
        const int x0 = part.left(), w = part.width();
        QRect run;  // the rows that differ, one after another, so far
        long runPixels = 0;  // of the rows' own spans
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const std::uint32_t* now = frameBits + y * frameStride + x0;
            std::uint32_t* shown = shownBits + y * shownStride + x0;
            int first = 0, last = 0;
            if (!differing(now, shown, w, first, last)) {
                if (!run.isNull()) add(run);
                run = QRect();
                continue;
            }
            std::memcpy(shown + first, now + first, static_cast<std::size_t>(last - first + 1) * 4);
            const QRect row(x0 + first, y, last - first + 1, 1);
            // A row joins the run while the run's box stays mostly pixels that differ.
            const QRect joined = run.isNull() ? row : run | row;
            const long joinedArea = static_cast<long>(joined.width()) * joined.height();
            if (!run.isNull() && joinedArea > (runPixels + row.width()) * 5 / 4 + 16) {
                add(run);
                run = row;
                runPixels = row.width();
            } else {
                run = joined;
                runPixels += row.width();
            }
        }
        if (!run.isNull()) add(run);
    }
    return {boxes_, static_cast<std::size_t>(count_)};
}

}  // namespace tam::raster
