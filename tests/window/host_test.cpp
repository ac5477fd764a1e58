// The window host on Qt's offscreen platform (no X server needed): key codes, and the window, menu,
// keys, boxes and frame loop.
#include <QAction>
#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/file_store.h"
#include "platform/qt/backing_store_output.h"
#include "platform/qt/keyboard.h"
#include "platform/qt/pacing.h"
#include "platform/qt/presenter.h"
#include "platform/qt/system_clock.h"
#include "platform/qt/window.h"
#include "shell/datetime.h"
#include "shell/form.h"
#include "tests/support/fake_platform.h"
#include "tests/window/case_name.h"
#include "tests/window/event_loop.h"

namespace tam {
namespace {

using namespace testing_loop;

// ---- Virtual-key codes -------------------------------------------------------------------------

struct KeyCase {
    const char* what;
    int qtKey;
    // These are X11's keycode and keysym. The keycode names the physical key, so keypad 8 is 80 in
    // both its rows, while its keysym changes with NumLock from 0xff97 to 0xffb8.
    std::uint32_t scanCode, keysym;
    std::uint16_t vk;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's description; without it
// a failure would show the struct's raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

class KeyMapping : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyMapping, GivesTheVirtualKeyOfThePhysicalKey) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(virtualKeyOf({c.qtKey, c.scanCode, c.keysym}), c.vk) << c.what;
}

// Two rows show which source wins for letters. With keycode 29 and keysym 'z' the result is 'Z',
// so a Latin keysym beats the position. On the Cyrillic layout neither the Qt key nor the keysym
// is Latin, so keycode 52 decides and again gives 'Z'. With nothing known the code is 0.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyMapping,
    testing::Values(
        // The keypad gives its digit codes whatever NumLock says.
        KeyCase{"keypad 8, NumLock off", Qt::Key_Up, 80, 0xff97, 0x68},
        KeyCase{"keypad 8, NumLock on", Qt::Key_8, 80, 0xffb8, 0x68},
        KeyCase{"keypad 4, NumLock off", Qt::Key_Left, 83, 0xff96, 0x64},
        KeyCase{"keypad 6, NumLock off", Qt::Key_Right, 85, 0xff98, 0x66},
        KeyCase{"keypad 2, NumLock off", Qt::Key_Down, 88, 0xff99, 0x62},
        KeyCase{"keypad 2 by keycode alone", Qt::Key_unknown, 88, 0, 0x62},
        KeyCase{"keypad Enter", Qt::Key_Enter, 104, 0xff8d, 0x0D},
        // The cursor block stays the arrows.
        KeyCase{"Up arrow", Qt::Key_Up, 111, 0xff52, 0x26},
        KeyCase{"Left arrow", Qt::Key_Left, 113, 0xff51, 0x25},
        KeyCase{"Right arrow", Qt::Key_Right, 114, 0xff53, 0x27},
        KeyCase{"Down arrow", Qt::Key_Down, 116, 0xff54, 0x28},
        // Letters are their capitals whatever Shift and Ctrl do.
        KeyCase{"a", Qt::Key_A, 38, 'a', 'A'}, KeyCase{"Shift+a", Qt::Key_A, 38, 'A', 'A'},
        KeyCase{"Ctrl+S", Qt::Key_S, 39, 's', 'S'},
        KeyCase{"z on a layout that moves it", Qt::Key_Z, 29, 'z', 'Z'},
        KeyCase{"Z position on a Cyrillic layout", 0x044f, 52, 0x6d1, 'Z'},
        // The digit row is its digits even when Shift makes it punctuation.
        KeyCase{"1", Qt::Key_1, 10, '1', '1'}, KeyCase{"Shift+1", Qt::Key_Exclam, 10, '!', '1'},
        KeyCase{"Escape", Qt::Key_Escape, 9, 0xff1b, 27}, KeyCase{"F1", Qt::Key_F1, 67, 0xffbe, 0x70},
        KeyCase{"F2", Qt::Key_F2, 68, 0xffbf, 0x71}, KeyCase{"F4", Qt::Key_F4, 70, 0xffc1, 0x73},
        KeyCase{"Space", Qt::Key_Space, 65, ' ', 0x20}, KeyCase{"Return", Qt::Key_Return, 36, 0xff0d, 0x0D},
        KeyCase{"Control", Qt::Key_Control, 37, 0xffe3, 0x11},
        KeyCase{"semicolon", Qt::Key_Semicolon, 47, ';', 0xBA},
        KeyCase{"nothing known", Qt::Key_unknown, 0, 0, 0}),
    nameOf<KeyCase>);

// ---- The window host on the offscreen platform ---------------------------------------------------

// Every read of the tick counter moves it on, so that every idle call of the loop ticks.
class RunningClock : public Clock {
public:
    // The date moves only with the tick counter: noon plus ms_ as a fraction of a day. Reading it
    // does not advance it, unlike tickCount.
    double now() const override { return encodeDate(2026, 1, 1) + 0.5 + ms_ / kMsPerDay; }
    std::uint32_t tickCount() const override { return ms_ += 2; }
    // Does not wait; the time slept is added to the counter, so code that sleeps until a tick is
    // due finds it due at once.
    void sleepMs(std::uint32_t ms) override { ms_ += ms; }
    std::uint32_t randomSeed() const override { return 1; }

private:
    mutable std::uint32_t ms_ = 1000;
};

// Counts the frames shown. The tests below compare two readings of presents to tell a running
// frame loop from a stopped one.
class CountingPresenter : public QtPresenter {
public:
    CountingPresenter() : QtPresenter(Path::raster) {}
    void present() override {
        ++presents;
        QtPresenter::present();
    }
    int presents = 0;
};

class Host : public testing::Test {
protected:
    // Joins form and host but neither shows the window nor calls FormCreate. Tests of menus and
    // keys can work on this bare state; those that need a visible, active window or a running loop
    // call start() first.
    Host() {
        host.attach(form);
        host.setFocusListener([this](bool focused) { focusEvents.push_back(focused); });
    }

    // The window is activated before FormCreate, so the form starts with the game in front where
    // the platform allows it. The result of the wait is not checked here; tests that depend on
    // being in front assert it themselves.
    void start() {
        host.show();
        host.window().activateWindow();
        runUntil([this] { return host.window().isActiveWindow(); }, 2000);
        form.FormCreate();
        host.updateDriver();
    }

    // Looks the item up by object name, since captions carry mnemonics and key hints. Gives null
    // for an unknown name.
    QAction* action(const char* name) const {
        for (QAction* a : host.optionsMenu()->actions())
            if (a->objectName() == QLatin1String(name)) return a;
        return nullptr;
    }

