// The backing store's frames at a scale: each shown from the frame's changed part alone must leave
// the window as the whole frame blown up, and what did not change is not painted again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <random>

#include "platform/qt/backing_store_output.h"
#include "platform/raster/pixels.h"

namespace tam {
namespace {

struct ScaleCase {
    int scale;
    QSize area;  // the widget's, full screen when larger than the frame
};

class BackingStoreScaled : public testing::TestWithParam<ScaleCase> {};

QImage shown(QWidget& widget) {
    QApplication::processEvents();
    return widget.windowHandle()->screen()->grabWindow(widget.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_P(BackingStoreScaled, PartsShownEqualTheWholeFrameBlownUp) {
    const ScaleCase& c = GetParam();
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(0x102030);
    BackingStoreOutput output(frame, c.scale);
    QWidget* widget = output.widget();
    widget->setFixedSize(c.area);
    widget->show();
    ASSERT_TRUE(output.show(frame.rect()));
    const QRect at = frameRect(c.area);
    const int factor = at.width() / 640;
    QImage whole(at.size(), QImage::Format_RGB32);
    std::mt19937 random(static_cast<std::uint32_t>(c.scale + c.area.width()));
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto paint = [&](QRect part, QRgb colour) {
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x) frame.setPixel(x, y, colour);
    };
    for (int n = 0; n < 200; ++n) {
        // Every other frame changes in two parts, told as such, inside their box.
        const auto any = [&] { return QRect(pick(640), pick(480), 1 + pick(120), 1 + pick(90)) & frame.rect(); };
        const QRect parts[] = {any(), any()};
        const bool twoParts = n % 2;
        paint(parts[0], static_cast<QRgb>(random()) | 0xFF000000u);
        if (twoParts) {
            paint(parts[1], static_cast<QRgb>(random()) | 0xFF000000u);
            output.setChangedParts(parts);
        }
        ASSERT_TRUE(output.show(twoParts ? parts[0] | parts[1] : parts[0]));
        if (n % 20 != 19) continue;
        raster::scaleInto(frame, whole, factor);
        const QImage screen = shown(*widget);
        ASSERT_EQ(screen.size(), c.area);
        ASSERT_EQ(screen.copy(at), whole) << "frame " << n;
        if (at.left() > 0) {
            EXPECT_EQ(screen.pixel(at.left() - 1, at.top()), 0xFF000000u) << "the border, black";
        }
    }
    // A change not told is not painted: only the changed part reaches the window.
    const QImage before = shown(*widget);
    paint(QRect(0, 0, 10, 10), 0xFFFFFFFFu);
    paint(QRect(100, 100, 4, 4), 0xFF00FF00u);
    ASSERT_TRUE(output.show(QRect(100, 100, 4, 4)));
    const QImage after = shown(*widget);
    EXPECT_EQ(after.copy(QRect(at.topLeft(), QSize(10, 10) * factor)), before.copy(QRect(at.topLeft(), QSize(10, 10) * factor)));
    EXPECT_EQ(after.pixel(at.left() + 100 * factor, at.top() + 100 * factor), 0xFF00FF00u);
}

INSTANTIATE_TEST_SUITE_P(Scales, BackingStoreScaled,
                         testing::Values(ScaleCase{1, {640, 480}}, ScaleCase{2, {1280, 960}}, ScaleCase{3, {1920, 1440}},
                                         ScaleCase{4, {2560, 1920}}, ScaleCase{1, {3840, 2160}}));

}  // namespace
}  // namespace tam
