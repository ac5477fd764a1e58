// The 640 x 480 back surface as a QImage, with the picture, wave and text drawing of the display.
// The window's presenter and the headless display differ only in how a frame is shown.
//
// A frame is drawn by plain copies into the surface's memory, without a painter: pictures keep
// the runs of their drawn pixels, texts are laid out and rasterised once and kept as coverage.
// A frame (a fill and the drawings after it) is kept as a list and drawn when it is finished: only
// where it differs from the list the same image showed last is anything filled and drawn again.
// A frame that draws what the previous one drew allocates nothing.
#pragma once

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <memory>
#include <string>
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
    const Pattern* patternOffGrid(int sx, int sy, int w, int h) const;
    void makePattern(Pattern& p, int sx, int sy) const;
};

class QtSurface : public DisplayBackend {
public:
    QtSurface();
    ~QtSurface() override;

    bool create(std::string& error) override;
    void destroy() override;
    bool surfacesUsable() override { return !back_.isNull(); }
    bool restore() override { return !back_.isNull(); }
    bool palettized() const override { return false; }
    void loadPalette(const std::uint8_t (&)[256][4]) override {}

    std::unique_ptr<ImageSurface> makeSurface(const PictureSource& source) override;

    void fill(std::uint32_t colorValue) override;
    void drawPattern(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy) override;
    void drawWave(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy,
                  const std::vector<int>& shifts) override;
    void beginText() override {}
    void textOut(const TextStyle& style, int x, int y, const std::string& text) override;
    void endText() override {}

    // The back surface as drawn so far; finishes any painting in progress.
    const QImage& backSurface();

    // A picture from stored bitmap bytes, transparent colour cleared as the item asks.
    static QImage decodePicture(const PictureSource& source);

    // How many laid-out texts are kept; the oldest unused one makes room for a new one.
    static constexpr std::size_t kCachedTexts = 96;

    // How many drawings a frame keeps; past them the rest of the frame is drawn at once and the
    // next frame in that image draws everything.
    static constexpr std::size_t kFrameDrawings = 2048;

protected:
    // A painter on the back surface, for drawing beyond what the game draws; the next drawing of
    // the game or the next look at the surface ends it.
    QPainter& painter();
    void endPainting() {
        // Asked before every drawing: a flag of our own, not a call into the painter.
        if (painting_) stopPainting();
    }
    // The memory of the back surface: RGB32, 640 x 480. Without a second one, every frame is drawn
    // in the first.
    virtual void makeBackSurfaces(QImage& first, QImage& second);
    // Called before the back surface's pixels are written: whoever reads them (the X server) is
    // to be done with them by its return.
    virtual void beforeWriting() {}
    // The next frame is drawn in the other image, when there are two; whoever reads them is to be
    // done with it (see beforeWriting).
    void flipBackSurface();

private:
    struct Box {
        int x0, y0, x1, y1;
        bool empty() const { return x0 >= x1 || y0 >= y1; }
    };
    struct Text;
    // One drawing of a frame: equal drawings of equal serials put the same pixels in the same box.
    // Small, as two lists of them are read each frame; a drawing whose numbers do not fit is
    // drawn at once (see keeping).
    struct Drawing {
        enum Kind : std::uint8_t { rows, pattern, text };
        std::int16_t dx, dy;          // rows: (x0, y0)
        std::int16_t x0, y0, x1, y1;  // the box of all it touches, inside the surface
        Kind kind;
        bool changed;  // its whole box damaged by the frame's comparing: drawn in it, no cells looked at
        std::uint64_t serial;  // the picture's, or the text layout's
        // What else tells it: a pattern's Pattern; the picture's rectangle (sx, sy, w, h) a 16-bit
        // field each; a text's colour and, above it, its brush's pixel (kNoBrush: clear).
        std::uint64_t key;
        const void* what;  // the QtImageSurface or the Text, while the frame is unfinished
        Box box() const { return {x0, y0, x1, y1}; }
        // The same picture's same cell, or the same text, elsewhere or otherwise: a sprite moved.
        bool moved(const Drawing& o) const {
            return serial == o.serial && kind == o.kind && (kind == text || key == o.key) && x0 < o.x1 &&
                   o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
        }
        bool same(const Drawing& o) const {
            return dx == o.dx && dy == o.dy && serial == o.serial && key == o.key && x0 == o.x0 && y0 == o.y0 &&
                   x1 == o.x1 && y1 == o.y1 && kind == o.kind;
        }
    };
    static constexpr std::uint32_t kNoBrush = 0;  // every pixel is opaque: not one of them
    // Room for kFrameDrawings drawings, made once: a drawing is kept without a look at the room
    // left or a call.
    struct Drawings {
        std::unique_ptr<Drawing[]> items;
        std::size_t count = 0;
        const Drawing* begin() const { return items.get(); }
        const Drawing* end() const { return items.get() + count; }
        std::size_t size() const { return count; }
        const Drawing& operator[](std::size_t k) const { return items[k]; }
    };
    // What an image holds: the frame it was last filled and drawn with, when that is known.
    struct Contents {
        bool known = false;  // false: anything; its next frame draws it all
        std::uint32_t fill = 0;
        Drawings drawings;
    };
    // Where a frame differs from the one before in its image, in cells of kCellW pixels of a row:
    // a bit per cell. A star is a few pixels wide, a row of a wave moves on its own.
    static constexpr int kCellW = 5, kWords = 640 / kCellW / 64;
    struct Cells {
        std::uint64_t bits[kWords];
        bool operator==(const Cells&) const = default;
    };
    static Cells cellsOf(int x0, int x1);