    // Delivers the event straight to the game window, past any focus widget or open menu, and
    // returns after the handlers have run, so a test can check the effect on its next line.
    // press() below goes by focus instead.
    void key(int qtKey, Qt::KeyboardModifiers mods, std::uint32_t scan, std::uint32_t sym,
             bool repeat = false, QEvent::Type type = QEvent::KeyPress) {
        QKeyEvent event(type, qtKey, mods, scan, sym, 0, QString(), repeat);
        QApplication::sendEvent(&host.window(), &event);
    }

    CountingPresenter display;
    test::FakeResources resources;  // no pictures, no recordings
    test::FakeSound sound{false};
    RunningClock clock;
    PosixFileStore files;
    QtWindowHost host{display};
    Platform platform{display, sound, host.input(), clock, host, resources, files};
    TfrmDirectx form{platform};
    std::vector<bool> focusEvents;
};

TEST_F(Host, TheMenuHasTheSevenItemsInOrderWithoutShortcuts) {
    EXPECT_EQ(host.optionsMenu()->title(), QStringLiteral("&Options"));
    const QList<QAction*> actions = host.optionsMenu()->actions();
    ASSERT_EQ(actions.size(), 7);
    struct Row {
        const char* caption;
        bool separator, checkable, checked;
    };
    // Sound is the one item that starts out checked. The sixth row is the separator, of which
    // nothing but its being one is compared.
    const Row rows[] = {
        {"New &Game (CTRL+J)", false, false, false}, {"&About (F1)", false, false, false},
        {"&Pause (CTRL+P)", false, true, false},     {"With &Sound (CTRL+S)", false, true, true},
        {"Show &FPS (CTRL+F)", false, true, false},  {"", true, false, false},
        {"&Exit (ESC)", false, false, false}};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i]->isSeparator(), rows[i].separator);
        if (rows[i].separator) continue;
        EXPECT_EQ(actions[i]->text(), QString::fromLatin1(rows[i].caption));
        EXPECT_EQ(actions[i]->isCheckable(), rows[i].checkable);
        EXPECT_EQ(actions[i]->isChecked(), rows[i].checked);
        // The key names in the captions are plain text. The commands run from the window's key
        // events, as HostKeys shows, so no action may claim the same keys as a shortcut.
        EXPECT_TRUE(actions[i]->shortcut().isEmpty());
    }
}

TEST_F(Host, TheWindowHasItsCaptionAndAFixedClientAreaBelowTheMenu) {
    host.show();
    GameWindow& w = host.window();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tamberlin 1.0"));
    ASSERT_NE(w.centralWidget(), nullptr);
    EXPECT_EQ(w.centralWidget()->size(), QSize(640, 480));
    // The play area starts right where the menu bar ends. The bar's height depends on style and
    // font, so it is asked for here and added to 480 below rather than written as a number.
    EXPECT_EQ(w.centralWidget()->mapTo(&w, QPoint(0, 0)), QPoint(0, w.menuBar()->height()));
    EXPECT_EQ(w.size(), QSize(640, 480 + w.menuBar()->height()));
    EXPECT_EQ(w.minimumSize(), QSize(640, 480 + w.menuBar()->height()));  // resizable from the field up
    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_TRUE(w.windowIcon().availableSizes().contains(QSize(32, 32)));
}

TEST_F(Host, ThePointerIsHiddenOverTheClientAreaOnly) {
    start();
    EXPECT_EQ(host.window().centralWidget()->cursor().shape(), Qt::BlankCursor);
    EXPECT_NE(host.window().menuBar()->cursor().shape(), Qt::BlankCursor);
}

