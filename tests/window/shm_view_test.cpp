// Frames shown from shared memory on a real X server (run by x_test.sh on an Xvfb of its own): each
// put's completion is matched to it by sequence number, and the replies of the connection's later
// requests are not taken for the wrong ones.
#include <QColor>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>
#include <gtest/gtest.h>
#include <memory>
#include <span>
#include <xcb/xcb.h>

#include "platform/qt/x11/shm_view.h"
#include "platform/raster/pixels.h"
#include "platform/raster/shown_frame.h"

namespace {

struct Connection {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ~Connection() { xcb_disconnect(c); }
    xcb_screen_t* screen() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data; }
    std::uint32_t window(bool mapped, QSize size = QSize(640, 480)) {
        const std::uint32_t id = xcb_generate_id(c);
        const std::uint32_t values[] = {1};  // override-redirect: no window manager to wait for
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen()->root, 0, 0, static_cast<std::uint16_t>(size.width()),
                          static_cast<std::uint16_t>(size.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen()->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
        if (mapped) xcb_map_window(c, id);
        sync();
        return id;
    }
    void sync() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    // The window's pixel as the server holds it, 0x00RRGGBB.
    std::uint32_t pixel(std::uint32_t window, int x, int y) {
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 1, 1, ~0u),
            nullptr);
        if (!image) return 0xDEADBEEF;
        std::uint32_t value = 0;
        if (xcb_get_image_data_length(image) >= 4) value = *reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
        free(image);
        return value & 0xFFFFFF;
    }
    // A rectangle of the window as the server holds it.
    QImage pixels(std::uint32_t window, QRect r) {
        QImage out(r.size(), QImage::Format_RGB32);
        // In bands: a reply has a size limit.
        for (int top = 0; top < r.height(); top += 64) {
            const int rows = std::min(64, r.height() - top);
            xcb_get_image_reply_t* image = xcb_get_image_reply(
                c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(r.x()),
                                 static_cast<std::int16_t>(r.y() + top), static_cast<std::uint16_t>(r.width()),
                                 static_cast<std::uint16_t>(rows), ~0u),
                nullptr);
            if (!image) return QImage();
            const auto* data = xcb_get_image_data(image);
            for (int y = 0; y < rows; ++y)
                std::memcpy(out.scanLine(top + y), data + static_cast<std::size_t>(y) * r.width() * 4,
                            static_cast<std::size_t>(r.width()) * 4);
            free(image);
        }
        return out;
    }
};

bool sameRgb(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const std::uint32_t*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const std::uint32_t*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if ((p[x] ^ q[x]) & 0xFFFFFF) return false;
    }
    return true;
}

TEST(ShmView, FramesReachTheWindowAndLeaveTheCountOfRequestsRight) {
    std::unique_ptr<tam::ShmView> view = tam::ShmView::open();
    ASSERT_TRUE(view) << "the X server does not take shared-memory images of 32-bit pixels";
    Connection x;
    ASSERT_FALSE(xcb_connection_has_error(x.c));
    const std::uint32_t shown = x.window(true);
    // Asked of the server only after the frames: a reply taken for another request leaves it unfit.
    const std::uint32_t asked = x.window(false);

    const QRgb colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA};
    for (const QRgb colour : colours) {
        view->settle();
        view->image(0).fill(QColor::fromRgb(colour));
        view->image(0).setPixel(639, 479, 0xFF000000u | (colour ^ 0xFFFFFF));
        view->show(shown, 0, QPoint(0, 0));
    }
    view->settle();
    EXPECT_EQ(x.pixel(shown, 0, 0), 0xFEDCBAu);
    EXPECT_EQ(x.pixel(shown, 639, 479), 0xFEDCBAu ^ 0xFFFFFFu);

    EXPECT_TRUE(view->fits(asked));
    // And the frames go on after a request of xcb's own.
    view->image(0).fill(Qt::white);
    view->show(shown, 0, QPoint(0, 0));
    view->settle();
    EXPECT_EQ(x.pixel(shown, 320, 240), 0xFFFFFFu);
}

