// What window_cost.sh needs of the X server: the moments things reach the screen, and a player
// that keeps the ball in play.
//   window-watch frames          "watching TIME" once it is, then one line per presented frame: the
//                                wall-clock time in microseconds;
//                                after SIGUSR1, also "first TIME X Y W H" for the next drawing of
//                                640 x 480 or more that shows anything but black (the first frame
//                                of a program started then), with the box it drew, once it has
//                                said "armed TIME"
//   window-watch play WINDOW     steers the paddle under the ball with the arrow keys until killed,
//                                then tells how often it saw the ball
//   window-watch seen WINDOW     exit code 0 when the ball is on the window's client area
// The field is found in the window as the game places it, at any scale and in full screen.
// Frames are counted from the server's DAMAGE extension on the root window, which sees the
// drawing of every window: a frame is a burst of drawing that empties before the next one.
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QImage>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/resources.h"
#include "platform/qt/x11/requests.h"

namespace {

volatile sig_atomic_t stopping = 0;

using namespace tam::x11;

template <typename Request>
unsigned send(xcb_connection_t* c, xcb_extension_t* ext, std::uint8_t opcode, Request& request, bool reply) {
    return tam::x11::send(c, ext, opcode, request, reply ? XCB_REQUEST_CHECKED : 0, reply);
}

long long wallMicros() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The client area's pixels, 32 bits each.
struct Grab {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int px, int py) const {
        return pixels[static_cast<std::size_t>((py - y) * w + (px - x))] & 0xFFFFFF;
    }
};

bool grab(xcb_connection_t* c, xcb_window_t window, int top, Grab& g, int left = 0) {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(g.x + left),
                      static_cast<std::int16_t>(g.y + top), static_cast<std::uint16_t>(g.w),
                      static_cast<std::uint16_t>(g.h), ~0u),
        nullptr);
    if (!reply) return false;
    const auto bytes = static_cast<std::size_t>(xcb_get_image_data_length(reply));
    const bool ok = bytes == static_cast<std::size_t>(g.w * g.h * 4);
    if (ok) {
        g.pixels.resize(bytes / 4);
        std::memcpy(g.pixels.data(), xcb_get_image_data(reply), bytes);
    }
    free(reply);
    return ok;
}

// SIGUSR1 is told to the loop through this pipe: the loop is then asked for the first frame.
int armPipe[2] = {-1, -1};

int frames(xcb_connection_t* c, xcb_screen_t* screen) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &damageExtension);
    if (!ext || !ext->present) {
        std::fprintf(stderr, "window-watch: the X server has no DAMAGE extension\n");
        return 1;
    }
    if (pipe2(armPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "window-watch: no pipe\n");
        return 1;
    }
    DamageQueryVersion version{0, 0, 0, 1, 1};
    free(xcb_wait_for_reply(c, send(c, &damageExtension, kDamageQueryVersion, version, true), nullptr));
    DamageCreate create{0, 0, 0, xcb_generate_id(c), screen->root, kReportNonEmpty, {}};
    send(c, &damageExtension, kDamageCreate, create, false);
    xcb_flush(c);
    const std::uint8_t notify = ext->first_event;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    signal(SIGUSR1, [](int) {
        const char armed = 1;
        [[maybe_unused]] const ssize_t n = write(armPipe[1], &armed, 1);
    });
    std::printf("watching %lld\n", wallMicros());
    // While a start is watched, a second damage reports every drawing's own box: the bursts of the
    // first one merge a drawing made before the last burst was emptied, and the first frame of a
    // program, right after its window's own drawing, was lost that way.
    std::uint32_t raw = 0;
    // A new damage first reports all the window holds already: what was drawn before it was armed
    // comes with an earlier request's number.
    std::uint32_t armedAt = 0;
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {armPipe[0], POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            std::uint32_t damage = 0;
            std::memcpy(&damage, reinterpret_cast<const char*>(event) + 8, sizeof damage);
            if ((event->response_type & 0x7F) == notify && damage == create.damage) {
                std::printf("%lld\n", wallMicros());
                // Emptied, so the next drawing reports again.
                DamageSubtract subtract{0, 0, 0, create.damage, 0, 0};
                send(c, &damageExtension, kDamageSubtract, subtract, false);
            } else if ((event->response_type & 0x7F) == notify && raw != 0 && damage == raw &&
                       event->full_sequence >= armedAt) {
                const long long now = wallMicros();
                // What was drawn, from the event: x, y, width, height at byte 16. A frame fills a
                // client area of 640 x 480 at least; smaller drawings are the window's own (a menu bar).
                std::int16_t area[4];
                std::memcpy(area, reinterpret_cast<const char*>(event) + 16, sizeof area);
                Grab g{area[0], area[1], static_cast<std::uint16_t>(area[2]), static_cast<std::uint16_t>(area[3]), {}};
                if (g.w >= 640 && g.h >= 480 && grab(c, screen->root, 0, g) &&
                    std::any_of(g.pixels.begin(), g.pixels.end(), [](std::uint32_t p) { return (p & 0xFFFFFF) != 0; })) {
                    std::printf("first %lld %d %d %d %d\n", now, g.x, g.y, g.w, g.h);
                    DamageDestroy destroy{0, 0, 0, raw};
                    send(c, &damageExtension, kDamageDestroy, destroy, false);
                    raw = 0;
                }
            } else if (event->response_type == 0) {
                std::fprintf(stderr, "window-watch: X error %d\n", reinterpret_cast<xcb_generic_error_t*>(event)->error_code);
                free(event);
                return 1;
            }
            free(event);
        }
        if (xcb_connection_has_error(c)) return 0;
        xcb_flush(c);
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;  // the signal's byte is in the pipe
            return 1;
        }
        if (fds[1].revents & POLLIN) {
            char drained[16];
            while (read(armPipe[0], drained, sizeof drained) > 0) {
            }
            if (raw == 0) {
                raw = xcb_generate_id(c);
                DamageCreate rects{0, 0, 0, raw, screen->root, kReportRawRectangles, {}};
                send(c, &damageExtension, kDamageCreate, rects, false);
                // Made by the time the server answers: whoever waits for this line misses nothing.
                const xcb_get_input_focus_cookie_t made = xcb_get_input_focus(c);
                armedAt = made.sequence;
                free(xcb_get_input_focus_reply(c, made, nullptr));
            }
            std::printf("armed %lld\n", wallMicros());
        }
    }
}

struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint32_t> rgb;  // 0: left out
};

// The ball: where all its non-black pixels show unchanged.
bool findBall(const Grab& g, const Picture& ball, int& bx, int& by) {
    int fx = -1, fy = 0;
    for (int i = 0; i < ball.w * ball.h && fx < 0; ++i)
        if (ball.rgb[static_cast<std::size_t>(i)]) fx = i % ball.w, fy = i / ball.w;
    if (fx < 0) return false;
    const std::uint32_t first = ball.rgb[static_cast<std::size_t>(fy * ball.w + fx)];
    for (int y = g.y; y + ball.h <= g.y + g.h; ++y)
        for (int x = g.x; x + ball.w <= g.x + g.w; ++x) {
            if (g.at(x + fx, y + fy) != first) continue;
            bool shows = true;
            for (int py = 0; shows && py < ball.h; ++py)
                for (int px = 0; shows && px < ball.w; ++px) {
                    const std::uint32_t p = ball.rgb[static_cast<std::size_t>(py * ball.w + px)];
                    shows = p == 0 || g.at(x + px, y + py) == p;
                }
            if (shows) {
                bx = x, by = y;
                return true;
            }
        }
    return false;
}

xcb_keycode_t keycodeOf(xcb_connection_t* c, std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    xcb_keycode_t found = 0;
    for (int i = 0; i < count * map->keysyms_per_keycode && !found; ++i)
        if (syms[i] == keysym) found = static_cast<xcb_keycode_t>(setup->min_keycode + i / map->keysyms_per_keycode);
    free(map);
    return found;
}

Picture ballPicture() {
    tam::QtResources resources;
    const tam::ByteView bmp = resources.find("spread.bmp");
    QImage image;
    if (!bmp.empty()) image.loadFromData(bmp.data(), static_cast<int>(bmp.size()), "BMP");
    image = image.convertToFormat(QImage::Format_RGB32);
    Picture ball{image.width(), image.height(), {}};
    for (int y = 0; y < ball.h; ++y)
        for (int x = 0; x < ball.w; ++x) ball.rgb.push_back(image.pixel(x, y) & 0xFFFFFF);
    return ball;
}

// Where the game's 640 x 480 field shows in its window, and how many times as large.
struct Field {
    xcb_window_t window = 0;
    int left = 0, top = -1, scale = 1;  // top -1: the window is gone
};

// The field fills the client area as the game places it: the largest whole scale, centred. The
// client area is the window's largest child (the frame's own X window), or else the window below
// its menu bar.
Field fieldOf(xcb_connection_t* c, xcb_window_t window) {
    Field f;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry) return f;
    int w = geometry->width, h = geometry->height;
    free(geometry);
    f.window = window;
    bool inChild = false;
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
            if (g && g->width >= 640 && g->height >= 480 && (!inChild || g->width * g->height > w * h)) {
                f.window = children[i];
                w = g->width;
                h = g->height;
                inChild = true;
            }
            free(g);
        }
        free(tree);
    }
    f.scale = std::max(1, std::min(w / 640, h / 480));
    f.left = (w - 640 * f.scale) / 2;
    f.top = inChild ? (h - 480 * f.scale) / 2 : h - 480 * f.scale;
    return f;
}