// Qt flips a checkable action by itself when it is triggered, and the form's handler flips its own
// mark too. The form's value has to win, or the two could drift apart after a click; triggering
// twice checks both directions.
TEST_F(Host, CheckMarksFollowTheFormWhateverTheClickToggled) {
    struct Case {
        const char* name;
        std::function<bool()> mark;
    };
    const Case cases[] = {{"optPausa", [this] { return form.optPausa.Checked(); }},
                          {"optSonido", [this] { return form.optSonido.Checked(); }},
                          {"optFPS", [this] { return form.optFPS.Checked(); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QAction* a = action(c.name);
        ASSERT_NE(a, nullptr);
        const bool before = c.mark();
        a->trigger();
        EXPECT_EQ(c.mark(), !before);
        EXPECT_EQ(a->isChecked(), c.mark());
        a->trigger();
        EXPECT_EQ(c.mark(), before);
        EXPECT_EQ(a->isChecked(), c.mark());
    }
    // A mark the form sets by itself shows too.
    form.optPausa.SetChecked(true);
    EXPECT_TRUE(action("optPausa")->isChecked());
}

TEST_F(Host, NewGameFromTheMenuStartsPlayOnTheNextTick) {
    // Cleared first, so that a true value afterwards can come only from the click. The mode
    // changes within the click, while the pending flag is left standing, as no loop runs here to
    // take it up.
    form.S.JuegoPending = false;
    action("optJuegoNuevo")->trigger();
    EXPECT_EQ(form.S.GameMode, gmJuego);
    EXPECT_TRUE(form.S.JuegoPending);
}

// Checks the whole way out: the form is closed, the window hidden, the game timer off and the
// host's loop no longer ticking.
TEST_F(Host, ExitFromTheMenuClosesTheWindowThroughFormClose) {
    start();
    action("Salir1")->trigger();
    EXPECT_TRUE(form.closed());
    EXPECT_FALSE(host.window().isVisible());
    EXPECT_FALSE(form.DXTimer.Enabled());
    EXPECT_FALSE(host.ticking());
}

struct CommandKey {
    const char* what;
    int qtKey;
    Qt::KeyboardModifiers mods;
    std::uint32_t scan, sym;
    // Which command the key is expected to run; all four false means the key does nothing.
    bool pause, sound, fps, newGame;
};

void PrintTo(const CommandKey& c, std::ostream* os) { *os << c.what; }

// Host is already a testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class HostKeys : public Host, public testing::WithParamInterface<CommandKey> {};

TEST_P(HostKeys, RunTheirCommandWhenCtrlIsHeld) {
    const CommandKey& c = GetParam();
    const bool pause = form.optPausa.Checked(), sound = form.optSonido.Checked(), fps = form.optFPS.Checked();
    form.S.JuegoPending = false;
    key(c.qtKey, c.mods, c.scan, c.sym);
    // The != works as an exclusive or: the mark is expected to flip exactly when the case names
    // its command. Sound starts as true, so Ctrl+S (sound true) expects false and Ctrl+P (sound
    // false) expects it still true.
    EXPECT_EQ(form.optPausa.Checked(), pause != c.pause) << c.what;
    EXPECT_EQ(form.optSonido.Checked(), sound != c.sound) << c.what;
    EXPECT_EQ(form.optFPS.Checked(), fps != c.fps) << c.what;
    EXPECT_EQ(form.S.JuegoPending, c.newGame) << c.what;
    EXPECT_EQ(action("optSonido")->isChecked(), form.optSonido.Checked());
}

// Ctrl alone decides: Shift or Alt held along with it changes nothing, and the same letters
// without Ctrl run no command.
INSTANTIATE_TEST_SUITE_P(
    Commands, HostKeys,
    testing::Values(CommandKey{"Ctrl+P", Qt::Key_P, Qt::ControlModifier, 33, 'p', true, false, false, false},
                    CommandKey{"Ctrl+S", Qt::Key_S, Qt::ControlModifier, 39, 's', false, true, false, false},
                    CommandKey{"Ctrl+Shift+S", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, 39, 'S',
                               false, true, false, false},
                    CommandKey{"Ctrl+Alt+F", Qt::Key_F, Qt::ControlModifier | Qt::AltModifier, 41, 'f', false,
                               false, true, false},
                    CommandKey{"Ctrl+J", Qt::Key_J, Qt::ControlModifier, 44, 'j', false, false, false, true},
                    CommandKey{"S alone", Qt::Key_S, Qt::NoModifier, 39, 's', false, false, false, false},
                    CommandKey{"Alt+S", Qt::Key_S, Qt::AltModifier, 39, 's', false, false, false, false},
                    CommandKey{"Shift+P", Qt::Key_P, Qt::ShiftModifier, 33, 'P', false, false, false, false}),
    nameOf<CommandKey>);

TEST_F(Host, AnAutoRepeatedKeyRunsItsCommandAgain) {
    const bool before = form.optPausa.Checked();
    key(Qt::Key_P, Qt::ControlModifier, 33, 'p');
    key(Qt::Key_P, Qt::ControlModifier, 33, 'p', true);
    key(Qt::Key_P, Qt::ControlModifier, 33, 'p', true);
    EXPECT_EQ(form.optPausa.Checked(), !before);
}

TEST_F(Host, EscapeClosesWhateverTheModifiers) {
    start();
    key(Qt::Key_Escape, Qt::ShiftModifier | Qt::ControlModifier, 9, 0xff1b);
    EXPECT_TRUE(form.closed());
    EXPECT_FALSE(host.window().isVisible());
}

TEST_F(Host, AltF4ClosesLikeTheCloseBox) {
    start();
    key(Qt::Key_F4, Qt::AltModifier, 70, 0xffc1);
    EXPECT_TRUE(form.closed());
}

TEST_F(Host, TheCloseBoxTakesTheSamePath) {
    start();
    // close() returns true when the window accepted the closing, so the form must not refuse it.
    EXPECT_TRUE(host.window().close());
    EXPECT_TRUE(form.closed());
    EXPECT_FALSE(form.DXDraw.Initialized());
}

TEST_F(Host, F1ShowsTheAboutBoxWithoutIconAndWithOneButton) {
    QString title, text;
    bool noIcon = false;
    int buttons = 0;
    // The inspector has to be set before the key is sent: the box runs its own event loop inside
    // key(), which returns only once the box is closed. The locals filled here are therefore ready
    // for the checks after it.
    whenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A failed ASSERT leaves just this lambda, not the test. whenModalOpens then closes the
        // box, so the test cannot hang in it.
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        noIcon = box->icon() == QMessageBox::NoIcon;
        buttons = static_cast<int>(box->buttons().size());
    });
    // Ctrl is held on purpose: F1 opens the box with a modifier down as well.
    key(Qt::Key_F1, Qt::ControlModifier, 67, 0xffbe);
    EXPECT_EQ(title, QStringLiteral("About..."));
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 4) << text.toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Done for Directx 7.0 or superior"));
    EXPECT_TRUE(noIcon);
    EXPECT_EQ(buttons, 1);
}

TEST_F(Host, HeldKeysFollowTheirPhysicalKeysAndIgnoreRepeatReleases) {
    start();
    ASSERT_TRUE(host.input().foreground()) << "the offscreen window did not become active";
    key(Qt::Key_Left, Qt::NoModifier, 113, 0xff51);
    EXPECT_TRUE(host.input().keyDown(0x25));
    // Under X11 a held key can arrive as repeated release and press pairs, which Qt marks as
    // auto-repeat. If such a release counted, the paddle's key would drop out while it is still
    // held.
    key(Qt::Key_Left, Qt::NoModifier, 113, 0xff51, true, QEvent::KeyRelease);
    EXPECT_TRUE(host.input().keyDown(0x25)) << "an auto-repeat release let go of the key";
    key(Qt::Key_Left, Qt::NoModifier, 113, 0xff51, false, QEvent::KeyRelease);
    EXPECT_FALSE(host.input().keyDown(0x25));

    // Keypad 8 pressed with NumLock off and released with it on is one key.
    key(Qt::Key_Up, Qt::KeypadModifier, 80, 0xff97);
    // The Qt key is Key_Up, the same as for the arrow, but keycode 80 makes it the keypad's 0x68,
    // so the arrow's 0x26 must stay up.
    EXPECT_TRUE(host.input().keyDown(0x68));
    EXPECT_FALSE(host.input().keyDown(0x26));
    // The release carries another Qt key and keysym than the press did. Both map to 0x68, which is
    // what lets the release find the key that was pressed.
    key(Qt::Key_8, Qt::KeypadModifier, 80, 0xffb8, false, QEvent::KeyRelease);
    EXPECT_FALSE(host.input().keyDown(0x68));
}

TEST_F(Host, LosingActivationForgetsHeldKeys) {
    start();
    key(Qt::Key_Z, Qt::NoModifier, 52, 'z');
    ASSERT_TRUE(host.input().keyDown('Z'));
    // The signal is emitted by hand, as the offscreen platform has no other program to switch to.
    // A key let go while another program is in front sends its release there, so held keys are
    // dropped here and stay dropped on return.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(host.input().keyDown('Z'));
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(host.input().keyDown('Z'));
}

TEST_F(Host, LosingActivationRunsMiExitOnceAndRegainingDoesNothingMore) {
    // Brings the host to a known inactive state; the mark and the list of events this may have
    // changed are reset right after.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);  // whatever the state was before
    form.optPausa.SetChecked(false);
    focusEvents.clear();
    // On the title screen: only the pause mark flips.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(form.optPausa.Checked());
    EXPECT_FALSE(form.S.Paused);
    // A second Inactive in a row must be ignored: the handler flips the mark, so running it again
    // would undo the pause mark.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);  // no change of state
    EXPECT_TRUE(form.optPausa.Checked());
    // During play it pauses, and coming back leaves it paused.
    form.S.GameMode = gmJuego;
    form.optPausa.SetChecked(false);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(form.S.Paused);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(form.S.Paused);
    // Six signals were sent since the list was cleared, but the repeated Inactive adds nothing,
    // which leaves five entries.
    EXPECT_EQ(focusEvents, (std::vector<bool>{true, false, true, false, true}));
}