    Text& laidOut(const TextStyle& style, const std::string& text);
    // Whether a drawing whose numbers fit is kept for the frame in progress; if not, it is to be
    // drawn at once.
    bool keeping(bool fits) {
        if (framing_ && fits && frame_.count < kFrameDrawings) return true;
        beginAtOnce();
        return false;
    }
    // Ends the frame in progress, if any, and readies the image for a drawing made at once.
    void beginAtOnce();
    void keep(int dx, int dy, const Box& box, Drawing::Kind kind, std::uint64_t serial, std::uint64_t key,
              const void* what) {
        const auto small = [](int v) { return static_cast<std::int16_t>(v); };
        frame_.items[frame_.count++] = {small(dx), small(dy), small(box.x0), small(box.y0), small(box.x1),
                                        small(box.y1), kind, false, serial, key, what};
    }
    void draw(const Drawing& d, const Box& clip);
    // Draws the frame in progress: all of it, or where it differs from the image's last frame.
    void finishFrame();
    // Ends the frame in progress early: what follows is drawn at once, and the image's next frame
    // draws everything.
    void spill();
    void stopPainting();
    void drawRows(const QtImageSurface& s, int sx, int sy, int w, int h, int dx, int dy);
    void damage(const Box& b);
    // Calls f with each box of damaged cells inside b, row by row.
    template <class F>
    void forDamaged(const Box& b, F&& f) const;
    void blitRows(const QtImageSurface& surface, int sx, int sy, const Box& to, const Box& clip);
    void blitRow(const QtImageSurface& surface, int sx, int sy, int w, int dx, int dy);
    void blitPattern(const QtImageSurface& surface, const QtImageSurface::Pattern& pattern, int dx, int dy,
                     const Box& clip);
    void blitText(const Text& t, int dx, int dy, std::uint32_t colour, std::uint32_t brush, const Box& clip);
    void fillBox(const Box& b, std::uint32_t pixel);
    void usePixels();
    Box cut(int x0, int y0, int x1, int y1) const {
        return {x0 > 0 ? x0 : 0, y0 > 0 ? y0 : 0, x1 < width_ ? x1 : width_, y1 < height_ ? y1 : height_};
    }

    QImage back_, other_;
    Contents contents_, otherContents_;
    QPainter painter_;
    std::uint32_t* pixels_ = nullptr;  // back_'s memory, written without detaching it
    int stride_ = 0;                   // in pixels
    int width_ = 0, height_ = 0;
    bool painting_ = false;  // painter_ is active
    // The frame in progress, from its fill until it is drawn.
    bool framing_ = false, wholeFrame_ = false;
    std::uint32_t framePixel_ = 0;
    Drawings frame_;
    std::uint64_t frameTextUses_ = 0;  // textUses_ at its fill
    Cells damaged_[480] = {};
    std::vector<std::unique_ptr<Text>> texts_;
    std::size_t nextText_ = 0;  // where the next lookup starts: texts come in the same order each frame
    std::uint64_t textUses_ = 0;
};

QString fromAnsi(const std::string& text);

}  // namespace tam