// A rectangle of the field in field pixels: at a scale, one pixel of each block of one grab; a
// large one (the whole field, while the ball is not in sight) a row of blocks a request, so that
// the server copies the scale times its pixels, not the square.
bool grab(xcb_connection_t* c, const Field& f, Grab& g) {
    if (f.scale == 1) return grab(c, f.window, f.top, g, f.left);
    const int n = f.scale;
    if (g.w * g.h > 20000) {
        std::vector<xcb_get_image_cookie_t> rows;
        for (int y = 0; y < g.h; ++y)
            rows.push_back(xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, f.window, static_cast<std::int16_t>(f.left + g.x * n),
                                         static_cast<std::int16_t>(f.top + (g.y + y) * n),
                                         static_cast<std::uint16_t>(g.w * n), 1, ~0u));
        g.pixels.resize(static_cast<std::size_t>(g.w * g.h));
        bool ok = true;
        for (int y = 0; y < g.h; ++y) {
            xcb_get_image_reply_t* reply = xcb_get_image_reply(c, rows[static_cast<std::size_t>(y)], nullptr);
            ok = ok && reply && xcb_get_image_data_length(reply) == g.w * n * 4;
            if (ok) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
                for (int x = 0; x < g.w; ++x) g.pixels[static_cast<std::size_t>(y * g.w + x)] = row[x * n];
            }
            free(reply);
        }
        return ok;
    }
    Grab big{g.x * n, g.y * n, g.w * n, g.h * n, {}};
    if (!grab(c, f.window, f.top, big, f.left)) return false;
    g.pixels.resize(static_cast<std::size_t>(g.w * g.h));
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            g.pixels[static_cast<std::size_t>(y * g.w + x)] = big.pixels[static_cast<std::size_t>(y * n * big.w + x * n)];
    return true;
}

int seen(xcb_connection_t* c, xcb_window_t window) {
    const Picture ball = ballPicture();
    const Field at = fieldOf(c, window);
    Grab field{0, 0, 640, 480, {}};
    int bx = 0, by = 0;
    return ball.w > 0 && at.top >= 0 && grab(c, at, field) && findBall(field, ball, bx, by) ? 0 : 1;
}

int play(xcb_connection_t* c, xcb_screen_t* screen, xcb_window_t window) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xtestExtension);
    if (!ext || !ext->present) {
        std::fprintf(stderr, "window-watch: the X server has no XTEST extension\n");
        return 1;
    }
    const Picture ball = ballPicture();
    const Field at = fieldOf(c, window);
    if (ball.w == 0 || at.top < 0) return 1;
    const xcb_keycode_t left = keycodeOf(c, 0xff51), right = keycodeOf(c, 0xff53);
    if (!left || !right) return 1;
    xcb_keycode_t held = 0;
    const auto key = [&](xcb_keycode_t code, bool down) {
        XTestFakeInput input{};
        input.type = down ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        input.detail = code;
        input.root = screen->root;
        send(c, &xtestExtension, kXTestFakeInput, input, false);
    };
    const auto hold = [&](xcb_keycode_t code) {
        if (code == held) return;
        if (held) key(held, false);
        if (code) key(code, true);
        held = code;
        xcb_flush(c);
    };

    signal(SIGTERM, [](int) { stopping = 1; });
    signal(SIGINT, [](int) { stopping = 1; });
    // Around the ball last seen: it moves a few pixels between two looks. What the server copies
    // for a look grows with the square of the scale, so the block is kept small.
    constexpr int kMargin = 16;
    bool tracking = false;
    int bx = 0, by = 0, looks = 0, found = 0;
    Grab row{12, 447, 616, 1, {}};  // through the middle of the paddle
    while (!stopping) {
        Grab field;
        if (tracking)
            field = {std::max(0, bx - kMargin), std::max(0, by - kMargin), 0, 0, {}};
        else
            field = {12, 12, 0, 0, {}};
        field.w = tracking ? std::min(640, bx + ball.w + kMargin) - field.x : 616;
        field.h = tracking ? std::min(480, by + ball.h + kMargin) - field.y : 460;
        if (!grab(c, at, field) || !grab(c, at, row)) break;  // the window is gone
        tracking = findBall(field, ball, bx, by);
        ++looks;
        found += tracking;
        // The paddle: the longest run of lit pixels on its middle row.
        int best = 0, bestStart = 0, run = 0;
        for (int x = row.x; x < row.x + row.w; ++x) {
            run = row.at(x, row.y) ? run + 1 : 0;
            if (run > best) best = run, bestStart = x - run + 1;
        }
        xcb_keycode_t want = 0;
        if (tracking && best >= 40) {
            const int target = bx + ball.w / 2, centre = bestStart + best / 2;
            if (target < centre - 20) want = left;
            if (target > centre + 20) want = right;
        }
        hold(want);
        usleep(15000);
    }
    hold(0);
    std::printf("play: the ball was in sight in %d of %d looks\n", found, looks);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (!((command == "frames" && argc == 2) || ((command == "play" || command == "seen") && argc == 3))) {
        std::fprintf(stderr, "usage: window-watch frames | play WINDOW | seen WINDOW\n");
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "window-watch: cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    const auto window = argc == 3 ? static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0)) : 0;
    const int rc = command == "frames" ? frames(c, it.data) : command == "play" ? play(c, it.data, window) : seen(c, window);
    xcb_disconnect(c);
    return rc;
}