TEST_F(Host, NoTickRunsWhileTheAboutBoxIsOpen) {
    start();
    ASSERT_TRUE(runUntil([this] { return display.presents > 3; })) << "the frame loop does not run";
    // The -1 stays if the box never opens, and the check below that whenOpened is at least 0 then
    // fails.
    int whenOpened = -1, whenClosing = -1;
    bool tickingInside = true;
    whenModalOpens([&](QWidget*) {
        whenOpened = display.presents;
        // Events are processed for 150 ms while the box is up. A loop that was still running would
        // present frames in that time.
        runFor(150);
        whenClosing = display.presents;
        tickingInside = host.ticking();
    });
    key(Qt::Key_F1, Qt::NoModifier, 67, 0xffbe);
    EXPECT_GE(whenOpened, 0);
    EXPECT_EQ(whenClosing, whenOpened);
    EXPECT_FALSE(tickingInside);
    const int after = display.presents;
    EXPECT_TRUE(runUntil([&] { return display.presents > after; })) << "the game did not resume";
}

TEST_F(Host, NoTickRunsWhileTheMenuIsOpen) {
    start();
    ASSERT_TRUE(runUntil([this] { return display.presents > 3; }));
    // popup() returns at once, unlike exec(), so the test itself runs the event loop while the
    // menu is open.
    host.optionsMenu()->popup(host.window().mapToGlobal(QPoint(0, 20)));
    ASSERT_TRUE(runUntil([this] { return host.optionsMenu()->isVisible(); }));
    const int opened = display.presents;
    runFor(150);
    EXPECT_EQ(display.presents, opened);
    EXPECT_FALSE(host.ticking());
    host.optionsMenu()->hide();
    EXPECT_TRUE(runUntil([&] { return display.presents > opened; })) << "the game did not resume";
}

TEST_F(Host, NoTickRunsWhileTheMenuBarHoldsTheKeyboard) {
    start();
    ASSERT_TRUE(runUntil([this] { return display.presents > 3; }));
    // Focus on the bar is enough to hold the game, even with no menu open. The wait is needed
    // because the loop need not stop within the setFocus call.
    host.window().menuBar()->setFocus(Qt::MenuBarFocusReason);
    ASSERT_TRUE(runUntil([this] { return !host.ticking(); })) << "the loop goes on under the menu bar";
    const int held = display.presents;
    runFor(100);
    EXPECT_EQ(display.presents, held);
    host.window().setFocus();
    EXPECT_TRUE(runUntil([&] { return display.presents > held; })) << "the game did not resume";
}

// Keys as the keyboard delivers them: to the open menu, else to the widget with the focus.
void press(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The order matters: an open popup gets the keyboard first, and within it the child that has
    // the focus. Then come the focused widget and last the active window. With none of them the
    // test is failed here rather than sending to a null widget.
    QWidget* target = QApplication::activePopupWidget();
    if (target && target->focusWidget()) target = target->focusWidget();
    if (!target) target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    if (!target) {
        ADD_FAILURE() << "no window takes the key " << qtKey;
        return;
    }
    QTest::keyClick(target, static_cast<Qt::Key>(qtKey), mods);
}

// Pixels of the menu bar's highlight colour in the "Options" title.
int highlighted(QMenuBar* bar, QAction* title) {
    // grab() renders the widget itself, so the count does not depend on what lies over the window
    // on the screen.
    const QImage shot = bar->grab().toImage();
    const QRect item = bar->actionGeometry(title);
    const QRgb highlight = bar->palette().color(QPalette::Highlight).rgb();
    int n = 0;
    // QRect's bottom() and right() are the last pixels inside the rectangle, hence <=.
    for (int y = item.top(); y <= item.bottom(); ++y)
        for (int x = item.left(); x <= item.right(); ++x) n += shot.pixel(x, y) == highlight;
    return n;
}

TEST_F(Host, OneEscapeClosesTheMenuAndGivesTheKeyboardBackToTheGame) {
    start();
    QMenuBar* bar = host.window().menuBar();
    // Alt+O is the mnemonic in the title "&Options", not one of the game's own commands.
    press(Qt::Key_O, Qt::AltModifier);
    ASSERT_TRUE(runUntil([this] { return host.optionsMenu()->isVisible(); })) << "Alt+O opens no menu";
    press(Qt::Key_Escape);
    EXPECT_FALSE(host.optionsMenu()->isVisible());
    EXPECT_FALSE(bar->hasFocus()) << "the bar kept the keyboard";
    EXPECT_EQ(QApplication::focusWidget(), &host.window());
    EXPECT_FALSE(form.closed()) << "the Escape that closed the menu went on to the game";
    const int before = display.presents;
    EXPECT_TRUE(runUntil([&] { return display.presents > before; })) << "the game did not go on";
    // The offscreen platform hands the activation to the hidden menu's window late; an X server
    // never does (a menu is an override-redirect window).
    host.window().activateWindow();
    ASSERT_TRUE(runUntil([this] { return host.window().isActiveWindow(); }));
    EXPECT_EQ(QApplication::focusWidget(), &host.window());
    // F1, Enter in the box, Escape: the program ends.
    bool about = false;
    // Return closes the box from inside the inspector. whenModalOpens then finds it no longer
    // visible and leaves it alone, so it is the key that is tested here.
    whenModalOpens([&](QWidget* box) {
        about = box->windowTitle() == QStringLiteral("About...");
        press(Qt::Key_Return);
    });
    press(Qt::Key_F1);
    EXPECT_TRUE(about);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(runUntil([this] { return host.window().isActiveWindow(); })) << "the window did not take the keys back";
    // The same key that earlier closed just the menu now reaches the game, because neither menu
    // nor box is open.
    press(Qt::Key_Escape);
    EXPECT_TRUE(form.closed());
}