// A frame sent as its changed parts (one put clipped to them, or one of a rectangle) changes the
// window there and nowhere else, at the point given; a later whole put is not clipped.
TEST(ShmView, PartsReachTheWindowAndNothingElse) {
    std::unique_ptr<tam::ShmView> view = tam::ShmView::open();
    ASSERT_TRUE(view);
    Connection x;
    const std::uint32_t shown = x.window(true);
    const QPoint at(7, 5);
    view->image(0).fill(QColor::fromRgb(0x101010));
    view->show(shown, 0, at);
    view->settle();
    view->image(0).fill(QColor::fromRgb(0xA0B0C0));
    const QRect parts[] = {{10, 10, 5, 3}, {300, 200, 20, 1}, {600, 470, 40, 10}};
    view->show(shown, 0, at, std::span<const QRect>(parts));
    view->settle();
    EXPECT_EQ(x.pixel(shown, at.x() + 10, at.y() + 10), 0xA0B0C0u);
    EXPECT_EQ(x.pixel(shown, at.x() + 14, at.y() + 12), 0xA0B0C0u);
    EXPECT_EQ(x.pixel(shown, at.x() + 15, at.y() + 12), 0x101010u) << "right of the first part";
    EXPECT_EQ(x.pixel(shown, at.x() + 319, at.y() + 200), 0xA0B0C0u);
    EXPECT_EQ(x.pixel(shown, at.x() + 310, at.y() + 201), 0x101010u) << "under the second";
    EXPECT_EQ(x.pixel(shown, at.x() + 100, at.y() + 100), 0x101010u) << "inside the parts' box, in none";
    EXPECT_EQ(x.pixel(shown, at.x() + 620, at.y() + 474), 0xA0B0C0u) << "cut at the window's edge";
    view->show(shown, 0, at, QRect(100, 100, 2, 2));
    view->settle();
    EXPECT_EQ(x.pixel(shown, at.x() + 101, at.y() + 101), 0xA0B0C0u);
    EXPECT_EQ(x.pixel(shown, at.x() + 102, at.y() + 101), 0x101010u);
    view->show(shown, 0, at);
    view->settle();
    EXPECT_EQ(x.pixel(shown, at.x() + 200, at.y() + 300), 0xA0B0C0u) << "the whole image, unclipped";
}

// Frames scaled by the server from their changed parts alone (narrowed to what differs, as the
// window's output sends them) over hundreds of frames: the window holds each frame blown up, each
// pixel a block, at the point given, and nothing around it is touched.
class ScaledByTheServer : public testing::TestWithParam<int> {};

TEST_P(ScaledByTheServer, EqualTheWholeFrameBlownUp) {
    const int factor = GetParam();
    std::unique_ptr<tam::ShmView> view = tam::ShmView::open();
    ASSERT_TRUE(view);
    if (!view->scalesItself()) GTEST_SKIP() << "the X server has no RENDER";
    Connection x;
    const QPoint at(3, 2);
    const QSize area(640 * factor + 6, 480 * factor + 4);
    const std::uint32_t shown = x.window(true, area);
    const std::uint32_t around = 0x00FF00FF;
    {
        const std::uint32_t gc = xcb_generate_id(x.c);
        xcb_create_gc(x.c, gc, shown, XCB_GC_FOREGROUND, &around);
        const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(area.width()), static_cast<std::uint16_t>(area.height())};
        xcb_poly_fill_rectangle(x.c, shown, gc, 1, &all);
        xcb_free_gc(x.c, gc);
        x.sync();
    }
    QImage& frame = view->image(0);
    std::mt19937 random(static_cast<unsigned>(factor));
    for (int y = 0; y < 480; ++y)
        for (int px = 0; px < 640; ++px) frame.setPixel(px, y, 0xFF000000u | static_cast<std::uint32_t>(random()));
    tam::raster::ShownFrame narrowed;
    narrowed.showWhole(frame);
    view->showScaled(shown, at, factor, {});
    QImage whole(640 * factor, 480 * factor, QImage::Format_RGB32);
    for (int n = 1; n <= 200; ++n) {
        view->settle();
        std::vector<QRect> parts;
        for (int i = 0; i < 1 + static_cast<int>(random() % 30); ++i) {
            const QRect part(static_cast<int>(random() % 640), static_cast<int>(random() % 480),
                             1 + static_cast<int>(random() % 50), 1 + static_cast<int>(random() % 30));
            parts.push_back(part & frame.rect());
            for (int k = 0; k < 20; ++k)
                frame.setPixel(part.x() + static_cast<int>(random() % parts.back().width()),
                               part.y() + static_cast<int>(random() % parts.back().height()),
                               0xFF000000u | static_cast<std::uint32_t>(random()));
        }
        const auto boxes = narrowed.narrow(frame, parts);
        if (!boxes.empty()) view->showScaled(shown, at, factor, boxes);
        if (n % 50) continue;
        view->settle();
        tam::raster::scaleInto(frame, whole, factor);
        ASSERT_TRUE(sameRgb(x.pixels(shown, QRect(at, whole.size())), whole)) << "frame " << n;
    }
    EXPECT_EQ(x.pixel(shown, at.x() - 1, at.y()), around & 0xFFFFFF);
    EXPECT_EQ(x.pixel(shown, at.x(), at.y() - 1), around & 0xFFFFFF);
    EXPECT_EQ(x.pixel(shown, area.width() - 1, area.height() - 1), around & 0xFFFFFF);
    // An expose: the server's copy again, nothing sent.
    const xcb_rectangle_t hole{static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()), 100, 100};
    const std::uint32_t gc = xcb_generate_id(x.c);
    xcb_create_gc(x.c, gc, shown, XCB_GC_FOREGROUND, &around);
    xcb_poly_fill_rectangle(x.c, shown, gc, 1, &hole);
    xcb_free_gc(x.c, gc);
    x.sync();
    view->showScaled(shown, at, factor, {}, false);
    x.sync();
    EXPECT_TRUE(sameRgb(x.pixels(shown, QRect(at, whole.size())), whole));
}

INSTANTIATE_TEST_SUITE_P(Factors, ScaledByTheServer, testing::Values(2, 3, 4));

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    return RUN_ALL_TESTS();
}
