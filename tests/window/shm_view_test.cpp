// Frames shown from shared memory on a real X server (run by x_test.sh on an Xvfb of its own): each
// put's completion is matched to it by sequence number, and the replies of the connection's later
// requests are not taken for the wrong ones.
#include <QColor>
#include <QGuiApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <span>
#include <xcb/xcb.h>

#include "platform/qt/x11/shm_view.h"

namespace {

struct Connection {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ~Connection() { xcb_disconnect(c); }
    xcb_screen_t* screen() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data; }
    std::uint32_t window(bool mapped) {
        const std::uint32_t id = xcb_generate_id(c);
        const std::uint32_t values[] = {1};  // override-redirect: no window manager to wait for
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen()->root, 0, 0, 640, 480, 0,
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
};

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

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    return RUN_ALL_TESTS();
}
