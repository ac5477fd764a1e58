/*
 * Turns a stored bitmap into a picture that can be drawn as copies of opaque runs. The image is
 * decoded first, then scanned once into runs per row if a colour was keyed out. The pattern grid
 * waits for the first accepted lookup, whose cell size it keeps from then on, and is cut from
 * those same runs. So the image, its runs and the grid must stay in step: changing the pixels
 * later would leave the other two stale.
 */
#include "platform/raster/picture.h"

#include <algorithm>
#include <limits>

#include "platform/raster/display_list.h"

namespace tam {

QtImageSurface::QtImageSurface() : serial(raster::newSerial()) {}

QImage QtImageSurface::decode(const PictureSource& source) {
    QImage decoded;
    if (!source.bmp.empty())
        decoded.loadFromData(source.bmp.data(), static_cast<int>(source.bmp.size()), "BMP");
    if (decoded.isNull()) return decoded;
    QImage rgb = decoded.convertToFormat(QImage::Format_RGB32);
    if (!source.transparent || !source.hasTransparentColor) return rgb;
    const QRgb key = qRgb(source.transparentColor.r, source.transparentColor.g, source.transparentColor.b);
    // Premultiplied, so a keyed pixel is 0 in all four bytes, not just in alpha.
    QImage keyed = rgb.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < keyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
    }
    return keyed;
}

std::unique_ptr<QtImageSurface> QtImageSurface::make(const PictureSource& source) {
    auto surface = std::make_unique<QtImageSurface>();
    surface->image = decode(source);
    const QImage& image = surface->image;
    if (image.isNull()) return nullptr;
    // Points into the image's own buffer, so the image must not be written or replaced while the
    // surface lives.
    surface->pixels = reinterpret_cast<const std::uint32_t*>(image.constBits());
    surface->stride = static_cast<std::size_t>(image.bytesPerLine() / 4);
    // The format alone tells a keyed picture here; an opaque one leaves rowRuns empty, which is
    // what keyed() tests. The leading 0 gives height + 1 offsets: rows of 2, 0 and 1 runs make 0,
    // 2, 2, 3.
    if (image.format() == QImage::Format_ARGB32_Premultiplied) {
        // Keyed pixels are clear, all others opaque: drawing is copying the opaque runs.
        surface->rowRuns.push_back(0);
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width();) {
                if (qAlpha(line[x]) == 0) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < image.width() && qAlpha(line[x]) != 0) ++x;
                surface->runs.push_back({static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(x - start)});
            }
            surface->rowRuns.push_back(static_cast<std::uint32_t>(surface->runs.size()));
        }
    }
    return surface;
}

const QtImageSurface::Pattern* QtImageSurface::patternOffGrid(int sx, int sy, int w, int h) const {
    if (!keyed() || w <= 0 || h <= 0 || sx < 0 || sy < 0) return nullptr;
    if (gridW == 0) {
        if (sx + w > image.width() || sy + h > image.height()) return nullptr;
        // The whole grid at once, at the picture's first drawing: later frames find it made.
        gridW = w, gridH = h;
        // Rounded down: a strip too narrow for a whole cell has no pattern. 100 columns at w = 30
        // make 3, and sx = 90 is refused.
        gridColumns = image.width() / w, gridRows = image.height() / h;
        // For w = 3 this is 1431655766; times sx = 6 it is 8589934596, whose upper half is column
        // 2.
        gridInverseW = ((std::uint64_t{1} << 32) + static_cast<unsigned>(w) - 1) / static_cast<unsigned>(w);
        gridInverseH = ((std::uint64_t{1} << 32) + static_cast<unsigned>(h) - 1) / static_cast<unsigned>(h);
        patterns.resize(static_cast<std::size_t>(gridColumns * gridRows));
        for (int k = 0; k < gridColumns * gridRows; ++k)
            makePattern(patterns[static_cast<std::size_t>(k)], (k % gridColumns) * w, (k / gridColumns) * h);
    }
    if (w != gridW || h != gridH) return nullptr;
    // The size now matches the grid, so this takes the in-line path and cannot come back here.
    if (sx <= 0xFFFF && sy <= 0xFFFF) return pattern(sx, sy, w, h);
    const int column = sx / w, row = sy / h;
    if (column * w != sx || row * h != sy || column >= gridColumns || row >= gridRows) return nullptr;
    return &patterns[static_cast<std::size_t>(row * gridColumns + column)];
}

// Needs the grid fields set and the cell wholly inside the picture, as rowRuns is read up to row
// sy + gridH.
void QtImageSurface::makePattern(Pattern& p, int sx, int sy) const {
    p.sx = sx, p.sy = sy;
    p.first = static_cast<std::uint32_t>(patternRuns.size());
    for (int r = 0; r < gridH; ++r) {
        const auto row = static_cast<std::size_t>(sy + r);
        for (std::uint32_t k = rowRuns[row]; k < rowRuns[row + 1]; ++k) {
            // A run crossing a cell border is split. With cells 8 wide, columns 6 to 13 give dx 6,
            // length 2 in the first cell and dx 0, length 6 in the second.
            const int a = std::max<int>(runs[k].x, sx), b = std::min<int>(runs[k].x + runs[k].length, sx + gridW);
            if (a < b)
                patternRuns.push_back(
                    {static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(a - sx), static_cast<std::uint16_t>(b - a)});
        }
    }
    p.count = static_cast<std::uint32_t>(patternRuns.size()) - p.first;
    if (p.count == 0) return;
    // The minima start at the top so that the first run sets them; right and bottom start at 0 and
    // end one past the last drawn pixel.
    p.left = p.top = std::numeric_limits<std::uint16_t>::max();
    for (std::uint32_t k = p.first; k < p.first + p.count; ++k) {
        const PatternRun& run = patternRuns[k];
        p.left = std::min(p.left, run.dx), p.top = std::min(p.top, run.dy);
        p.right = std::max<std::uint16_t>(p.right, static_cast<std::uint16_t>(run.dx + run.length));
        p.bottom = std::max<std::uint16_t>(p.bottom, static_cast<std::uint16_t>(run.dy + 1));
    }
}

}  // namespace tam
