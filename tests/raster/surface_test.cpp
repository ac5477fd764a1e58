// The back surface draws without a painter: pictures, waves and texts come out as a painter draws
// them, a fill that clears only what the last frame drew leaves the whole surface filled, and a
// frame scaled up keeps every pixel a sharp block.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/raster/pixels.h"
#include "platform/raster/surface.h"
#include "tests/support/pictures.h"

namespace tam {
namespace {

class Surface : public QtSurface {
public:
    // With two images, frames take turns in them as the window's presenter has it.
    explicit Surface(bool twoImages = false) : twoImages_(twoImages) {
        std::string error;
        EXPECT_TRUE(create(error)) << error;
    }
    void waitVerticalBlank() override {}
    void present() override { flipBackSurface(); }
    using QtSurface::painter;
    // What the image holds is forgotten: its next frame draws everything.
    void forget() {
        painter();
        endPainting();
    }
    // A fill by the painter: what is drawn after it is drawn at once, not kept as a frame.
    void paintFill(std::uint32_t colorValue) {
        painter().fillRect(0, 0, 640, 480, QColor(colorValue & 0xFF, (colorValue >> 8) & 0xFF, (colorValue >> 16) & 0xFF));
        endPainting();
    }

    // Noise to draw over, here and on the painter's copy alike.
    QImage noise(std::uint32_t seed) {
        QImage image = backSurface().copy();
        std::mt19937 random(seed);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, 0xFF000000u | (random() & 0xFFFFFF));
        painter().drawImage(0, 0, image);
        endPainting();
        return image;
    }
    std::unique_ptr<ImageSurface> picture(const std::vector<std::uint8_t>& bmp, bool keyed) {
        PictureSource source;
        source.bmp = bmp;
        source.transparent = keyed;
        source.hasTransparentColor = keyed;
        source.transparentColor = clFuchsia;
        return makeSurface(source);
    }
    void endPainting() { QtSurface::endPainting(); }

protected:
    void makeBackSurfaces(QImage& first, QImage& second) override {
        QtSurface::makeBackSurfaces(first, second);
        if (twoImages_) second = QImage(640, 480, QImage::Format_RGB32);
    }

private:
    bool twoImages_;
};

// Magenta is the transparent colour: a ring of it around each cell, and single pixels inside.
std::uint32_t cellPixel(int x, int y) {
    if (x % 16 == 0 || y % 16 == 15 || (x * 7 + y * 3) % 11 == 0) return 0xFF00FF;
    return static_cast<std::uint32_t>(x * 40503 + y * 2654435761u) & 0xFFFFFF;
}

int differing(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return n;
}

struct PatternCase {
    const char* what;
    int sx, sy, w, h, dx, dy;
};

class Patterns : public testing::TestWithParam<PatternCase> {};

TEST_P(Patterns, LandAsThePainterPutsThem) {
    const PatternCase& c = GetParam();
    const std::vector<std::uint8_t> bmp = test::bitmapFile(128, 64, cellPixel);
    for (const bool keyed : {false, true}) {
        SCOPED_TRACE(keyed ? "keyed" : "opaque");
        Surface surface;
        QImage expected = surface.noise(7);
        const auto picture = surface.picture(bmp, keyed);
        {
            QPainter p(&expected);
            p.drawImage(QPoint(c.dx, c.dy), static_cast<const QtImageSurface&>(*picture).image,
                        QRect(c.sx, c.sy, c.w, c.h));
        }
        // Twice: the first drawing of a grid cell lays the grid out, the second uses it.
        surface.drawPattern(*picture, c.sx, c.sy, c.w, c.h, c.dx, c.dy);
        surface.drawPattern(*picture, c.sx, c.sy, c.w, c.h, c.dx, c.dy);
        EXPECT_EQ(differing(surface.backSurface(), expected), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, Patterns,
    testing::Values(PatternCase{"a cell", 16, 16, 16, 16, 100, 50}, PatternCase{"another cell", 112, 48, 16, 16, 7, 9},
                    PatternCase{"off the left and top", 0, 0, 16, 16, -5, -9},
                    PatternCase{"off the right and bottom", 32, 0, 16, 16, 630, 470},
                    PatternCase{"wholly off", 32, 0, 16, 16, 700, 10},
                    PatternCase{"past the picture's edge", 120, 60, 16, 16, 300, 200},
                    PatternCase{"before the picture's start", -4, -3, 16, 16, 300, 200},
                    PatternCase{"not on the cell grid", 5, 3, 20, 9, 40, 40},
                    PatternCase{"the whole picture", 0, 0, 128, 64, 256, 300},
                    PatternCase{"no width: the rest of the row", 16, 0, 0, 16, 10, 10},
                    PatternCase{"negative: the rest of the picture", 100, 40, -1, -1, 10, 10}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(Waves, ShiftEachRowAsThePainterDoes) {
    const std::vector<std::uint8_t> bmp = test::bitmapFile(128, 64, cellPixel);
    Surface surface;
    QImage expected = surface.noise(3);
    const auto picture = surface.picture(bmp, true);
    const std::vector<int> shifts = {0, 1, 2, 2, 1, 0, -1, -2, -700, 3};
    {
        QPainter p(&expected);
        for (int r = 0; r < 12; ++r) {
            const int shift = r < static_cast<int>(shifts.size()) ? shifts[static_cast<std::size_t>(r)] : 0;
            p.drawImage(QPoint(2 + shift, 470 + r), static_cast<const QtImageSurface&>(*picture).image,
                        QRect(0, 50 + r, 128, 1));
        }
    }
    surface.drawWave(*picture, 0, 50, 128, 12, 2, 470, shifts);
    EXPECT_EQ(differing(surface.backSurface(), expected), 0);
}

struct TextCase {
    const char* text;
    int height;
    bool bold, italic, clear;
};

class Texts : public testing::TestWithParam<TextCase> {};

// The texts are rasterised once and blended after; an edge pixel may come out a few steps apart
// from the painter's (which blends overlapping glyphs one after the other), nothing more.
TEST_P(Texts, ComeOutAsThePainterDrawsThem) {
    const TextCase& c = GetParam();
    Surface surface;
    QImage expected = surface.noise(11);
    TextStyle style;
    style.name = "Times New Roman";
    style.height = c.height;
    style.bold = c.bold;
    style.italic = c.italic;
    style.brushClear = c.clear;
    style.brushColor = {20, 40, 60};
    for (const Color colour : {clLime, Color{200, 30, 90}}) {
        style.color = colour;
        for (const QPoint at : {QPoint(30, 40), QPoint(-10, 470), QPoint(500, 200)}) {
            QPainter p(&expected);
            QFont font(QString::fromStdString(style.name));
            font.setPixelSize(-c.height);
            font.setBold(c.bold);
            font.setItalic(c.italic);
            p.setFont(font);
            const QFontMetrics metrics(p.font());
            const QString s = fromAnsi(c.text);
            if (!c.clear)
                p.fillRect(QRect(at.x(), at.y(), metrics.horizontalAdvance(s), metrics.height()), QColor(20, 40, 60));
            p.setPen(QColor(colour.r, colour.g, colour.b));
            p.drawText(QPoint(at.x(), at.y() + metrics.ascent()), s);
            p.end();
            surface.textOut(style, at.x(), at.y(), c.text);
        }
    }
    const QImage& drawn = surface.backSurface();
    int off = 0, worst = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const QRgb a = drawn.pixel(x, y), b = expected.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            off += d > 0;
            worst = std::max(worst, d);
        }
    EXPECT_LE(worst, 4);
    EXPECT_LT(off, 50) << "pixels not quite the painter's";
}

INSTANTIATE_TEST_SUITE_P(Styles, Texts,
                         testing::Values(TextCase{"The best 10 records:", -30, true, true, true},
                                         TextCase{"Press mouse, joystick button 1 or Z to start", -16, true, true, true},
                                         TextCase{"FPS: 60", -11, false, false, false},
                                         TextCase{"Caf\xE9 \x80", -14, true, false, true}));

TEST(Fill, ClearsWhatTheFramesDrewWhateverDrewIt) {
    const std::vector<std::uint8_t> bmp = test::bitmapFile(128, 64, cellPixel);
    Surface surface;
    const auto picture = surface.picture(bmp, true);
    const auto opaque = surface.picture(bmp, false);
    TextStyle style;
    style.brushClear = false;
    const auto allOf = [&](QRgb colour) {
        const QImage& image = surface.backSurface();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF)) return false;
        return true;
    };
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        surface.fill(0);
        ASSERT_TRUE(allOf(0));
        surface.drawPattern(*picture, 16 * frame, 0, 16, 16, 600 + frame, -3);
        surface.drawPattern(*opaque, 0, 0, 128, 64, -20, 440);
        surface.drawWave(*picture, 0, 0, 128, 10, 300, 200, {0, 3, -3});
        surface.textOut(style, 100 * frame, 100, "Points: 4200");
    }
    surface.fill(0);
    EXPECT_TRUE(allOf(0));
    surface.painter().fillRect(10, 10, 50, 50, Qt::white);  // drawn past the game
    surface.fill(0);
    EXPECT_TRUE(allOf(0));
    surface.fill(0x0000FF);  // red fills it all
    EXPECT_TRUE(allOf(qRgb(255, 0, 0)));
    surface.drawPattern(*picture, 0, 0, 16, 16, 5, 5);
    surface.fill(0);
    EXPECT_TRUE(allOf(0));
}

// What a frame changed, for an output that sends only that: nothing for the same frame again,
// the cells a moved picture left and entered, everything for a new fill or a painter's drawing.
TEST(Changed, IsTheBoxOfWhatTheFrameChanged) {
    const std::vector<std::uint8_t> bmp = test::bitmapFile(20, 10, [](int, int) { return 0xFFFFFFu; });
    Surface surface;
    EXPECT_EQ(surface.takeChanged(), QRect(0, 0, 640, 480)) << "untracked";
    surface.trackChanges(true);
    const auto picture = surface.picture(bmp, false);
    const auto frame = [&](std::uint32_t fill, int x) {
        surface.fill(fill);
        surface.drawPattern(*picture, 0, 0, 20, 10, x, 100);
        surface.backSurface();
        return surface.takeChanged();
    };
    const QRect all(0, 0, 640, 480);
    EXPECT_EQ(frame(0, 50), all) << "the first frame since tracking began";
    EXPECT_EQ(frame(0, 50), QRect()) << "the same frame again";
    EXPECT_EQ(frame(0, 60), QRect(50, 100, 30, 10)) << "moved 10 pixels right";
    EXPECT_EQ(frame(0x0000FF, 60), all) << "a new fill";
    surface.painter().fillRect(0, 0, 1, 1, Qt::white);
    EXPECT_EQ(frame(0x0000FF, 60), all) << "drawn past the frame";
    // Two frames since the last look, at 63 and at 70: the cells of both, 5 pixels wide.
    for (const int x : {63, 70}) {
        surface.fill(0x0000FF);
        surface.drawPattern(*picture, 0, 0, 20, 10, x, 100);
        surface.backSurface();
    }
    EXPECT_EQ(surface.takeChanged(), QRect(60, 100, 30, 10));
}

bool sameFrame(const QImage& a, const QImage& b) {
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<std::size_t>(a.width()) * 4) != 0) return false;
    return true;
}

