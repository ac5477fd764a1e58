// A frame's changed parts narrowed to the pixels that differ from the frame shown: every pixel
// that differs is in a box, each box inside a part, and a screen kept by the boxes alone is the
// frame.
#include <gtest/gtest.h>

#include <QImage>
#include <random>
#include <vector>

#include "platform/raster/shown_frame.h"

namespace tam::raster {
namespace {

QImage frameOf(std::uint32_t pixel) {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(pixel);
    return image;
}


TEST(ShownFrame, UnknownGivesThePartsBackAndKeepsTheFrame) {
    ShownFrame shown;
    QImage frame = frameOf(0xFF000000u);
    const QRect part(10, 10, 50, 20);
    const auto first = shown.narrow(frame, std::span<const QRect>(&part, 1));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], part);
    // The same frame again: nothing differs.
    EXPECT_TRUE(shown.narrow(frame, std::span<const QRect>(&part, 1)).empty());
    shown.forget();
    EXPECT_EQ(shown.narrow(frame, std::span<const QRect>(&part, 1)).size(), 1u);
}

struct NarrowCase {
    const char* name;
    std::vector<QPoint> changed;  // pixels that differ, all inside the part
    QRect part;
    std::vector<QRect> boxes;     // what narrow gives
};

class Narrowed : public testing::TestWithParam<NarrowCase> {};

TEST_P(Narrowed, ToThePixelsThatDiffer) {
    const NarrowCase& c = GetParam();
    ShownFrame shown;
    QImage frame = frameOf(0xFF102030u);
    shown.showWhole(frame);
    for (const QPoint& p : c.changed) frame.setPixel(p, 0xFFFFFFFFu);
    const auto boxes = shown.narrow(frame, std::span<const QRect>(&c.part, 1));
    EXPECT_EQ(std::vector<QRect>(boxes.begin(), boxes.end()), c.boxes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Narrowed,
    testing::Values(
        NarrowCase{"OnePixelOfABigPart", {{300, 200}}, {0, 0, 640, 480}, {{300, 200, 1, 1}}},
        NarrowCase{"ARowEndToEnd", {{0, 5}, {639, 5}}, {0, 0, 640, 10}, {{0, 5, 640, 1}}},
        NarrowCase{"RowsOneUnderAnother", {{20, 3}, {22, 4}, {21, 5}}, {16, 0, 16, 16}, {{20, 3, 3, 3}}},
        NarrowCase{"AnUnchangedRowSplits", {{20, 3}, {20, 5}}, {16, 0, 16, 16}, {{20, 3, 1, 1}, {20, 5, 1, 1}}},
        // Far apart in adjacent rows: one box would be mostly pixels that did not change.
        NarrowCase{"FarApartInAdjacentRows", {{0, 0}, {600, 1}}, {0, 0, 640, 2}, {{0, 0, 1, 1}, {600, 1, 1, 1}}},
        NarrowCase{"NothingDiffers", {}, {0, 0, 640, 480}, {}}),
    [](const testing::TestParamInfo<NarrowCase>& info) { return std::string(info.param.name); });

// Random frames changing in random places, their parts coarser than the change: the screen kept
// from the narrowed boxes alone is each frame, and every box lies inside a part it was asked for.
TEST(ShownFrame, KeepsTheScreenOverManyChangingFrames) {
    std::mt19937 random(7);
    ShownFrame shown;
    QImage frame = frameOf(0xFF000000u), screen = frame.copy();
    shown.showWhole(frame);
    for (int n = 0; n < 300; ++n) {
        std::vector<QRect> parts;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            const QRect part(static_cast<int>(random() % 600), static_cast<int>(random() % 440),
                             1 + static_cast<int>(random() % 40), 1 + static_cast<int>(random() % 40));
            parts.push_back(part);
            // Some of the part's pixels change, some are written with what they held.
            for (int k = 0; k < 12; ++k) {
                const QPoint p(part.x() + static_cast<int>(random() % part.width()),
                               part.y() + static_cast<int>(random() % part.height()));
                frame.setPixel(p, k % 3 ? 0xFF000000u | static_cast<std::uint32_t>(random()) : frame.pixel(p));
            }
        }
        const auto boxes = shown.narrow(frame, parts);
        int area = 0, boxArea = 0;
        for (const QRect& b : boxes) {
            bool inside = false;
            for (const QRect& p : parts) inside = inside || p.contains(b);
            ASSERT_TRUE(inside) << "frame " << n;
            boxArea += b.width() * b.height();
            for (int y = b.top(); y <= b.bottom(); ++y)
                for (int x = b.left(); x <= b.right(); ++x) screen.setPixel(x, y, frame.pixel(x, y));
        }
        for (const QRect& p : parts) area += p.width() * p.height();
        ASSERT_EQ(screen, frame) << "frame " << n;
        EXPECT_LE(boxArea, area) << "frame " << n;
    }
}

}  // namespace
}  // namespace tam::raster
