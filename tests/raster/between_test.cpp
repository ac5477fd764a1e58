// Frames drawn between two kept steps: things in motion land between where the two steps drew
// them, in whole pixels, exactly the last step at fraction 1, and a move that is no plain motion
// is drawn as the last step has it.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <random>
#include <vector>

#include "platform/raster/surface.h"
#include "tests/support/pictures.h"

namespace tam {
namespace {

class Surface : public QtSurface {
public:
    Surface() {
        std::string error;
        EXPECT_TRUE(create(error)) << error;
    }
    void waitVerticalBlank() override {}
    void present() override {}
    std::unique_ptr<ImageSurface> picture(std::uint32_t tint) {
        // Magenta, the transparent colour, rings each 16 x 16 cell.
        const auto pixel = [tint](int x, int y) -> std::uint32_t {
            if (x % 16 == 0 || y % 16 == 15) return 0xFF00FF;
            return (static_cast<std::uint32_t>(x * 40503 + y * 2654435761u) ^ tint) & 0xFFFFFF;
        };
        PictureSource source;
        bmp_ = test::bitmapFile(128, 64, pixel);
        source.bmp = bmp_;
        source.transparent = source.hasTransparentColor = true;
        source.transparentColor = clFuchsia;
        return makeSurface(source);
    }

private:
    std::vector<std::uint8_t> bmp_;
};

// One drawing of a step: a cell of a picture, of a thing in motion (id) or of nothing moving (0).
struct Item {
    std::uint64_t id;
    int x, y;
    int cell = 0;
    int picture = 0;
};
using Step = std::vector<Item>;

class Between : public testing::Test {
protected:
    Between() {
        for (int k = 0; k < 2; ++k) {
            pictures_[k] = surface_.picture(k ? 0x5A5A5A : 0);
            wholePictures_[k] = whole_.picture(k ? 0x5A5A5A : 0);
        }
    }
    static void draw(Surface& s, const std::unique_ptr<ImageSurface> (&pictures)[2], const Step& step) {
        s.fill(0x102030);
        std::uint64_t moving = 0;
        for (const Item& item : step) {
            // Items of one id in a row are one thing (a star layer); its origin is its first
            // drawing's, 2 pixels up and left of it as a sprite's box corner can be.
            if (item.id != moving) s.motion(moving = item.id, item.x - 2, item.y - 2);
            s.drawPattern(*pictures[item.picture], 16 * (item.cell % 8), 16 * (item.cell / 8), 16, 16, item.x, item.y);
        }
        if (moving) s.motion(0, 0, 0);
    }
    void keep(const Step& step) {
        draw(surface_, pictures_, step);
        ASSERT_TRUE(surface_.keepStep());
    }
    // The frame between at the fraction against the items drawn whole where they are expected.
    ::testing::AssertionResult drawsAs(double fraction, const Step& expected) {
        surface_.drawBetween(fraction);
        draw(whole_, wholePictures_, expected);
        const QImage& a = surface_.backSurface();
        const QImage& b = whole_.backSurface();
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (a.pixel(x, y) != b.pixel(x, y))
                    return ::testing::AssertionFailure() << "differs first at (" << x << ", " << y << ")";
        return ::testing::AssertionSuccess();
    }