// Drawings that change a little from frame to frame, as the game's sprites and texts do.
class Scene {
public:
    enum Kind { cell, opaqueRect, keyedRect, wave, text, kinds };
    struct Item {
        Kind kind;
        int x, y, variant;
        Color colour;
        bool clear;
    };
    explicit Scene(std::uint32_t seed) : random_(seed) {
        for (int i = 0; i < 40; ++i) items_.push_back(make());
    }
    void change() {
        for (Item& item : items_) {
            if (chance(30)) item.x += pick(-2, 2), item.y += pick(-2, 2);
            if (chance(3)) item.x = pick(-40, 660), item.y = pick(-40, 500);
            if (chance(2)) item.variant = pick(0, 7);
            if (item.kind == text && chance(4)) item.colour = Color{static_cast<std::uint8_t>(pick(0, 255)), 200, 9};
        }
        if (chance(15) && !items_.empty()) items_.erase(items_.begin() + pick(0, static_cast<int>(items_.size()) - 1));
        if (chance(15)) items_.insert(items_.begin() + pick(0, static_cast<int>(items_.size())), make());
        if (chance(5) && items_.size() > 1) {
            const int k = pick(0, static_cast<int>(items_.size()) - 2);
            std::swap(items_[static_cast<std::size_t>(k)], items_[static_cast<std::size_t>(k) + 1]);
        }
        if (chance(3)) fill_ = fill_ ? 0 : 0x203040;
        ++phase_;
    }
    // At once, the reference: no frame kept.
    void draw(Surface& surface, const ImageSurface& keyed, const ImageSurface& opaque, bool atOnce = false) const {
        if (atOnce)
            surface.paintFill(fill_);
        else
            surface.fill(fill_);
        for (const Item& item : items_) {
            switch (item.kind) {
            case cell:
                surface.drawPattern(keyed, 16 * item.variant, 16 * (item.variant % 4), 16, 16, item.x, item.y);
                break;
            case opaqueRect:
                surface.drawPattern(opaque, item.variant * 5, item.variant * 3, 30 + item.variant, 20, item.x, item.y);
                break;
            case keyedRect:
                surface.drawPattern(keyed, item.variant, 3, 20, 9, item.x, item.y);
                break;
            case wave: {
                std::vector<int> shifts;
                for (int r = 0; r < 12; ++r) shifts.push_back(((r + phase_ * (item.variant + 1)) / 3) % 5 - 2);
                surface.drawWave(keyed, 0, 40, 128, 12, item.x, item.y, shifts);
                break;
            }
            default: {
                TextStyle style;
                style.name = "Times New Roman";
                style.height = item.variant % 2 ? -16 : -30;
                style.bold = style.italic = true;
                style.color = item.colour;
                style.brushClear = item.clear;
                style.brushColor = {20, 40, 60};
                surface.textOut(style, item.x, item.y, "Points: " + std::to_string(item.variant * 100));
            }
            }
        }
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    bool chance(int percent) { return pick(1, 100) <= percent; }
    Item make() {
        return {static_cast<Kind>(pick(0, kinds - 1)), pick(-20, 640), pick(-20, 480), pick(0, 7),
                Color{255, 255, static_cast<std::uint8_t>(pick(0, 255))}, chance(50)};
    }
    std::mt19937 random_;
    std::vector<Item> items_;
    std::uint32_t fill_ = 0;
    int phase_ = 0;
};

// Each frame redraws only where it differs from the frame its image holds; the pictures must come
// out exactly as the same drawings made at once over a fill, whatever moved, came, went or changed
// its order.
TEST(Frames, DrawnWhereTheyChangedComeOutAsFramesDrawnWhole) {
    const std::vector<std::uint8_t> bmp = test::bitmapFile(128, 64, cellPixel);
    for (const bool twoImages : {false, true}) {
        SCOPED_TRACE(twoImages ? "two images" : "one image");
        Surface surface(twoImages), whole;
        const auto keyed = surface.picture(bmp, true), opaque = surface.picture(bmp, false);
        const auto keyedWhole = whole.picture(bmp, true), opaqueWhole = whole.picture(bmp, false);
        Scene scene(twoImages ? 5 : 4);
        for (int frame = 0; frame < 300; ++frame) {
            scene.change();
            scene.draw(surface, *keyed, *opaque);
            scene.draw(whole, *keyedWhole, *opaqueWhole, true);
            ASSERT_TRUE(sameFrame(surface.backSurface(), whole.backSurface())) << "frame " << frame;
            surface.present();
        }
    }
}

// A drawing that moves a pixel a frame over a row's two words of damage cells (cells 63 and 64
// meet at x = 320) or into an edge of the surface, over and under drawings that stay: each frame
// redrawn where it changed comes out as the same drawings made at once.
struct EdgeCase {
    const char* what;
    bool opaque;      // a rectangle of the opaque picture, else a cell of the keyed one (16 x 16)
    int w, h;         // the rectangle's
    int from, to, y;  // the mover's x in the first and the last frame, and its y
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.what; }

class Edges : public testing::TestWithParam<EdgeCase> {};

TEST_P(Edges, DrawnWhereTheyChangedComeOutAsFramesDrawnWhole) {
    const EdgeCase& c = GetParam();
    const std::vector<std::uint8_t> bmp = test::bitmapFile(128, 64, cellPixel);
    for (const bool twoImages : {false, true}) {
        SCOPED_TRACE(twoImages ? "two images" : "one image");
        Surface surface(twoImages), whole;
        struct Pictures {
            std::unique_ptr<ImageSurface> opaque, keyed, wave;  // the wave's grid is its rows
        };
        const auto pictures = [&](Surface& s) {
            return Pictures{s.picture(bmp, false), s.picture(bmp, true), s.picture(bmp, true)};
        };
        const Pictures mine = pictures(surface), wholes = pictures(whole);
        const auto draw = [&](Surface& s, const Pictures& p, int x, int frame, bool atOnce) {
            if (atOnce)
                s.paintFill(0x203040);
            else
                s.fill(0x203040);
            s.drawPattern(*p.opaque, 0, 0, 128, 40, 260, c.y - 8);
            s.drawPattern(*p.opaque, 10, 20, 100, 30, 560, c.y - 8);
            if (c.opaque)
                s.drawPattern(*p.opaque, 40, 7, c.w, c.h, x, c.y);
            else
                s.drawPattern(*p.keyed, 16 * (frame % 4), 16, 16, 16, x, c.y);
            std::vector<int> shifts;
            for (int r = 0; r < 12; ++r) shifts.push_back((r + frame) / 4 % 3 - 1);
            s.drawWave(*p.wave, 0, 40, 128, 12, 256, c.y + 2, shifts);
            s.drawWave(*p.wave, 0, 40, 128, 12, 560, c.y + 2, shifts);
        };
        const int step = c.to > c.from ? 1 : -1;
        for (int x = c.from, frame = 0; x != c.to + step; x += step, ++frame) {
            SCOPED_TRACE(x);
            draw(surface, mine, x, frame, false);
            draw(whole, wholes, x, frame, true);
            ASSERT_TRUE(sameFrame(surface.backSurface(), whole.backSurface()));
            surface.present();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, Edges,
    testing::Values(EdgeCase{"a cell across cells 63 and 64", false, 16, 16, 296, 340, 100},
                    EdgeCase{"a column at 319 then 320", true, 1, 8, 316, 324, 200},
                    EdgeCase{"two columns across 319 and 320", true, 2, 8, 316, 323, 200},
                    EdgeCase{"a rectangle across both words", true, 90, 5, 262, 292, 150},
                    EdgeCase{"a cell into the right edge", false, 16, 16, 618, 645, 300},
                    EdgeCase{"a column at 639", true, 1, 8, 634, 641, 300},
                    EdgeCase{"a cell out of the left edge", false, 16, 16, 6, -18, 50}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// More drawings than a frame keeps, more texts than are kept laid out, or a drawing placed past
// what a kept drawing holds (a picture wider than 32767 pixels) end the kept frame early: it is
// drawn as it stands and the rest at once, and the frame after draws everything.
TEST(Frames, PastWhatAFrameKeepsComeOutWhole) {
    const std::vector<std::uint8_t> bmp = test::bitmapFile(128, 64, cellPixel);
    const std::vector<std::uint8_t> long_ = test::bitmapFile(40000, 2, cellPixel);
    Surface surface, whole;
    const auto keyed = surface.picture(bmp, true), wide = surface.picture(long_, false);
    const auto keyedWhole = whole.picture(bmp, true), wideWhole = whole.picture(long_, false);
    TextStyle style;
    style.brushClear = false;
    const auto draw = [&](Surface& s, const ImageSurface& picture, const ImageSurface& far, int frame, int drawings,
                          int texts, bool farOff, bool atOnce) {
        if (atOnce)
            s.paintFill(0);
        else
            s.fill(0);
        for (int i = 0; i < drawings; ++i) s.drawPattern(picture, 16 * (i % 8), 0, 16, 16, (i * 37 + frame) % 640, (i * 11) % 480);
        // Its last 100 pixels land at the left edge, from 39 900 pixels into the picture.
        if (farOff) s.drawPattern(far, 0, 0, 40000, 2, -39900, 200 + frame);
        for (int i = 0; i < texts; ++i) s.textOut(style, (i * 53) % 600, (i * 29 + frame) % 470, std::to_string(i));
    };
    const struct {
        int drawings, texts;
        bool farOff;
    } frames[] = {{10, 5, false}, {static_cast<int>(QtSurface::kFrameDrawings) + 300, 5, false}, {10, 5, false},
                  {10, static_cast<int>(QtSurface::kCachedTexts) + 20, false}, {10, 5, false}, {10, 5, true},
                  {10, 5, false}, {10, 5, false}};
    int frame = 0;
    for (const auto& f : frames) {
        SCOPED_TRACE(frame);
        draw(surface, *keyed, *wide, frame, f.drawings, f.texts, f.farOff, false);
        draw(whole, *keyedWhole, *wideWhole, frame, f.drawings, f.texts, f.farOff, true);
        EXPECT_TRUE(sameFrame(surface.backSurface(), whole.backSurface()));
        ++frame;
    }
}

TEST(ScaleInto, MakesEachPixelABlockOfItsColour) {
    QImage from(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) from.setPixel(x, y, qRgb(x * 50, y * 80, 7));
    for (const int factor : {1, 2, 3}) {
        QImage to(5 * factor, 3 * factor, QImage::Format_RGB32);
        to.fill(Qt::white);
        raster::scaleInto(from, to, factor);
        int wrong = 0;
        for (int y = 0; y < to.height(); ++y)
            for (int x = 0; x < to.width(); ++x) wrong += to.pixel(x, y) != from.pixel(x / factor, y / factor);
        EXPECT_EQ(wrong, 0) << factor;
    }
}

// A scaled frame drawn from the frames' changed boxes alone, into an image that keeps the frame
// before, as an output that sends only what changed does: it must equal the whole frame scaled,
// placed where the frame is (full screen centres it), with nothing outside the frame touched.
struct ScaledCase {
    int factor;
    QSize area;
};

class ScaledFromChanges : public testing::TestWithParam<ScaledCase> {};

TEST_P(ScaledFromChanges, EqualTheWholeFrameBlownUp) {
    const ScaledCase& c = GetParam();
    const QPoint at((c.area.width() - 640 * c.factor) / 2, (c.area.height() - 480 * c.factor) / 2);
    const std::vector<std::uint8_t> bmp = test::bitmapFile(128, 64, cellPixel);
    Surface surface;
    surface.trackChanges(true);
    const auto keyed = surface.picture(bmp, true), opaque = surface.picture(bmp, false);
    Scene scene(static_cast<std::uint32_t>(c.factor * 10 + at.x()));
    QImage screen(c.area, QImage::Format_RGB32), whole(640 * c.factor, 480 * c.factor, QImage::Format_RGB32);
    const QRgb outside = 0xFFABCDEFu;
    screen.fill(outside);
    int partial = 0, inParts = 0;
    for (int frame = 0; frame < 300; ++frame) {
        scene.change();
        scene.draw(surface, *keyed, *opaque);
        const QImage& back = surface.backSurface();
        const QRect changed = surface.takeChanged();
        partial += changed != QRect(0, 0, 640, 480);
        // Its parts where known (each inside the box), else the box.
        for (const QRect& part : surface.changedParts()) {
            EXPECT_TRUE(changed.contains(part)) << "frame " << frame;
            raster::scaleRectInto(back, part, c.factor, screen, at);
        }
        inParts += !surface.changedParts().empty();
        if (surface.changedParts().empty()) raster::scaleRectInto(back, changed, c.factor, screen, at);
        surface.present();
        if (frame % 5 != 4) continue;
        raster::scaleInto(back, whole, c.factor);
        ASSERT_TRUE(sameFrame(screen.copy(QRect(at, whole.size())), whole)) << "frame " << frame;
    }
    EXPECT_GT(partial, 200) << "most frames change only a part";
    EXPECT_GT(inParts, 150) << "and most come in parts";
    if (at != QPoint()) {
        EXPECT_EQ(screen.pixel(at.x() - 1, at.y()), outside);
        EXPECT_EQ(screen.pixel(at.x(), at.y() - 1), outside);
        EXPECT_EQ(screen.pixel(c.area.width() - 1, c.area.height() - 1), outside);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledFromChanges,
                         testing::Values(ScaledCase{2, {1280, 960}}, ScaledCase{3, {1920, 1440}},
                                         ScaledCase{4, {2560, 1920}}, ScaledCase{2, {1920, 1080}},
                                         ScaledCase{4, {3840, 2160}}));

}  // namespace
}  // namespace tam