TEST_F(Host, TheBarShowsWhileItHoldsTheKeyboardAfterAlt) {
    start();
    QMenuBar* bar = host.window().menuBar();
    QAction* title = host.optionsMenu()->menuAction();
    EXPECT_EQ(highlighted(bar, title), 0);
    // Alt pressed and released with no other key between moves the keyboard to the menu bar
    // without opening a menu.
    QTest::keyPress(&host.window(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(&host.window(), Qt::Key_Alt, Qt::NoModifier);
    ASSERT_TRUE(bar->hasFocus()) << "Alt did not give the bar the keyboard";
    // The limit is four full rows of the title's width: for a title 60 pixels wide, more than 240
    // highlighted pixels. A thin line of that colour is not enough; the item must be visibly
    // filled.
    EXPECT_GT(highlighted(bar, title), bar->actionGeometry(title).width() * 4) << "the bar holds the keyboard unseen";
    EXPECT_FALSE(host.gameInFront());
    EXPECT_NE(host.window().centralWidget()->cursor().shape(), Qt::BlankCursor);
    press(Qt::Key_Escape);
    EXPECT_FALSE(bar->hasFocus());
    EXPECT_EQ(highlighted(bar, title), 0);
    EXPECT_FALSE(form.closed());
    EXPECT_TRUE(host.gameInFront());
    EXPECT_EQ(host.window().centralWidget()->cursor().shape(), Qt::BlankCursor);
}

TEST_F(Host, AKeyToABarThatHoldsTheKeyboardUnseenGoesToTheGame) {
    start();
    QMenuBar* bar = host.window().menuBar();
    // Compare the test above, where Alt also marks an item. Here the bar has the focus with
    // nothing marked, so the player cannot see where keys go; the key is passed on to the game and
    // the bar gives up the focus.
    bar->setFocus(Qt::MenuBarFocusReason);  // focus, but no item marked
    ASSERT_EQ(bar->activeAction(), nullptr);
    const bool paused = form.optPausa.Checked();
    press(Qt::Key_P, Qt::ControlModifier);
    EXPECT_NE(form.optPausa.Checked(), paused) << "Ctrl+P was lost in the bar";
    EXPECT_FALSE(bar->hasFocus());
}

TEST_F(Host, AnErrorInATickGoesToTheErrorBoxAndTheLoopGoesOn) {
    form.S.ThemeIndex = 9;  // the title's start routine stops the theme: an index out of range
    QString title, text;
    bool critical = false;
    whenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        critical = box->icon() == QMessageBox::Critical;
        // The index is put right while the box is still open. Otherwise the start routine would
        // fail again on a later tick and open another box.
        form.S.ThemeIndex = 1;
    });
    start();
    ASSERT_TRUE(runUntil([&] { return !text.isEmpty(); })) << "no error box";
    EXPECT_EQ(title, QStringLiteral("Tamberlin"));
    EXPECT_EQ(text, QStringLiteral("Range check error"));
    EXPECT_TRUE(critical);
    // LogoPending going false shows that the routine which failed has since run to its end, and
    // the presents show that frames follow.
    EXPECT_TRUE(runUntil([this] { return !form.S.LogoPending && display.presents > 2; }))
        << "the loop did not go on after the error";
}

TEST_F(Host, ADisabledTimerStopsTheLoopAndEnablingItStartsItAgain) {
    start();
    ASSERT_TRUE(runUntil([this] { return host.ticking(); }));
    form.DXTimer.SetEnabled(false, 0);
    // The loop may notice the disabled timer only on its next turn, so this waits; the frame count
    // is taken after it has stopped.
    EXPECT_TRUE(runUntil([this] { return !host.ticking(); }));
    const int stopped = display.presents;
    runFor(100);
    EXPECT_EQ(display.presents, stopped);
    form.DXTimer.SetEnabled(true, clock.tickCount());
    EXPECT_TRUE(runUntil([&] { return host.ticking() && display.presents > stopped; }));
}

TEST_F(Host, TheNameDialogEditsTheSelectedTextUpTo255Characters) {
    QString title, label, selected;
    int maxLength = 0;
    whenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        label = dialog->labelText();
        auto* edit = dialog->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        // The old name is fully selected when the dialog opens, so typing replaces it.
        selected = edit->selectedText();
        maxLength = edit->maxLength();
        edit->setText(QStringLiteral("Ana"));
        dialog->accept();
    });
    std::string text = "Player";
    EXPECT_TRUE(host.inputQuery("Caption", "Your name:", text));
    EXPECT_EQ(text, "Ana");
    EXPECT_EQ(title, QStringLiteral("Caption"));
    EXPECT_EQ(label, QStringLiteral("Your name:"));
    EXPECT_EQ(selected, QStringLiteral("Player"));
    EXPECT_EQ(maxLength, 255);

    // Second round: the edit box is changed and the dialog then rejected. The result is false and
    // the caller's string keeps its old value.
    whenModalOpens([](QWidget* modal) {
        modal->findChild<QLineEdit*>()->setText(QStringLiteral("ignored"));
        qobject_cast<QDialog*>(modal)->reject();
    });
    text = "Player";
    EXPECT_FALSE(host.inputQuery("Caption", "Your name:", text));
    EXPECT_EQ(text, "Player");
}

// Sends a key to the dialog's edit box as typing would; what it leaves alone goes up to the dialog.
void typeInto(QWidget* target, int qtKey, const QString& text = QString()) {
    // Sent directly to the given widget, so it works whether or not the dialog has become the
    // active window.
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

TEST_F(Host, TheNameDialogShowsCentredAndEnterKeepsTheTypedTextInTheCodePage) {
    QString title, label, selected;
    int maxLength = 0;
    bool okIsDefault = false;
    QPoint centre, screenCentre;
    whenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        label = dialog->labelText();
        centre = dialog->frameGeometry().center();
        screenCentre = dialog->screen()->availableGeometry().center();
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("OK")) okIsDefault = button->isDefault();
        auto* edit = dialog->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        selected = edit->selectedText();
        maxLength = edit->maxLength();
        // Typing replaces the selection; the Cyrillic letter has no place in the code page.
        for (const char16_t c : {u'\u00E9', u'\u20AC', u'\u0436'}) typeInto(edit, Qt::Key_unknown, QString(QChar(c)));
        // The edit box does not use up Return; it goes on to the dialog, whose default button, OK,
        // accepts the text.
        typeInto(edit, Qt::Key_Return);
    });
    std::string text = "Jos\xE9";
    EXPECT_TRUE(host.inputQuery("Caption \x80", "Your name:", text));
    EXPECT_EQ(text, "\xE9\x80?");
    EXPECT_EQ(title, QString::fromUtf8("Caption \u20AC"));
    EXPECT_EQ(label, QStringLiteral("Your name:"));
    EXPECT_EQ(selected, QString::fromUtf8("Jos\u00E9"));
    EXPECT_EQ(maxLength, 255);
    EXPECT_TRUE(okIsDefault);
    // Halving odd widths and heights rounds, so two pixels of difference are allowed.
    EXPECT_LE((centre - screenCentre).manhattanLength(), 2) << "dialog centre " << centre.x() << "," << centre.y() << " screen " << screenCentre.x() << "," << screenCentre.y();
}

struct DialogExit {
    const char* what;
    // Carries out one way of leaving on the open dialog, after a letter has been typed into it.
    std::function<void(QInputDialog*)> leave;
};

void PrintTo(const DialogExit& c, std::ostream* os) { *os << c.what; }