    Surface surface_, whole_;
    std::unique_ptr<ImageSurface> pictures_[2], wholePictures_[2];
};

// Where a thing at p0, then p1, is drawn at the fraction: p0 + f (p1 - p0), rounded half up.
int at(int p0, int p1, double f) { return p0 + static_cast<int>(std::floor(f * (p1 - p0) + 0.5)); }

struct MotionCase {
    const char* what;
    int x0, y0, x1, y1;
    double fraction;
    int x, y;  // where it is drawn
};

class Motion : public Between, public testing::WithParamInterface<MotionCase> {};

TEST_P(Motion, LandsBetweenTheTwoSteps) {
    const MotionCase& c = GetParam();
    keep({{0, 300, 20, 3}, {7, c.x0, c.y0, 1}});
    keep({{0, 300, 20, 3}, {7, c.x1, c.y1, 1}});
    EXPECT_TRUE(drawsAs(c.fraction, {{0, 300, 20, 3}, {7, c.x, c.y, 1}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Motion,
    testing::Values(MotionCase{"halfway", 100, 100, 120, 110, 0.5, 110, 105},
                    MotionCase{"a quarter, rounded", 100, 100, 103, 100, 0.25, 101, 100},
                    MotionCase{"up and left", 200, 50, 190, 43, 0.3, 197, 48},
                    MotionCase{"at the step before", 10, 400, 30, 380, 0.0, 10, 400},
                    MotionCase{"at the last step", 10, 400, 30, 380, 1.0, 30, 380},
                    MotionCase{"a late frame stays at the last step", 10, 400, 30, 380, 1.7, 30, 380},
                    MotionCase{"half off the surface", 630, 470, 650, 478, 0.5, 640, 474}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// Whatever the two steps and the fraction, the thing is drawn inside the span of its two places
// and nowhere else, and the drawings of nothing in motion stay as the last step has them.
TEST_F(Between, AlwaysDrawsThingsWithinTheirTwoSteps) {
    std::mt19937 random(11);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    int x = 320, y = 240;
    keep({{0, 50, 50, 4}, {3, x, y, 2}});
    for (int k = 0; k < 200; ++k) {
        const int x1 = std::clamp(x + pick(-30, 30), -20, 650), y1 = std::clamp(y + pick(-30, 30), -20, 490);
        const int wx = pick(0, 600), wy = pick(0, 440);  // still, but elsewhere each step
        keep({{0, wx, wy, 4}, {3, x1, y1, 2}});
        for (const double f : {0.0, pick(1, 99) / 100.0, 1.0}) {
            const int bx = at(x, x1, f), by = at(y, y1, f);
            ASSERT_TRUE(std::min(x, x1) <= bx && bx <= std::max(x, x1) && std::min(y, y1) <= by && by <= std::max(y, y1));
            ASSERT_TRUE(drawsAs(f, {{0, wx, wy, 4}, {3, bx, by, 2}})) << "step " << k << " at " << f;
        }
        x = x1, y = y1;
    }
}

struct JumpCase {
    const char* what;
    Step before, last;
};

class Jump : public Between, public testing::WithParamInterface<JumpCase> {};

TEST_P(Jump, IsDrawnAsTheLastStep) {
    const JumpCase& c = GetParam();
    keep(c.before);
    keep(c.last);
    for (const double f : {0.0, 0.4, 1.0}) EXPECT_TRUE(drawsAs(f, c.last)) << "at " << f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Jump,
    testing::Values(
        // A lost ball is a sprite gone; the one put back on the paddle is another.
        JumpCase{"a new thing in its place", {{5, 100, 300, 1}}, {{6, 300, 420, 1}}},
        // The paddle's explosion is drawn from another picture.
        JumpCase{"its picture changed", {{5, 100, 300, 1}}, {{5, 110, 300, 1, 1}}},
        JumpCase{"nothing in motion", {{0, 100, 300, 1}}, {{0, 140, 300, 1}}},
        JumpCase{"in motion only now", {{0, 100, 300, 1}}, {{9, 140, 300, 1}}}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(Between, OneStepKeptIsDrawnAsItIs) {
    keep({{4, 200, 200, 1}});
    EXPECT_TRUE(drawsAs(0.0, {{4, 200, 200, 1}}));
}

// A star layer is one thing in motion of many drawings: those that drifted off the surface by the
// last step are not in it, and are moved on from the step before.
TEST_F(Between, MovesOnWhatLeftTheSurfaceFromTheStepBefore) {
    // The layer drifts down by dy; as the game's draw pass, it draws only the stars that reach the
    // surface (a cell's drawn rows are its first 15). Its first star stays in sight.
    const auto layer = [](int dy) {
        Step s;
        for (const int y : {100, -20, -14, 470, 476}) {
            const int sy = y + dy;
            if (sy < 480 && sy + 15 > 0) s.push_back({21, 40 + y, sy, 5});
        }
        return s;
    };
    keep(layer(0));
    keep(layer(6));
    EXPECT_TRUE(drawsAs(0.5, layer(3)));
    EXPECT_TRUE(drawsAs(0.2, layer(1)));
    EXPECT_TRUE(drawsAs(1.0, layer(6)));
}

TEST_F(Between, ForgetsItsStepsWhenTheFrameWasDrawnAtOnce) {
    keep({{4, 200, 200, 1}});
    keep({{4, 210, 200, 1}});
    EXPECT_EQ(surface_.keptSteps(), 2);
    surface_.drawPattern(*pictures_[0], 0, 0, 16, 16, 5, 5);  // not in a frame: drawn at once
    EXPECT_FALSE(surface_.keepStep());
    EXPECT_EQ(surface_.keptSteps(), 0);
}

}  // namespace
}  // namespace tam
