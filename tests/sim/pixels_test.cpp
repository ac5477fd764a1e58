// What the engine's drawing puts on the headless display, pixel by pixel.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/sim/sim_host.h"
#include "platform/sim/sim_platform.h"
#include "playfield/engine.h"
#include "shell/form.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

// Written as 0xRRGGBB, the form at() returns once the alpha byte is masked off.
constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

class PixelTest : public ::testing::Test {
protected:
    FakeResources resources;
    SimOptions options = parseSimOptions({"--frames", "0"});
    std::unique_ptr<SimHost> host;
    // Each file has its own allocation, so its address stays the same when the list grows.
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> files;

    void SetUp() override {
        addGamePictures(resources.files);
        host = std::make_unique<SimHost>(options, resources);
        form().FormCreate();
    }
    TfrmDirectx& form() { return host->form(); }

    TPictureCollectionItem& picture(const char* name, int w, int h, std::function<std::uint32_t(int, int)> pixel,
                                    bool transparent, std::int32_t key = 0, int patternW = 0, int patternH = 0) {
        files.push_back(std::make_unique<std::vector<std::uint8_t>>(bitmapFile(w, h, pixel)));
        TPictureCollectionItem& item = form().IMageList.add();
        item.Name = name;
        item.Transparent = transparent;
        item.TransparentColor = key;
        item.PatternWidth = patternW;
        // Left at 0, the whole picture counts as one pattern, as with the 6 x 4 picture of the
        // first test.
        item.PatternHeight = patternH;
        BitmapInfo info;
        readBitmapInfo(*files.back(), info);
        item.setPicture(*files.back(), info);
        item.makeSurface(form().DXDraw.backend());
        return item;
    }
    QImage render() {
        // Starting from black makes a pixel of 0 mean that nothing, or black, was drawn there in
        // this frame.
        form().DXDraw.FillSurface(0);
        form().SpriteEngine.RenderAll();
        // A deep copy, so a later render does not change a frame a test still holds.
        return host->display().backSurface().copy();
    }
    static std::uint32_t at(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
};

TEST_F(PixelTest, APatternIsDrawnCentredOnItsBox) {
    TImageSprite& s = form().SpriteEngine.create<TImageSprite>();
    s.Image = &picture("red", 6, 4, [](int, int) { return kRed; }, false);
    // The corner truncates to (100, 50). Centring adds (10 - 6) / 2 = 2 and (8 - 4) / 2 = 2, so
    // the picture fills x 102 to 107 and y 52 to 55; the checks take two opposite corners and
    // pixels just outside.
    s.X = 100.7, s.Y = 50.2, s.Width = 10, s.Height = 8;
    const QImage frame = render();
    EXPECT_EQ(at(frame, 102, 52), kRed) << "(10 - 6) div 2 and (8 - 4) div 2 in from the truncated corner";
    EXPECT_EQ(at(frame, 107, 55), kRed);
    EXPECT_EQ(at(frame, 101, 52), 0u);
    EXPECT_EQ(at(frame, 108, 55), 0u);
    EXPECT_EQ(at(frame, 102, 56), 0u);
}

TEST_F(PixelTest, TheTransparentColourLetsWhatIsUnderneathShow) {
    TImageSprite& under = form().SpriteEngine.create<TImageSprite>();
    under.Image = &picture("blue", 8, 8, [](int, int) { return kBlue; }, false);
    under.Width = under.Height = 8;
    under.SetZ(1);
    // Red on the border and black inside, so one picture shows both a drawn pixel and a keyed one.
    const auto ring = [](int x, int y) { return (x == 0 || y == 0 || x == 7 || y == 7) ? kRed : 0u; };
    TImageSprite& keyed = form().SpriteEngine.create<TImageSprite>();
    keyed.Image = &picture("keyed", 8, 8, ring, true, 0x000000);
    keyed.Width = keyed.Height = 8;
    // The higher Z is drawn later; the other way round blue would cover the ring.
    keyed.SetZ(2);
    QImage frame = render();
    EXPECT_EQ(at(frame, 0, 0), kRed);
    EXPECT_EQ(at(frame, 4, 4), kBlue) << "black is left out";
    // Without a transparent colour (the stored -1) black is drawn like any colour.
    keyed.Image = &picture("opaque", 8, 8, ring, true, -1);
    frame = render();
    EXPECT_EQ(at(frame, 4, 4), 0u);
    EXPECT_EQ(at(frame, 0, 0), kRed);
}

TEST_F(PixelTest, ATiledLayerCoversTheSurfaceWhereverItHasDrifted) {
    // Two 16 x 16 patterns: green in the top-left corner pixel, otherwise transparent black.
    auto& item = picture("tiles", 32, 16, [](int x, int y) { return (x % 16 == 0 && y == 0) ? kGreen : 0u; }, true,
                         0x000000, 16, 16);
    TBackgroundSprite& layer = form().SpriteEngine.create<TBackgroundSprite>();
    layer.Image = &item;
    layer.SetMapSize(3, 2);
    // Cells of -1 stay empty; otherwise green would turn up at columns the checks below do not
    // allow.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) layer.SetCell(c, r, -1);
    layer.SetCell(1, 0, 0);  // one star per 48 x 32 block of the map
    layer.Tile = true;
    // No drift, a fractional drift beyond the bottom edge, and one above the top.
    for (double y : {0.0, 1000.5, -77.0}) {
        SCOPED_TRACE(y);
        layer.Y = y;
        const QImage frame = render();
        // Truncated toward zero: 1000.5 gives 1000, so stars lie on rows 8, 40 and so on, and -77
        // gives rows 19, 51 and so on.
        const int top = static_cast<int>(y);
        int stars = 0;
        for (int py = 0; py < 480; ++py)
            for (int px = 0; px < 640; ++px)
                if (at(frame, px, py) == kGreen) {
                    ++stars;
                    // The remainder of a negative number is negative in C++, so 48 is added before
                    // the second one: px = 0 gives -16, then 32.
                    EXPECT_EQ(((px - 16) % 48 + 48) % 48, 0) << px;
                    EXPECT_EQ(((py - top) % 32 + 32) % 32, 0) << py;
                }
        // Columns 16, 64, up to 592 make 13, and 480 / 32 makes 15 rows at any drift.
        EXPECT_GE(stars, 13 * 15) << "the whole surface is covered";
    }
}

}  // namespace
}  // namespace tam::test
