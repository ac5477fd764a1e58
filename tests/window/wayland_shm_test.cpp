// The Wayland output's update of a buffer: a part of the frame, scaled into its place.
#include <gtest/gtest.h>

#include <QImage>
#include <random>

#include "platform/raster/pixels.h"

namespace tam::wayland {
namespace {

// Each frame changes a few rectangles; the buffer gets only those, scaled; it must equal the whole
// frame scaled, placed where the frame is (the rest of the buffer untouched).
TEST(WaylandBuffer, APartScaledIntoItsPlaceEqualsTheWholeFrameScaled) {
    std::mt19937 random(7);
    for (int scale = 1; scale <= 4; ++scale) {
        const QPoint at(scale * 10 + 3, scale * 5);
        QImage frame(640, 480, QImage::Format_RGB32);
        frame.fill(0x102030);
        QImage buffer(640 * scale + 2 * at.x(), 480 * scale + 2 * at.y(), QImage::Format_RGB32);
        buffer.fill(0xabcdef);
        raster::scaleRectInto(frame, frame.rect(), scale, buffer, at);
        for (int n = 0; n < 40; ++n) {
            const int x = static_cast<int>(random() % 640), y = static_cast<int>(random() % 480);
            const QRect part = QRect(x, y, 1 + static_cast<int>(random() % 200), 1 + static_cast<int>(random() % 150)) &
                               frame.rect();
            for (int py = part.top(); py <= part.bottom(); ++py)
                for (int px = part.left(); px <= part.right(); ++px)
                    frame.setPixel(px, py, static_cast<QRgb>(random()) | 0xff000000u);
            raster::scaleRectInto(frame, part, scale, buffer, at);
        }
        QImage whole(640 * scale, 480 * scale, QImage::Format_RGB32);
        raster::scaleInto(frame, whole, scale);
        EXPECT_EQ(buffer.copy(QRect(at, whole.size())), whole) << "scale " << scale;
        EXPECT_EQ(buffer.pixel(0, 0), 0xffabcdefu) << "outside the frame, scale " << scale;
        EXPECT_EQ(buffer.pixel(buffer.width() - 1, buffer.height() - 1), 0xffabcdefu) << "scale " << scale;
    }
}

}  // namespace
}  // namespace tam::wayland
