// A frame's changed parts narrowed to the pixels that differ from the image of blocks an output
// shows: every pixel that differs is in a box, each box inside a part, and a screen kept by the
// boxes alone, blown up, is the frame blown up.
#include <gtest/gtest.h>

#include <QImage>
#include <random>
#include <vector>

#include "platform/raster/narrowing.h"
#include "platform/raster/pixels.h"

namespace tam::raster {
namespace {

QImage frameOf(std::uint32_t pixel) {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(pixel);
    return image;
}

struct NarrowCase {
    const char* name;
    std::vector<QPoint> changed;  // pixels that differ, all inside the part
    QRect part;
    std::vector<QRect> boxes;     // what narrow gives
};

class Narrowed : public testing::TestWithParam<NarrowCase> {};

TEST_P(Narrowed, ToThePixelsThatDifferAtEveryScale) {
    const NarrowCase& c = GetParam();
    for (int factor = 1; factor <= 4; ++factor) {
        QImage frame = frameOf(0xFF102030u);
        QImage shown(640 * factor, 480 * factor, QImage::Format_RGB32);
        scaleInto(frame, shown, factor);
        for (const QPoint& p : c.changed) frame.setPixel(p, 0xFFFFFFFFu);
        Narrowing narrowing;
        const auto boxes = narrowing.narrow(frame, std::span<const QRect>(&c.part, 1), shown, factor);
        EXPECT_EQ(std::vector<QRect>(boxes.begin(), boxes.end()), c.boxes) << "factor " << factor;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Narrowed,
    testing::Values(
        NarrowCase{"OnePixelOfABigPart", {{300, 200}}, {0, 0, 640, 480}, {{300, 200, 1, 1}}},
        NarrowCase{"ARowEndToEnd", {{0, 5}, {639, 5}}, {0, 0, 640, 10}, {{0, 5, 640, 1}}},
        NarrowCase{"AtTheFramesLastPixel", {{639, 479}}, {600, 470, 40, 10}, {{639, 479, 1, 1}}},
        NarrowCase{"RowsOneUnderAnother", {{20, 3}, {22, 4}, {21, 5}}, {16, 0, 16, 16}, {{20, 3, 3, 3}}},
        NarrowCase{"AnUnchangedRowSplits", {{20, 3}, {20, 5}}, {16, 0, 16, 16}, {{20, 3, 1, 1}, {20, 5, 1, 1}}},
        // Far apart in adjacent rows: one box would be mostly pixels that did not change.
        NarrowCase{"FarApartInAdjacentRows", {{0, 0}, {600, 1}}, {0, 0, 640, 2}, {{0, 0, 1, 1}, {600, 1, 1, 1}}},
        NarrowCase{"NothingDiffers", {}, {0, 0, 640, 480}, {}}),
    [](const testing::TestParamInfo<NarrowCase>& info) { return std::string(info.param.name); });

// Random frames changing in random places, their parts coarser than the change and overlapping,
// some pixels written with what they held: the screen kept by blowing up the narrowed boxes alone
// is each frame blown up, and every box lies inside a part it was asked for.
class NarrowedFrames : public testing::TestWithParam<int> {};

TEST_P(NarrowedFrames, KeepTheScreenOverManyChangingFrames) {
    const int factor = GetParam();
    std::mt19937 random(static_cast<unsigned>(7 + factor));
    Narrowing narrowing;
    QImage frame = frameOf(0xFF000000u);
    QImage screen(640 * factor, 480 * factor, QImage::Format_RGB32), whole = screen;
    scaleInto(frame, screen, factor);
    long asked = 0, sent = 0;
    for (int n = 0; n < 300; ++n) {
        std::vector<QRect> parts;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            const QRect part = QRect(static_cast<int>(random() % 620), static_cast<int>(random() % 460),
                                     1 + static_cast<int>(random() % 40), 1 + static_cast<int>(random() % 40)) &
                               frame.rect();
            parts.push_back(part);
            for (int k = 0; k < 12; ++k) {
                const QPoint p(part.x() + static_cast<int>(random() % part.width()),
                               part.y() + static_cast<int>(random() % part.height()));
                frame.setPixel(p, k % 3 ? 0xFF000000u | static_cast<std::uint32_t>(random()) : frame.pixel(p));
            }
        }
        const auto boxes = narrowing.narrow(frame, parts, screen, factor);
        for (const QRect& b : boxes) {
            bool inside = false;
            for (const QRect& p : parts) inside = inside || p.contains(b);
            ASSERT_TRUE(inside) << "frame " << n;
            sent += b.width() * b.height();
            scaleRectInto(frame, b, factor, screen, QPoint());
        }
        for (const QRect& p : parts) asked += p.width() * p.height();
        scaleInto(frame, whole, factor);
        ASSERT_EQ(screen, whole) << "frame " << n;
    }
    EXPECT_LT(sent * 2, asked) << "most of the parts' pixels are not sent";
}

INSTANTIATE_TEST_SUITE_P(Factors, NarrowedFrames, testing::Values(1, 2, 3));

}  // namespace
}  // namespace tam::raster
