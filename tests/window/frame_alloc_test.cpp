// A frame that draws what the one before drew allocates nothing: the window's display, its host
// and the game, screen by screen, counted by a malloc of this program's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "assets/resources.h"
#include "platform/qt/presenter.h"
#include "platform/qt/window.h"
#include "shell/form.h"
#include "tests/support/fake_platform.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMBERLIN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TAMBERLIN_ASAN 1
#endif

namespace {
bool counting = false;
long allocations = 0;
}  // namespace

#ifndef TAMBERLIN_ASAN
// Every allocation of the process goes through these (operator new calls malloc); the sanitizers
// bring their own, so there the test does not run.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t n) {
    allocations += counting;
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
    allocations += counting;
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
    allocations += counting;
    return __libc_realloc(p, n);
}
void* memalign(std::size_t alignment, std::size_t n) {
    allocations += counting;
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) { return memalign(alignment, n); }
int posix_memalign(void** p, std::size_t alignment, std::size_t n) {
    *p = memalign(alignment, n);
    return *p ? 0 : 12;  // ENOMEM
}
}
#endif

namespace tam {
namespace {

// The window's display, noting without allocating what a frame draws: its texts where they go,
// and which pictures.
class WatchedDisplay : public QtPresenter {
public:
    WatchedDisplay() : QtPresenter(Path::raster) {}
    void fill(std::uint32_t colorValue) override {
        texts_ = 0;
        pictureCount_ = 0;
        QtPresenter::fill(colorValue);
    }
    void drawPattern(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy) override {
        picture(&surface);
        QtPresenter::drawPattern(surface, sx, sy, w, h, dx, dy);
    }
    void drawWave(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy,
                  const std::vector<int>& shifts) override {
        picture(&surface);
        QtPresenter::drawWave(surface, sx, sy, w, h, dx, dy, shifts);
    }
    void textOut(const TextStyle& style, int x, int y, const std::string& text) override {
        std::uint64_t h = texts_ * 1099511628211u + static_cast<std::uint64_t>(x * 4099 + y);
        for (unsigned char c : text) h = (h ^ c) * 1099511628211u;
        texts_ = h;
        QtPresenter::textOut(style, x, y, text);
    }
    // What the frame drew, to tell it from the one before.
    std::uint64_t drawn() const {
        std::uint64_t pictures = 0;
        for (int i = 0; i < pictureCount_; ++i) pictures += reinterpret_cast<std::uintptr_t>(pictures_[i]);
        return texts_ ^ (pictures * 31);
    }

private:
    void picture(const ImageSurface* surface) {
        for (int i = 0; i < pictureCount_; ++i)
            if (pictures_[i] == surface) return;
        if (pictureCount_ < 32) pictures_[pictureCount_++] = surface;
    }
    std::uint64_t texts_ = 0;
    const ImageSurface* pictures_[32] = {};
    int pictureCount_ = 0;
};

// The window's display and host, the game's pictures; sound closed, time set by hand.
class SteadyFrames : public testing::Test {
protected:
    SteadyFrames() {
        host.attach(form);
        form.FormCreate();
    }

    struct Look {
        std::uint8_t mode;
        int sprites, score, lives, level, bricks;
        std::uint64_t drawn;
        bool operator==(const Look&) const = default;
    };
    Look look() const {
        const GameState& s = form.S;
        return {s.GameMode, form.SpriteEngine.Count(), s.Score, s.Lives, s.Level, s.BricksLeft, display.drawn()};
    }

    // Runs frames a display period apart for that long. A frame is steady when it has the same
    // sprites and figures as the one before and draws the same texts and pictures, past its
    // screen's first second.
    void run(double seconds) {
        const int frames = static_cast<int>(seconds * 60);
        for (int i = 0; i < frames; ++i) {
            const Look before = look();
            clock.advanceMs(16.667);
            counting = true;
            const long was = allocations;
            form.idle();
            const long made = allocations - was;
            counting = false;
            const Look after = look();
            if (after.mode != shownMode) {
                shownMode = after.mode;
                framesOnScreen = 0;
            }
            if (++framesOnScreen > 60 && before == after) {
                Tally& t = tally[screenName()];
                ++t.frames;
                t.allocations += made;
            }
        }
    }
    std::string screenName() const {
        switch (form.S.GameMode) {
            case gmLogo: return form.S.PresentaPhase ? "title, presenta" : "title, name";
            case gmRegistros: return "records";
            case gmDemo: return "demo";
            case gmJuego: return form.S.Paused ? "play, paused" : "play";
            default: return "none";
        }
    }

    struct Tally {
        int frames = 0;
        long allocations = 0;
    };
    std::map<std::string, Tally> tally;
    std::uint8_t shownMode = 255;
    int framesOnScreen = 0;

    WatchedDisplay display;
    QtResources resources;
    test::FakeSound sound{false};
    test::FakeClock clock;
    test::FakeFiles files;
    QtWindowHost host{display};
    Platform platform{display, sound, host.input(), clock, host, resources, files};
    TfrmDirectx form{platform};
};

TEST_F(SteadyFrames, AllocateNothingOnAnyScreen) {
#ifdef TAMBERLIN_ASAN
    GTEST_SKIP() << "the sanitizer's allocator cannot be counted";
#endif
    run(45);  // the title's two phases, the records, the demo's start
    ASSERT_EQ(form.S.GameMode, gmDemo) << "the attract cycle did not reach the demo";
    form.optJuegoNuevoClick();
    run(6);  // a ball dropping, bouncing, lost, the next one: not yet the end of the game
    ASSERT_EQ(form.S.GameMode, gmJuego);
    form.optPausaClick();
    run(3);
    ASSERT_TRUE(form.S.Paused);

    for (const char* screen : {"title, presenta", "title, name", "records", "demo", "play, paused"}) {
        const Tally& t = tally[screen];
        EXPECT_GT(t.frames, 30) << screen << ": too few steady frames to tell";
        EXPECT_EQ(t.allocations, 0) << screen << ": " << t.allocations << " allocations in " << t.frames
                                    << " steady frames";
    }
    // Play, the ball moving: frames in which no brick broke and no paddle exploded.
    EXPECT_GT(tally["play"].frames, 30);
    EXPECT_EQ(tally["play"].allocations, 0) << tally["play"].frames << " steady frames of play";
}

// Smooth motion in play: the frames drawn between the kept steps allocate nothing either.
TEST_F(SteadyFrames, FramesBetweenStepsAllocateNothing) {
#ifdef TAMBERLIN_ASAN
    GTEST_SKIP() << "the sanitizer's allocator cannot be counted";
#endif
    form.optJuegoNuevoClick();
    run(0.5);
    ASSERT_EQ(form.S.GameMode, gmJuego);
    display.holdSteps(true);
    int between = 0;
    long made = 0;
    for (int i = 0; i < 240; ++i) {
        clock.advanceMs(16.667);
        if (i % 2 == 0) {
            form.idle();  // a step, kept
            continue;
        }
        counting = true;
        const long was = allocations;
        display.showBetween(monotonicNs());
        counting = false;
        if (i > 10) made += allocations - was, ++between;
    }
    EXPECT_EQ(display.keptSteps(), 2);
    EXPECT_EQ(made, 0) << made << " allocations in " << between << " frames between steps";
}

}  // namespace
}  // namespace tam
