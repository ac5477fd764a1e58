// The 640 x 480 back surface as a QImage, with the picture, wave and text drawing of the display.
// The window's presenter and the headless display differ only in how a frame is shown.
//
// A frame is drawn by plain copies into the surface's memory, without a painter: pictures keep
// the runs of their drawn pixels, texts are laid out and rasterised once and kept as coverage.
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
    QImage image;  // RGB32 when opaque, premultiplied ARGB32 with the transparent colour cleared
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
    };
    mutable int gridW = 0, gridH = 0;
    mutable std::vector<Pattern> patterns;
    mutable std::vector<PatternRun> patternRuns;
    const Pattern* pattern(int sx, int sy, int w, int h) const;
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

    // How many drawn boxes a frame keeps for the next fill of its image; beyond, it fills it all.
    static constexpr std::size_t kDrawnBoxes = 2048;

protected:
    // A painter on the back surface, for drawing beyond what the game draws; the next drawing of
    // the game or the next look at the surface ends it.
    QPainter& painter();
    void endPainting();
    // The memory of the back surface: RGB32, 640 x 480. The presenter gives two the X server reads;
    // without a second one, every frame is drawn in the first.
    virtual void makeBackSurfaces(QImage& first, QImage& second);
    // The next frame is drawn in the other image (when there are two), which the server has long
    // finished reading.
    void flipBackSurface();

private:
    // What an image holds: its fill colour, except in the boxes drawn since.
    struct Box {
        std::int16_t x0, y0, x1, y1;
    };
    struct Contents {
        bool known = false;  // false: anything, the next fill fills it all
        std::uint32_t fill = 0;
        std::vector<Box> drawn;
        void add(int x0, int y0, int x1, int y1);
    };

    struct Text;
    Text& laidOut(const TextStyle& style, const std::string& text);
    void blitRow(const QtImageSurface& surface, int sx, int sy, int w, int dx, int dy);
    void blitPattern(const QtImageSurface& surface, const QtImageSurface::Pattern& pattern, int sx, int sy,
                     int dx, int dy);
    void fillBox(int x, int y, int w, int h, std::uint32_t pixel);
    void usePixels();
    // Notes a box drawn in this frame, cut to the surface.
    void drawn(int x0, int y0, int x1, int y1);

    QImage back_, other_;
    Contents contents_, otherContents_;
    QPainter painter_;
    std::uint32_t* pixels_ = nullptr;  // back_'s memory, written without detaching it
    int stride_ = 0;                   // in pixels
    std::vector<std::unique_ptr<Text>> texts_;
    std::size_t nextText_ = 0;  // where the next lookup starts: texts come in the same order each frame
    std::uint64_t textUses_ = 0;
};

QString fromAnsi(const std::string& text);

}  // namespace tam