class HostDialogExits : public Host, public testing::WithParamInterface<DialogExit> {};

TEST_P(HostDialogExits, LeaveTheTextAsItWas) {
    whenModalOpens([](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        auto* edit = dialog->findChild<QLineEdit*>();
        // The text is changed first, so that the check at the end can tell a discarded edit from
        // one that never happened.
        typeInto(edit, Qt::Key_X, QStringLiteral("x"));
        GetParam().leave(dialog);
        // Must be checked in here: whenModalOpens closes a box that is still open after the
        // inspector, and that would make a way out that does nothing look like a cancel.
        EXPECT_FALSE(dialog->isVisible()) << GetParam().what << " did not close the dialog";
    });
    std::string text = "Ana";
    EXPECT_FALSE(host.inputQuery("Caption", "Your name:", text)) << GetParam().what;
    EXPECT_EQ(text, "Ana");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HostDialogExits,
    testing::Values(DialogExit{"Escape", [](QInputDialog* d) { typeInto(d->findChild<QLineEdit*>(), Qt::Key_Escape); }},
                    DialogExit{"Cancel", [](QInputDialog* d) {
                                   for (auto* button : d->findChildren<QPushButton*>())
                                       if (button->text() == QStringLiteral("Cancel")) button->click();
                               }},
                    DialogExit{"the close box", [](QInputDialog* d) { d->close(); }}),
    [](const testing::TestParamInfo<DialogExit>& info) { return caseName(info.param.what); });

// ---- Mouse -------------------------------------------------------------------------------------

// The game in play, its loop stopped: the test makes every read.
class HostMouse : public Host {
protected:
    // The loop is stopped before play is set, so no tick reads the mouse or moves the game between
    // a test's own steps. The last move and read capture the pointer at the centre and use up
    // earlier motion, so each test starts from there.
    void SetUp() override {
        start();
        ASSERT_TRUE(host.input().foreground()) << "the offscreen window did not become active";
        form.DXTimer.SetEnabled(false, 0);
        ASSERT_TRUE(runUntil([this] { return !host.ticking(); }));
        form.S.GameMode = gmJuego;
        form.S.Paused = false;
        moveTo(centre());
        read();
    }

