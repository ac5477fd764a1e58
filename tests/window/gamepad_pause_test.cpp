// A gamepad's Start in the real window host: the Pause command, once per press, from one of SDL's
// virtual gamepads.
#include <QApplication>
#include <QElapsedTimer>
#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/tamberlin/gamepad_pause.h"
#include "platform/posix/file_store.h"
#include "platform/qt/presenter.h"
#include "platform/qt/window.h"
#include "platform/sdl/sdl_joystick.h"
#include "shell/datetime.h"
#include "shell/form.h"
#include "tests/support/fake_platform.h"
#include "tests/window/event_loop.h"

namespace tam {
namespace {

using namespace testing_loop;

// The date stands still at noon, while every read of the tick counter adds 2 ms, so code that
// waits for ticks to pass still gets on.
class StillClock : public Clock {
public:
    double now() const override { return encodeDate(2026, 1, 1) + 0.5; }
    std::uint32_t tickCount() const override { return ms_ += 2; }
    void sleepMs(std::uint32_t ms) override { ms_ += ms; }
    std::uint32_t randomSeed() const override { return 1; }

private:
    mutable std::uint32_t ms_ = 1000;
};

class GamepadPause : public testing::Test {
protected:
    // A skip or a failed assertion returns from here at once, yet TearDown still runs. sdl and pad
    // therefore record how far the setup came, so that TearDown undoes just that much.
    void SetUp() override {
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << SDL_GetError();
        sdl = true;
        // With no other joystick present the virtual pad has device index 0, the index TearDown
        // detaches.
        if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a real joystick is plugged in here";
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        pad = SDL_JoystickOpen(index);
        ASSERT_NE(pad, nullptr);
        joystick.emplace();
        host.attach(form);
        host.setJoystick([this] { return joystick->read(); });
        routeStartToPause(*joystick, host);
        host.show();
        host.window().activateWindow();
        ASSERT_TRUE(runUntil([this] { return host.gameInFront(); })) << "the window never comes to the front";
        // Play is entered by setting the state directly, without FormCreate or a running loop, so
        // a change of Paused in the tests comes from the pad.
        form.S.GameMode = gmJuego;
        form.S.MusicOn = false;
        ASSERT_TRUE(joystick->read().present);
    }
    void TearDown() override {
        // The reader goes first, while the pad and SDL's subsystem still exist; then the pad is
        // closed and detached, and the subsystem is shut down last.
        joystick.reset();
        if (pad) {
            SDL_JoystickClose(pad);
            SDL_JoystickDetachVirtual(0);
        }
        if (sdl) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // One frame's read of the pad, and the events after it.
    void frame() {
        joystick->read();
        QApplication::processEvents();
    }
    void start(bool down) { SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_START, down ? SDL_PRESSED : SDL_RELEASED); }

    bool sdl = false;
    SDL_Joystick* pad = nullptr;
    std::optional<SdlJoystick> joystick;
    QtPresenter display{QtPresenter::Path::raster};
    test::FakeResources resources;
    test::FakeSound sound{false};
    StillClock clock;
    PosixFileStore files;
    // Members are built in the order written and destroyed in reverse. platform takes display,
    // host and the others above it, and form takes platform, so this order has to be kept.
    QtWindowHost host{display};
    Platform platform{display, sound, host.input(), clock, host, resources, files};
    TfrmDirectx form{platform};
};

TEST_F(GamepadPause, StartPausesAndResumesOncePerPressAsTheMenuDoes) {
    QAction* item = host.optionsMenu()->findChild<QAction*>(QStringLiteral("optPausa"));
    ASSERT_NE(item, nullptr);
    start(true);
    // Reading the pad and running the events are kept apart here, where frame() joins them, to
    // show that the read alone does not pause.
    joystick->read();
    EXPECT_FALSE(form.S.Paused) << "carried out within the frame, not after it";
    QApplication::processEvents();
    EXPECT_TRUE(form.S.Paused);
    EXPECT_TRUE(item->isChecked()) << "the menu's mark follows";
    // Five more frames with the button down must not toggle again; a second toggle needs the
    // release below first.
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_TRUE(form.S.Paused) << "held, it is one press";
    start(false);
    frame();
    EXPECT_TRUE(form.S.Paused);
    start(true);
    frame();
    EXPECT_FALSE(form.S.Paused) << "pressed again, the game resumes";
    EXPECT_FALSE(item->isChecked());
}

// The button is read while the game is still in front, and the menu opens before the events of
// that read have run. By the time they do, the game is no longer in front and the press must have
// no effect.
TEST_F(GamepadPause, StartDoesNothingWhileAMenuIsInFront) {
    start(true);
    joystick->read();
    host.optionsMenu()->popup(QPoint(0, 0));
    ASSERT_TRUE(runUntil([this] { return !host.gameInFront(); }));
    QApplication::processEvents();
    EXPECT_FALSE(form.S.Paused);
    host.optionsMenu()->close();
}

}  // namespace
}  // namespace tam
