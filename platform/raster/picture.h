// A picture of the game as the back surface draws it: the image, the runs of its drawn pixels,
// and the patterns of its grid found by where they sit.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "shell/platform.h"

namespace tam {

class QtImageSurface : public ImageSurface {
public:
    QtImageSurface();
    const std::uint64_t serial;  // no two pictures of the process share one
    QImage image;  // RGB32 when opaque, premultiplied ARGB32 with the transparent colour cleared
    // The image's memory, read for every drawing without asking the image (it is not changed).
    const std::uint32_t* pixels = nullptr;
    std::size_t stride = 0;  // in pixels
    // With the transparent colour left out: each row's drawn pixels as runs, row y's runs being
    // runs[rowRuns[y]] to runs[rowRuns[y + 1]]. Empty for an opaque picture.
    struct Run {
        std::uint16_t x, length;
    };
    std::vector<Run> runs;
    std::vector<std::uint32_t> rowRuns;
    bool keyed() const { return !rowRuns.empty(); }

    // The runs of the patterns drawn so far, found by where they sit on the pattern grid: a small
    // pattern (a star) is then a few copies, however many empty rows it has.
    struct PatternRun {
        std::uint16_t dy, dx, length;
    };
    struct Pattern {
        std::uint32_t first = 0, count = 0;
        std::uint16_t left = 0, top = 0, right = 0, bottom = 0;  // the runs' bounds in the pattern
        int sx = 0, sy = 0;  // where it sits in the picture
    };
    mutable int gridW = 0, gridH = 0, gridColumns = 0, gridRows = 0;
    // 2^32 / gridW and / gridH rounded up: a star's place on the grid without a division.
    mutable std::uint64_t gridInverseW = 0, gridInverseH = 0;
    mutable std::vector<Pattern> patterns;
    mutable std::vector<PatternRun> patternRuns;
    const Pattern* pattern(int sx, int sy, int w, int h) const {
        // Looked up for every star of every frame, most of them empty patterns: in line, and
        // below 2^16 n * ceil(2^32 / d) / 2^32 is n / d exactly, without a division.
        if (w == gridW && h == gridH && gridW > 0 && static_cast<unsigned>(sx) <= 0xFFFF &&
            static_cast<unsigned>(sy) <= 0xFFFF) {
            const auto column = static_cast<int>((static_cast<std::uint64_t>(sx) * gridInverseW) >> 32),
                       row = static_cast<int>((static_cast<std::uint64_t>(sy) * gridInverseH) >> 32);
            if (column * w != sx || row * h != sy || column >= gridColumns || row >= gridRows) return nullptr;
            return &patterns[static_cast<std::size_t>(row * gridColumns + column)];
        }
        return patternOffGrid(sx, sy, w, h);
    }
    // A pattern by its place in patterns, as a kept drawing names it.
    std::uint32_t indexOf(const Pattern& p) const { return static_cast<std::uint32_t>(&p - patterns.data()); }
    const Pattern& patternAt(std::uint32_t index) const { return patterns[index]; }

    // A picture from stored bitmap bytes, transparent colour cleared as the item asks; null when
    // the bytes are no picture.
    static std::unique_ptr<QtImageSurface> make(const PictureSource& source);
    static QImage decode(const PictureSource& source);

private:
    const Pattern* patternOffGrid(int sx, int sy, int w, int h) const;
    void makePattern(Pattern& p, int sx, int sy) const;
};

}  // namespace tam