    // In screen coordinates, as moveTo and QCursor::pos() use them.
    QPoint centre() {
        const QWidget* client = host.window().centralWidget();
        return client->mapToGlobal(client->rect().center());
    }
    // A motion event of the pointer to that place, as the window system sends it.
    void moveTo(QPoint global) {
        // Sent to the native window, not to a widget, so Qt finds the widget under the pointer as
        // it does for real motion. The event does not change QCursor::pos(); the tests rely on
        // that to see whether the host itself moved the pointer.
        QWindow* window = host.window().windowHandle();
        QMouseEvent event(QEvent::MouseMove, QPointF(window->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window, &event);
    }
    // One frame's read; then the events the read caused (the pointer's return) arrive.
    MouseRead read() {
        const MouseRead r = host.input().readMouse();
        // The return to the centre causes a motion event of its own. It is delivered here, so that
        // it cannot mix with the next moveTo.
        QApplication::processEvents();
        return r;
    }
    bool pointerHidden() { return host.window().centralWidget()->cursor().shape() == Qt::BlankCursor; }
    // Out of play for a read: the capture ends until the pointer comes over the play area again.
    void forgetCapture() {
        // The read in between is what ends the capture; changing the mode there and back without
        // it would go unnoticed.
        form.S.GameMode = gmLogo;
        read();
        form.S.GameMode = gmJuego;
    }
};

TEST_F(HostMouse, MotionIsTheSumOfTheEventsAndEachReadReturnsThePointerToTheCentre) {
    const QPoint c = centre();
    moveTo(c + QPoint(30, 5));
    moveTo(c + QPoint(50, -10));
    const MouseRead r = read();
    // Both moves are places relative to the centre, so the steps are 30 and then 20 across, 5 and
    // then -15 down: together 50 and -10.
    EXPECT_EQ(r.dx, 50);
    EXPECT_EQ(r.dy, -10);
    EXPECT_TRUE(host.input().captured());
    EXPECT_EQ(QCursor::pos(), c);
    // The return itself is no motion.
    EXPECT_EQ(read().dx, 0);
    // Thirty pushes of 200 pixels to the right: far more than the screen is wide, all of it seen.
    int total = 0;
    for (int i = 0; i < 30; ++i) {
        moveTo(c + QPoint(200, 0));
        const MouseRead push = read();
        ASSERT_EQ(push.dx, 200) << "push " << i;
        total += push.dx;
    }
    // The thirty pushes make 6000 pixels, which a pointer stopped by the screen's edge could not
    // show.
    EXPECT_GT(total, host.window().screen()->geometry().width() * 5);
    EXPECT_EQ(QCursor::pos(), c);
}

TEST_F(HostMouse, APointerOutsideThePlayAreaIsLeftAloneUntilItComesIn) {
    forgetCapture();
    const QPoint before = QCursor::pos();
    const QPoint above = host.window().menuBar()->mapToGlobal(QPoint(5, 5));
    moveTo(above);
    moveTo(above + QPoint(20, 0));
    // Motion is measured from the centre, where the last read left the pointer. With a play area
    // 640 wide the centre is at 319 from the left edge, so the result is 5 + 20 - 319 = -294:
    // motion outside still counts although nothing is captured.
    EXPECT_EQ(read().dx, above.x() + 20 - centre().x());
    EXPECT_FALSE(host.input().captured());
    EXPECT_EQ(QCursor::pos(), before) << "the pointer over the menu bar was taken";
    moveTo(centre() + QPoint(40, 0));
    read();
    EXPECT_TRUE(host.input().captured());
    EXPECT_EQ(QCursor::pos(), centre());
}

// A compositor's pointer lock: motion as the device reports it, the pointer held still.
struct FakeLock : RelativeMotion {
    // Motion the device has reported since it was last taken; the tests set it by hand before a
    // read.
    QPoint pending;
    QWindow* lockedOn = nullptr;
    int locks = 0, unlocks = 0;
    // Records which window holds the pointer and counts both kinds of call, so the tests can see
    // that the lock is taken once and not on every read.
    void lock(QWindow* window, bool on) override {
        lockedOn = on ? window : nullptr;
        ++(on ? locks : unlocks);
    }
    // Hands the motion over and clears it in one step, so no push is counted twice.
    QPoint takeMotion() override { return std::exchange(pending, QPoint()); }
};

TEST_F(HostMouse, AHeldPointerSteersByItsOwnMotionPastAnyEdgeAndIsLetGoOutOfPlay) {
    auto owned = std::make_unique<FakeLock>();
    // The reference is taken before ownership moves to the host's input; the object stays at the
    // same address, so the test can go on feeding and watching it.
    FakeLock& lock = *owned;
    host.input().setRelativeMotion(std::move(owned));
    const QPoint before = QCursor::pos();
    // The pointer event says 10 and the device 25. The two differ so that the result shows which
    // one was used.
    moveTo(centre() + QPoint(10, 0));
    lock.pending = QPoint(25, -3);
    MouseRead r = read();
    EXPECT_EQ(r.dx, 25) << "the device's motion, not the pointer's";
    EXPECT_EQ(r.dy, -3);
    EXPECT_EQ(lock.lockedOn, host.window().windowHandle());
    // Far past the screen's edge: the pointer never moves, every push counts.
    int total = 0;
    for (int i = 0; i < 30; ++i) {
        lock.pending = QPoint(200, 0);
        total += read().dx;
    }
    EXPECT_EQ(total, 6000);
    EXPECT_EQ(QCursor::pos(), before) << "the pointer was moved";
    // One lock served all 31 reads.
    EXPECT_EQ(lock.locks, 1);
    // Out of play: let go, and motion meanwhile is no steering.
    form.S.GameMode = gmLogo;
    lock.pending = QPoint(50, 0);
    // This read both lets the pointer go and takes the 50 pixels away. If they stayed pending,
    // they would add to the next stretch of play.
    read();
    EXPECT_EQ(lock.lockedOn, nullptr);
    EXPECT_EQ(lock.unlocks, 1);
    form.S.GameMode = gmJuego;
    // The pointer has to be over the play area again before a read takes hold of it.
    moveTo(centre());
    lock.pending = QPoint(7, 0);
    EXPECT_EQ(read().dx, 7) << "held again, and the motion made while let go is gone";
    EXPECT_EQ(lock.locks, 2);
    // A menu opens between reads (no tick runs while it is open): let go at once.
    host.optionsMenu()->popup(host.window().mapToGlobal(QPoint(0, 20)));
    ASSERT_TRUE(runUntil([this] { return host.optionsMenu()->isVisible(); }));
    // No read was made since the menu opened, so the release must come from the opening itself.
    EXPECT_EQ(lock.lockedOn, nullptr) << "the pointer is held under the menu";
    EXPECT_EQ(lock.unlocks, 2);
    host.optionsMenu()->hide();
}

struct NotSteering {
    const char* what;
    std::uint8_t mode;
    bool paused;
};

void PrintTo(const NotSteering& c, std::ostream* os) { *os << c.what; }

class HostMouseIdle : public HostMouse, public testing::WithParamInterface<NotSteering> {};

TEST_P(HostMouseIdle, LeavesThePointerWhereItIs) {
    form.S.GameMode = GetParam().mode;
    form.S.Paused = GetParam().paused;
    const QPoint before = QCursor::pos();
    moveTo(centre() + QPoint(100, 50));
    moveTo(centre() + QPoint(110, 50));
    // The two moves go to 100 and then 110 from the centre, so the sum is 110. Counting motion is
    // separate from capturing, which needs a game in play that is not paused.
    EXPECT_EQ(read().dx, 110) << "motion still counts";
    EXPECT_FALSE(host.input().captured());
    EXPECT_EQ(QCursor::pos(), before);
    EXPECT_TRUE(pointerHidden()) << "hidden over the play area all the same";
}

INSTANTIATE_TEST_SUITE_P(Screens, HostMouseIdle,
                         testing::Values(NotSteering{"the title", gmLogo, false},
                                         NotSteering{"the demo", gmDemo, false},
                                         NotSteering{"a paused game", gmJuego, true}),
                         nameOf<NotSteering>);

TEST_F(HostMouse, MenusBoxesAndOtherProgramsGetThePointerBack) {
    ASSERT_TRUE(pointerHidden());
    // The menu.
    host.optionsMenu()->popup(host.window().mapToGlobal(QPoint(0, 20)));
    ASSERT_TRUE(runUntil([this] { return host.optionsMenu()->isVisible(); }));
    EXPECT_FALSE(pointerHidden());
    host.optionsMenu()->hide();
    EXPECT_TRUE(runUntil([this] { return pointerHidden(); })) << "not hidden again after the menu";
    // A box.
    bool hiddenInBox = true, capturedInBox = true;
    // The two flags above start with the values that fail and are set inside the box, so a box
    // that never opens cannot pass.
    QPoint pointerInBox, afterRead;
    whenModalOpens([&](QWidget*) {
        hiddenInBox = pointerHidden();
        pointerInBox = QCursor::pos();
        // The game is still in play and the pointer moves over its area, which would capture it
        // without the box. With the box open the read must neither capture nor move it.
        moveTo(centre() + QPoint(60, 0));
        host.input().readMouse();
        capturedInBox = host.input().captured();
        afterRead = QCursor::pos();
    });
    host.messageBox("About...", "text");
    EXPECT_FALSE(hiddenInBox);
    EXPECT_FALSE(capturedInBox);
    EXPECT_EQ(afterRead, pointerInBox) << "the pointer was taken from the box";
    EXPECT_TRUE(runUntil([this] { return pointerHidden(); })) << "not hidden again after the box";
    // Another program in front.
    QWidget other;
    other.show();
    // A second window of this process plays the other program: it takes the activation from the
    // game's window, and that is what gives the pointer back.
    other.activateWindow();
    ASSERT_TRUE(runUntil([&] { return other.isActiveWindow(); }));
    EXPECT_FALSE(pointerHidden());
    host.window().activateWindow();
    ASSERT_TRUE(runUntil([this] { return host.window().isActiveWindow(); }));
    EXPECT_TRUE(pointerHidden());
}

// ---- Full screen -------------------------------------------------------------------------------

struct FrameCase {
    const char* what;
    QSize area;
    QRect frame;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.what; }

class FramePlace : public testing::TestWithParam<FrameCase> {};

TEST_P(FramePlace, IsTheLargestWholeScaleThatFitsCentred) {
    // The scale is the smaller of width / 640 and height / 480, rounded down, but at least 1. For
    // 1920 x 1080 these are 3 and 2, so the frame is 1280 x 960 with margins of 640 / 2 = 320 and
    // 120 / 2 = 60. For 600 x 400 the scale stays 1 and the margins turn negative, -20 and -40,
    // cutting the frame evenly on all sides.
    EXPECT_EQ(frameRect(GetParam().area), GetParam().frame);
}

INSTANTIATE_TEST_SUITE_P(
    Areas, FramePlace,
    testing::Values(FrameCase{"the window", {640, 480}, {0, 0, 640, 480}},
                    FrameCase{"the window at scale 3", {1920, 1440}, {0, 0, 1920, 1440}},
                    FrameCase{"1700 x 1100", {1700, 1100}, {210, 70, 1280, 960}},
                    FrameCase{"1920 x 1080, the height decides", {1920, 1080}, {320, 60, 1280, 960}},
                    FrameCase{"2560 x 1440", {2560, 1440}, {320, 0, 1920, 1440}},
                    FrameCase{"1366 x 768", {1366, 768}, {363, 144, 640, 480}},
                    FrameCase{"smaller than the field", {600, 400}, {-20, -40, 640, 480}}),
    nameOf<FrameCase>);

TEST(Presenter, FullScreenDrawsTheFrameAtTheLargestWholeScaleCentredOnBlack) {
    QtPresenter display(QtPresenter::Path::raster, 3);
    std::string error;
    ASSERT_TRUE(display.create(error)) << error;
    display.fill(0xFF0000);  // 0x00BBGGRR: blue
    display.backSurface();   // the frame finished
    QWidget* view = display.clientWidget();
    EXPECT_EQ(view->size(), QSize(1920, 1440));
    display.setFullScreen(true);
    // In the window the view has a fixed size, its minimum equal to its maximum as checked at the
    // end. Full screen has to lift that, or this resize would have no effect.
    view->resize(1700, 1100);
    ASSERT_EQ(view->size(), QSize(1700, 1100));
    const QImage shot = view->grab().toImage();
    // Twice as large at (210, 70): blue inside, black up to the frame's edges.
    struct Pixel {
        int x, y;
        bool frame;
    };
    // The frame covers x from 210 to 210 + 1280 - 1 = 1489 and y from 70 to 70 + 960 - 1 = 1029.
    // The points sit on both sides of these edges, so an offset of a single pixel shows.
    const Pixel pixels[] = {{210, 70, true},  {1489, 1029, true}, {849, 549, true},   {209, 70, false},
                            {210, 69, false}, {1490, 1029, false}, {1489, 1030, false}, {0, 0, false},
                            {1699, 1099, false}};
    // The mask drops the alpha byte. The fill colour has blue in its high byte while QRgb has it
    // in the low one, so 0xFF0000 comes back as 0x0000FF.
    for (const Pixel& px : pixels)
        EXPECT_EQ(shot.pixel(px.x, px.y) & 0xFFFFFF, px.frame ? 0x0000FFu : 0u) << px.x << "," << px.y;
    display.setFullScreen(false);
    EXPECT_EQ(view->size(), QSize(1920, 1440));
    EXPECT_EQ(view->minimumSize(), view->maximumSize());
}

TEST_F(Host, F11GoesToFullScreenWithoutTheMenuBarAndBackToTheWindowAsItWas) {
    start();
    GameWindow& w = host.window();
    const QRect window = w.geometry();
    const QRect screen = w.screen()->geometry();
    key(Qt::Key_F11, Qt::NoModifier, 95, 0xffc8);
    EXPECT_TRUE(host.fullScreen());
    EXPECT_TRUE(w.isFullScreen());
    EXPECT_EQ(w.geometry(), screen);
    EXPECT_FALSE(w.menuBar()->isVisible());
    // The window system may lay out the client area later than the key call, so its size is waited
    // for, unlike the window's own geometry above.
    EXPECT_TRUE(runUntil([&] { return w.centralWidget()->size() == screen.size(); }))
        << "the client area does not fill the screen";
    // A held F11 repeats: it does not flicker.
    key(Qt::Key_F11, Qt::NoModifier, 95, 0xffc8, true);
    EXPECT_TRUE(host.fullScreen());
    // The command keys work in full screen.
    const bool fps = form.optFPS.Checked();
    // With the menu bar hidden the command keys are the way to these options, so they have to keep
    // working.
    key(Qt::Key_F, Qt::ControlModifier, 41, 'f');
    EXPECT_NE(form.optFPS.Checked(), fps);
    key(Qt::Key_F11, Qt::NoModifier, 95, 0xffc8);
    EXPECT_FALSE(host.fullScreen());
    EXPECT_FALSE(w.isFullScreen());
    EXPECT_TRUE(w.menuBar()->isVisible());
    EXPECT_TRUE(runUntil([&] { return w.geometry() == window; })) << "not back where it was";
    EXPECT_EQ(w.centralWidget()->size(), QSize(640, 480));
    EXPECT_EQ(w.minimumSize(), QSize(640, 480 + w.menuBar()->height()));
}

TEST(HostOptions, FullScreenFromTheStartLeavesForTheCentredWindowOfTheScale) {
    QtPresenter display(QtPresenter::Path::raster, 1);
    // The first option is the scale, the second asks for full screen from the start. There is thus
    // no earlier window place to go back to, so leaving full screen has to work one out: the size
    // for the scale, centred on the screen's available area.
    QtWindowHost host(display, WindowOptions{1, true});
    host.show();
    GameWindow& w = host.window();
    EXPECT_TRUE(host.fullScreen());
    EXPECT_EQ(w.geometry(), w.screen()->geometry());
    EXPECT_FALSE(w.menuBar()->isVisible());
    host.setFullScreen(false);
    EXPECT_TRUE(w.menuBar()->isVisible());
    EXPECT_EQ(w.centralWidget()->size(), QSize(640, 480));
    const QRect area = w.screen()->availableGeometry();
    EXPECT_EQ(w.geometry().size(), QSize(640, 480 + w.menuBar()->height()));
    EXPECT_EQ(w.frameGeometry().center().x(), area.center().x());
}

TEST_F(Host, ShortDatesShowTheDayOfTheDateTime) {
    // The short format depends on the system's locale, so the expected text is made with that same
    // locale and only the day is really compared.
    const auto expected = [](int y, int m, int d) {
        return QLocale::system().toString(QDate(y, m, d), QLocale::ShortFormat).toStdString();
    };
    EXPECT_EQ(host.shortDate(encodeDate(2026, 3, 4)), expected(2026, 3, 4));
    EXPECT_EQ(host.shortDate(encodeDate(2026, 3, 4) + 0.999), expected(2026, 3, 4));
    // Day 0 is 30 December 1899; the whole part counts days from there and the fraction is the
    // time of day.
    EXPECT_EQ(host.shortDate(0), expected(1899, 12, 30));
    // For a negative value the whole part is cut towards zero: -1.5 is day -1, 29 December, with
    // the half as its time. Rounding down would give the 28th.
    EXPECT_EQ(host.shortDate(-1.5), expected(1899, 12, 29));
    EXPECT_EQ(host.shortDate(encodeDate(2000, 2, 29) + 0.5), expected(2000, 2, 29));
    // Neither NaN nor infinity has a whole day to convert, so both give an empty string.
    EXPECT_EQ(host.shortDate(std::nan("")), "");
    EXPECT_EQ(host.shortDate(HUGE_VAL), "");
}

}  // namespace
}  // namespace tam
