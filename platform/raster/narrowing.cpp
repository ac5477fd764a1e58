#include "platform/raster/narrowing.h"

#include <cstdint>

namespace tam::raster {

void Narrowing::add(const QRect& box) {
    if (count_ < kMaxParts)
        boxes_[count_++] = box;
    else
        boxes_[kMaxParts - 1] |= box;  // too many: the last box takes the rest
}

std::span<const QRect> Narrowing::narrow(const QImage& frame, std::span<const QRect> parts, const QImage& shown,
                                          int factor) {
    count_ = 0;
    if (factor < 1 || frame.depth() != 32 || shown.depth() != 32 || shown.width() < frame.width() * factor ||
        shown.height() < frame.height() * factor) {
        for (const QRect& p : parts) add(p & frame.rect());
        return {boxes_, static_cast<std::size_t>(count_)};
    }
    const auto* const frameBits = reinterpret_cast<const std::uint32_t*>(frame.constBits());
    const auto* const shownBits = reinterpret_cast<const std::uint32_t*>(shown.constBits());
    const qsizetype frameStride = frame.bytesPerLine() / 4, shownStride = shown.bytesPerLine() / 4;
    // The lines read here are out of the caches by the next frame, and they are many and short:
    // ask for all of them first, so that their misses overlap; the blow-up then writes them.
    for (const QRect& asked : parts) {
        const QRect part = asked & frame.rect();
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const std::uint32_t* row = shownBits + static_cast<qsizetype>(y) * factor * shownStride;
            for (int x = part.left() * factor; x < (part.right() + 1) * factor; x += 16) __builtin_prefetch(row + x, 1);
        }
    }
    for (const QRect& asked : parts) {
        const QRect part = asked & frame.rect();
        const int x0 = part.left(), w = part.width();
        QRect run;           // the rows that differ, one after another, so far
        long runPixels = 0;  // of the rows' own spans
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const std::uint32_t* now = frameBits + y * frameStride + x0;
            const std::uint32_t* was = shownBits + static_cast<qsizetype>(y) * factor * shownStride + x0 * factor;
            int first = 0;
            while (first < w && now[first] == was[first * factor]) ++first;
            if (first == w) {
                if (!run.isNull()) add(run);
                run = QRect();
                continue;
            }
            int last = w - 1;
            while (now[last] == was[last * factor]) --last;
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
