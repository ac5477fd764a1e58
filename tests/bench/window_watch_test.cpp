// window-watch's first frame of a start, on an X server of its own (run by x_test.sh): a window
// that draws something of its own (a menu bar) and its first frame right after it. The frame is to
// be told by its own box; merged into the bursts the frames are counted by, it was taken for the
// window's own drawing, or for the frame after it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <sstream>
#include <string>

namespace {

// `window-watch frames`, its output read line by line.
class Watcher {
public:
    Watcher() {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            execl(WINDOW_WATCH, "window-watch", "frames", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~Watcher() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    void arm() const { kill(pid_, SIGUSR1); }

    // The next line whose first word is `word`; empty when none comes within ten seconds.
    std::string next(const std::string& word) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            for (std::size_t at; (at = pending_.find('\n')) != std::string::npos;) {
                std::string line = pending_.substr(0, at);
                pending_.erase(0, at + 1);
                if (line.rfind(word + " ", 0) == 0) return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd fd{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) return {};
            char buffer[4096];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) return {};
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

void fill(xcb_connection_t* c, xcb_window_t window, std::uint32_t colour, xcb_rectangle_t box) {
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, &colour);
    xcb_poly_fill_rectangle(c, window, gc, 1, &box);
    xcb_free_gc(c, gc);
}

void sync(xcb_connection_t* c) { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

TEST(WindowWatch, TellsTheFirstFrameOfAStartByItsOwnBoxRightAfterTheWindowsOwnDrawing) {
    Watcher watch;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

    ASSERT_FALSE(watch.next("watching").empty()) << "window-watch did not start";
    watch.arm();
    ASSERT_FALSE(watch.next("armed").empty()) << "window-watch did not arm";

    // No background and no window manager: the map draws nothing, the window's drawings are all.
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t overrideRedirect = 1;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 20, 30, 640, 500, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    xcb_map_window(c, window);
    sync(c);
    fill(c, window, 0xC0C0C0, {0, 0, 640, 20});    // a menu bar
    fill(c, window, 0x2040FF, {0, 20, 640, 480});  // the first frame, at once after it
    sync(c);

    const std::string first = watch.next("first");
    ASSERT_FALSE(first.empty()) << "no first frame reported";
    std::istringstream fields(first);
    std::string word;
    long long time = 0;
    int x = 0, y = 0, w = 0, h = 0;
    fields >> word >> time >> x >> y >> w >> h;
    EXPECT_EQ(x, 20) << first;
    EXPECT_EQ(y, 50) << first;
    EXPECT_EQ(w, 640) << first;
    EXPECT_EQ(h, 480) << first;
    xcb_disconnect(c);
}

}  // namespace
