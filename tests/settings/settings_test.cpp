// The settings a player keeps, the Settings box's keys, the window that fits its screen and the
// name box that shows its whole caption.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWindow>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/posix/file_store.h"
#include "platform/qt/input.h"
#include "platform/qt/keyboard.h"
#include "platform/qt/presenter.h"
#include "platform/qt/settings.h"
#include "platform/qt/settings_dialog.h"
#include "platform/qt/system_clock.h"
#include "platform/qt/window.h"
#include "platform/qt/window_fit.h"
#include "shell/form.h"
#include "shell/input.h"
#include "tests/support/fake_platform.h"
#include "tests/window/event_loop.h"

namespace tam {
namespace {

using namespace testing_loop;

// ---- The settings file -------------------------------------------------------------------------

class SettingsFile : public testing::Test {
protected:
    // Each test gets a fresh folder that is removed with the fixture, so no test reads a file
    // another one wrote.
    QTemporaryDir dir;
    // The path comes from settingsFile, as the code under test expects it. The conf/tamberlin
    // folder is not made here: loading must cope without it and saving must make it.
    QString file() const { return settingsFile(dir.path().toStdString() + "/conf/tamberlin"); }
    // QFile does not make folders, so the folder comes first. WriteOnly empties an existing file,
    // so a second call replaces the whole text instead of adding to it.
    void write(const QByteArray& text) {
        QDir().mkpath(dir.path() + "/conf/tamberlin");
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

TEST_F(SettingsFile, WithoutAFileEveryValueIsTheDefault) {
    const GameSettings g = loadSettings(file());
    EXPECT_EQ(g, GameSettings{});
    EXPECT_EQ(g.masterVolume, 100);
    EXPECT_EQ(g.scale, 1);
    EXPECT_FALSE(g.fullscreen || g.mouseFollows || g.askBeforeQuit || g.smooth);
    EXPECT_EQ(g.keys, defaultKeyBindings());
}

TEST_F(SettingsFile, WhatIsSavedIsReadBackAtTheNextStart) {
    GameSettings g;
    g.masterVolume = 40;
    g.musicVolume = 0;
    g.effectsVolume = 75;
    // One row per action in the order Left, Right, Button 1, three slots each, with 0 for an empty
    // slot. Right has two keys, so a row that is partly filled has to survive the trip too.
    g.keys = {{{'A', 0, 0}, {'D', 0x27, 0}, {0x11, 0, 0}}};
    g.mouseFollows = true;
    g.mouseSensitivity = 150;
    // 0 is the box's "Largest that fits". It differs from the default 1, so a load that took 0 for
    // a missing value would fail the comparison below.
    g.scale = 0;
    g.fullscreen = true;
    g.smooth = true;
    g.askBeforeQuit = true;
    std::string error;
    ASSERT_TRUE(saveSettings(file(), g, error)) << error;  // the folder is made on the way
    EXPECT_TRUE(QFile::exists(file()));
    EXPECT_EQ(loadSettings(file()), g);
    // The second save goes over an existing file, and the new value has to win over the old 0.
    g.scale = 3;
    ASSERT_TRUE(saveSettings(file(), g, error)) << error;
    EXPECT_EQ(loadSettings(file()).scale, 3);
}

TEST_F(SettingsFile, AValueOutOfRangeReadsAsItsDefaultAndClashingKeysAsTheDefaultKeys) {
    // Valid values stand among the bad ones. effects=30 must still be read although master=101 is
    // one above the top and music=-5 is below 0, so a bad value costs only itself.
    write("[volume]\nmaster=101\nmusic=-5\neffects=30\n[keys]\nleft=65 0 0\nright=65 0 0\nbutton1=90 32 0\n"
          "[mouse]\nmode=sideways\nsensitivity=9999\n[window]\nscale=7\nfullscreen=maybe\nsmooth=1\n");
    const GameSettings g = loadSettings(file());
    EXPECT_EQ(g.masterVolume, 100);
    EXPECT_EQ(g.musicVolume, 100);
    EXPECT_EQ(g.effectsVolume, 30);
    // Keys are judged as a whole table: 65 in two actions brings back the defaults for all of
    // them, not just for the second one.
    EXPECT_EQ(g.keys, defaultKeyBindings()) << "A for both Left and Right";
    EXPECT_FALSE(g.mouseFollows);
    EXPECT_EQ(g.mouseSensitivity, 100);
    EXPECT_EQ(g.scale, 1);
    EXPECT_FALSE(g.fullscreen);
    EXPECT_FALSE(g.smooth) << "true or false, nothing else";
    // No two actions clash here. 27 is 0x1B, Escape, which no action may have, and that alone
    // sends the table back to the defaults.
    write("[keys]\nleft=27 0 0\nright=76 39 102\nbutton1=90 32 0\n");
    EXPECT_EQ(loadSettings(file()).keys, defaultKeyBindings()) << "Escape is Exit's";
}

TEST_F(SettingsFile, AFolderThatCannotBeMadeIsReported) {
    write("");
    // A plain file stands where a folder is needed, so no folder can be made below it. This fails
    // whatever rights the user running the test has.
    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    std::string error;
    EXPECT_FALSE(saveSettings(settingsFile(dir.path().toStdString() + "/file/tamberlin"), GameSettings{}, error));
    // The message has to name the folder that failed, so that a player can tell what to look at.
    EXPECT_NE(error.find("/file/tamberlin"), std::string::npos) << error;
}

// ---- Keys --------------------------------------------------------------------------------------

// A key press as the X server gives it: the Qt key, the keycode and the keysym.
struct Press {
    const char* what;
    int qtKey;
    std::uint32_t scanCode, keysym;
    // The virtual key the game should store for this press. It is not part of the event, only the
    // expected result of the translation.
    std::uint16_t vk;
};

// sendEvent delivers at once and straight to the widget, so neither focus nor an active window is
// needed. The effects can be checked as soon as this returns.
void pressOn(QWidget* widget, const Press& p) {
    // Qt carries the X keycode as the native scan code and the keysym as the native virtual key,
    // hence the order of these arguments.
    QKeyEvent press(QEvent::KeyPress, p.qtKey, Qt::NoModifier, p.scanCode, p.keysym, 0);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, p.qtKey, Qt::NoModifier, p.scanCode, p.keysym, 0);
    QApplication::sendEvent(widget, &release);
}

// For letters the keysym is lower case, as typed without Shift, while the virtual key is the
// capital: 'a' has to come out as 'A'.
const Press kA{"A", Qt::Key_A, 38, 'a', 'A'};
const Press kW{"W", Qt::Key_W, 25, 'w', 'W'};
const Press kTab{"Tab", Qt::Key_Tab, 23, 0xff09, 0x09};
const Press kEscape{"Escape", Qt::Key_Escape, 9, 0xff1b, 0x1B};
const Press kF1{"F1", Qt::Key_F1, 67, 0xffbe, 0x70};
const Press kF11{"F11", Qt::Key_F11, 95, 0xffc8, 0x7A};
const Press kAlt{"Alt", Qt::Key_Alt, 64, 0xffe9, 0x12};
const Press kH{"H", Qt::Key_H, 43, 'h', 'H'};
const Press kRight{"Right", Qt::Key_Right, 114, 0xff53, 0x27};
const Press kSpace{"Space", Qt::Key_Space, 65, ' ', 0x20};
const Press kDelete{"Delete", Qt::Key_Delete, 119, 0xffff, 0x2E};

// Each slot of each action takes a free key pressed after the button is pressed, Tab included.
TEST(SettingsKeys, EachKeyOfEachActionTakesAnyFreeKey) {
    for (int a = 0; a < kKeyActions; ++a)
        for (int k = 0; k < kKeysPerAction; ++k) {
            SCOPED_TRACE(std::string(actionName(a)) + " key " + std::to_string(k + 1));
            // A new box for each slot. With one box for all, A put in the first slot would be
            // taken and refused in the second.
            SettingsDialog box(GameSettings{});
            KeyButton* button = box.keyButton(a, k);
            // Both keys go into the same slot, so the second press also shows that a slot already
            // changed can be changed again. Tab matters because Qt otherwise uses it to move the
            // focus, and the waiting button has to get it first.
            for (const Press& p : {kA, kTab}) {
                button->click();
                ASSERT_TRUE(button->waiting());
                pressOn(button, p);
                EXPECT_FALSE(button->waiting());
                EXPECT_EQ(box.settings().keys[a][k], p.vk) << p.what;
                EXPECT_EQ(button->text(), QString::fromStdString(keyName(p.vk)));
            }
            // The others are as they were.
            KeyBindings want = defaultKeyBindings();
            // Only Tab, the last key pressed, is left in the slot. A must be gone from the table,
            // and the other slots must still hold their defaults.
            want[a][k] = 0x09;
            EXPECT_EQ(box.settings().keys, want);
        }
}

struct Refusal {
    const char* what;
    int action, slot;
    Press press;
    // The text without its ending: the test adds ": not changed." itself, since that part is the
    // same for each refusal.
    std::string reason;
};

// googletest finds this overload by the argument's type and uses it in failure messages. Without
// it a Refusal would be printed as raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

class TakenKey : public testing::TestWithParam<Refusal> {};

TEST_P(TakenKey, IsRefusedWithTheReasonAndTheKeyStays) {
    const Refusal& r = GetParam();
    SettingsDialog box(GameSettings{});
    // The box has to be on screen first, or the visibility check at the end could not tell a
    // closed box from one never opened.
    box.show();
    KeyButton* button = box.keyButton(r.action, r.slot);
    button->click();
    pressOn(button, r.press);
    EXPECT_FALSE(button->waiting());
    // The whole table is compared, so a refused key may neither enter the pressed slot nor leave
    // the slot it already had.
    EXPECT_EQ(box.settings().keys, defaultKeyBindings());
    EXPECT_EQ(box.keyMessage().toStdString(), r.reason + ": not changed.");
    EXPECT_TRUE(box.isVisible()) << "a key pressed for an action, Escape too, does not close the box";
}

TEST(SettingsBox, EscapeCancels) {
    SettingsDialog box(GameSettings{});
    box.show();
    // The press goes to a volume control and not to a waiting key button, so Escape keeps its
    // usual meaning in a dialog.
    pressOn(box.volume(0), kEscape);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Rejected);
}

// The rows cover keys with a fixed use, the menu's Alt, keys of another action, and a key the same
// action already has. In the last one H is in Left's slot 0 and is pressed for slot 1, which gives
// the reason ending in "already".
INSTANTIATE_TEST_SUITE_P(
    Keys, TakenKey,
    testing::Values(Refusal{"Escape", kActionLeft, 0, kEscape, "Escape is taken by Exit (ESC)"},
                    Refusal{"F1", kActionRight, 1, kF1, "F1 is taken by About (F1)"},
                    Refusal{"F11", kActionButton1, 2, kF11, "F11 is taken by full screen (F11)"},
                    Refusal{"Alt", kActionButton1, 0, kAlt, "Alt is taken by the menu"},
                    Refusal{"Left's H for Right", kActionRight, 0, kH, "H is taken by Left"},
                    Refusal{"Right's arrow for Button 1", kActionButton1, 2, kRight, "Right is taken by Right"},
                    Refusal{"Button 1's Space for Left", kActionLeft, 2, kSpace, "Space is taken by Button 1"},
                    Refusal{"Left's own H in another slot", kActionLeft, 1, kH, "H is taken by Left already"}),
    [](const testing::TestParamInfo<Refusal>& info) {
        // Names of parameterized tests may hold only letters, digits and underscores, and must
        // differ from each other. "Left's H for Right" becomes "Left_s_H_for_Right". The cast is
        // there because isalnum is undefined for negative char values.
        std::string name;
        for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(SettingsKeys, DeleteClearsAKeyAndDefaultsBringsThemAllBack) {
    GameSettings g;
    // W belongs to Button 1 at first, so giving it to Left further down would be refused if Delete
    // had not freed it.
    g.keys = {{{'A', 0, 0}, {'D', 0, 0}, {'W', 0, 0}}};
    SettingsDialog box(g);
    EXPECT_EQ(box.keyButton(kActionLeft, 0)->text(), QStringLiteral("A"));
    EXPECT_EQ(box.keyButton(kActionLeft, 1)->text(), QStringLiteral("-"));
    // There is no click before this press: Delete clears the slot of a button that is not waiting,
    // while a new key needs the click first.
    pressOn(box.keyButton(kActionButton1, 0), kDelete);
    EXPECT_EQ(box.settings().keys[kActionButton1][0], 0);
    // A cleared key is free again for another action.
    box.keyButton(kActionLeft, 1)->click();
    pressOn(box.keyButton(kActionLeft, 1), kW);
    EXPECT_EQ(box.settings().keys[kActionLeft][1], 'W');
    box.defaultsButton()->click();
    EXPECT_EQ(box.settings().keys, defaultKeyBindings());
    // The captions are checked as well as the table, since Defaults has to refresh the buttons and
    // not just the values behind them.
    EXPECT_EQ(box.keyButton(kActionRight, 1)->text(), QStringLiteral("Right"));
    EXPECT_EQ(box.keyButton(kActionLeft, 2)->text(), QStringLiteral("Num 4"));
}

// The keys reach the game: the remapped key moves, the old one no longer does.
TEST(SettingsKeys, TheGameReadsTheKeysSet) {
    test::FakeInput devices;
    TDXInput input;
    KeyBindings keys = defaultKeyBindings();
    // The whole row is replaced, so Left loses all three of its default keys and not only H.
    keys[kActionLeft] = {'A', 0, 0};
    applyKeys(keys, input);
    devices.keys = {'H'};
    input.UpdateInput(devices);
    EXPECT_FALSE(input.held(StateLeft)) << "H is not Left's any more";
    devices.keys = {'A'};
    input.UpdateInput(devices);
    EXPECT_TRUE(input.held(StateLeft));
    // Right was not remapped, and its arrow key has to work as before after applyKeys.
    devices.keys = {0x27};
    input.UpdateInput(devices);
    EXPECT_TRUE(input.held(StateRight));
}

TEST(SettingsBox, ShowsTheSettingsItIsGivenAndGivesBackWhatIsChanged) {
    GameSettings g;
    g.masterVolume = 30;
    g.scale = 0;
    g.askBeforeQuit = true;
    SettingsDialog box(g);
    EXPECT_EQ(box.volume(0)->value(), 30);
    EXPECT_EQ(box.scale()->currentText(), QStringLiteral("Largest that fits"));
    EXPECT_TRUE(box.askBeforeQuit()->isChecked());
    EXPECT_FALSE(box.sensitivity()->isEnabled()) << "no sensitivity for the direction rule";
    // Opening the box must change nothing by itself. This catches a control that cannot show a
    // value it is given and hands back another.
    EXPECT_EQ(box.settings(), g);
    box.volume(2)->setValue(55);
    // Entry 1 is the mode in which the paddle follows the mouse. The sensitivity has to become
    // usable at once, without closing the box.
    box.mouseMode()->setCurrentIndex(1);
    EXPECT_TRUE(box.sensitivity()->isEnabled());
    box.sensitivity()->setValue(200);
    // The position in the list is not the value stored: entry 2 comes back as scale 3.
    box.scale()->setCurrentIndex(2);
    box.fullscreen()->setChecked(true);
    EXPECT_FALSE(box.smooth()->isChecked());
    box.smooth()->setChecked(true);
    const GameSettings out = box.settings();
    EXPECT_EQ(out.effectsVolume, 55);
    EXPECT_TRUE(out.mouseFollows);
    EXPECT_EQ(out.mouseSensitivity, 200);
    EXPECT_EQ(out.scale, 3);
    EXPECT_TRUE(out.fullscreen);
    EXPECT_TRUE(out.smooth);
}

// ---- The paddle follows the mouse ----------------------------------------------------------------

TEST(MouseFollows, MotionIsKeptForThePaddleInsteadOfADirection) {
    test::FakeInput devices;
    TDXInput input;
    devices.mouse.dx = -7;
    input.UpdateInput(devices);
    EXPECT_TRUE(input.held(StateLeft)) << "the direction rule by default";
    // Motion used for a direction is not also saved as travel. Otherwise turning on MouseFollows
    // would make the paddle jump by old motion.
    EXPECT_EQ(input.takeMouseTravel(), 0);
    input.MouseFollows = true;
    // Two reads without a take in between add up: 5 + 4 = 9. Taking the travel empties it, so the
    // same motion cannot move the paddle twice.
    devices.mouse.dx = 5;
    input.UpdateInput(devices);
    devices.mouse.dx = 4;
    input.UpdateInput(devices);
    EXPECT_FALSE(input.held(StateRight));
    EXPECT_EQ(input.takeMouseTravel(), 9);
    EXPECT_EQ(input.takeMouseTravel(), 0) << "taken once";
}

// ---- The window that fits ------------------------------------------------------------------------

struct FitCase {
    const char* what;
    int wanted;
    QSize area;
    // The margins the window's frame takes from the area, in the order left, top, right, bottom.
    QMargins frame;
    int scale;
};

TEST(WindowFit, TheLargestScaleThatFitsTheAreaWithTheMenuBarAndTheFrame) {
    // The bar grows with the scale, 20 pixels for each step, so scale s needs 640 * s by 480 * s +
    // 20 * s. At 3 that is 1920 x 1500, which is why a height of 1499 drops to 2.
    const auto bar = [](int s) { return 20 * s; };
    const FitCase cases[] = {
        {"3 on 1280 x 1024", 3, {1280, 1024}, {}, 2},
        {"3 on 1920 x 1500", 3, {1920, 1500}, {}, 3},
        {"3 on 1920 x 1499: the bar decides", 3, {1920, 1499}, {}, 2},
        {"2 on 1280 x 1000 with a frame", 2, {1280, 1000}, {2, 30, 2, 2}, 1},
        {"4 on 2560 x 2000", 4, {2560, 2000}, {}, 4},
        {"1 on a small screen", 1, {600, 400}, {}, 1},
        {"4 on a small screen", 4, {800, 600}, {}, 1},
    };
    // The result never goes above the wanted scale nor below 1. On 600 x 400 even 1 does not fit,
    // and 1 is still the answer. With the frame, 2 would need 1280 + 4 pixels of width, so it
    // falls to 1.
    for (const FitCase& c : cases) EXPECT_EQ(largestFittingScale(c.wanted, c.area, c.frame, bar), c.scale) << c.what;
}

class Window : public testing::Test {
protected:
    // EXPECT is used because googletest's ASSERT macros return from the function and cannot stand
    // in a constructor.
    Window() {
        std::string error;
        EXPECT_TRUE(display.create(error)) << error;
        host.attach(form);
    }
    // The order of these members matters: host refers to display, platform to all the parts above
    // it, and form to platform. They are built in this order and destroyed in reverse, so nothing
    // outlives what it refers to.
    QtPresenter display{QtPresenter::Path::raster, 1};
    test::FakeResources resources;
    test::FakeSound sound{false};
    SystemClock clock;
    PosixFileStore files;
    QtWindowHost host{display};
    Platform platform{display, sound, host.input(), clock, host, resources, files};
    TfrmDirectx form{platform};
};

// Resized, the window shows the field at the largest whole scale that fits, centred on black,
// and the menu bar's font at that scale.
TEST_F(Window, AResizedWindowShowsTheFieldCentredAtTheScaleThatFits) {
    host.show();
    GameWindow& w = host.window();
    QWidget* client = display.clientWidget();
    const QFont base = w.menuBar()->font();
    ASSERT_EQ(host.menuScale(), 1);
    display.fill(0xFF0000);  // 0x00BBGGRR: blue
    display.backSurface();
    struct Size {
        QSize window;
        int scale;
    };
    // The sizes go up, down and up again, so the scale has to shrink as well as grow. 1500 / 640
    // is 2.3, which gives 2, and 2000 / 640 is 3.1, which gives 3.
    for (const Size& s : {Size{{1500, 1200}, 2}, Size{{700, 600}, 1}, Size{{2000, 1600}, 3}}) {
        SCOPED_TRACE(s.scale);
        w.resize(s.window);
        // A resize takes effect through the event loop, so the test waits for the size and the
        // scale instead of reading them at once.
        ASSERT_TRUE(runUntil([&] { return w.size() == s.window && host.menuScale() == s.scale; }));
        // The menu bar's height changes with its font, so the client area settles only after the
        // bar does. A grab made earlier could have the wrong size.
        ASSERT_TRUE(runUntil([&] { return client->size() == QSize(s.window.width(), s.window.height() - w.menuBar()->height()); }));
        EXPECT_NEAR(w.menuBar()->font().pointSizeF(), base.pointSizeF() * s.scale, 0.01);
        const QSize area = client->size();
        const QImage shot = client->grab().toImage();
        const int fw = 640 * s.scale, fh = 480 * s.scale;
        // For a 1500 pixel wide window at scale 2 the field is 1280 wide and starts at (1500 -
        // 1280) / 2 = 110.
        const int left = (area.width() - fw) / 2, top = (area.height() - fh) / 2;
        // The mask drops the alpha byte. What is left is 0xRRGGBB, the reverse of the presenter's
        // order, so the blue filled in above reads as 0x0000FF.
        const auto at = [&](int x, int y) { return shot.pixel(x, y) & 0xFFFFFF; };
        EXPECT_EQ(at(left, top), 0x0000FFu);
        EXPECT_EQ(at(left + fw - 1, top + fh - 1), 0x0000FFu);
        // The pixel just outside the field exists only if there is a border on that side. Without
        // these conditions a field that fills the area would be read outside the image.
        if (left > 0) {
            EXPECT_EQ(at(left - 1, top), 0u);
        }
        if (top > 0) {
            EXPECT_EQ(at(left, top - 1), 0u);
        }
        if (left + fw < area.width()) {
            EXPECT_EQ(at(left + fw, top + fh - 1), 0u);
        }
        if (top + fh < area.height()) {
            EXPECT_EQ(at(left + fw - 1, top + fh), 0u);
        }
        // The corner is black as soon as there is a border on the left or at the top, and belongs
        // to the field only when there is neither.
        EXPECT_EQ(at(0, 0), left > 0 || top > 0 ? 0u : 0x0000FFu);
    }
    // The window stops at the field's own size.
    EXPECT_EQ(w.minimumSize().width(), 640);
}

TEST_F(Window, TheSettingsEntryEndsTheMenuAndItsBoxStopsTheTicks) {
    // tickingInside starts as true, so only a callback that ran and found the ticks stopped can
    // turn it false.
    bool opened = false, tickingInside = true;
    host.addSettingsEntry([&] {
        opened = true;
        tickingInside = host.ticking();
    });
    const QList<QAction*> actions = host.optionsMenu()->actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.back()->text(), QStringLiteral("Se&ttings..."));
    host.show();
    form.FormCreate();
    host.updateDriver();
    // The ticks have to be running before the entry is chosen, or finding them stopped inside it
    // would prove nothing.
    ASSERT_TRUE(runUntil([&] { return host.ticking(); }));
    actions.back()->trigger();
    EXPECT_TRUE(opened);
    EXPECT_FALSE(tickingInside);
}

// Asked only in a game: No keeps it going, Yes ends the program as Escape does.
TEST_F(Window, AskBeforeQuittingAsksOnlyInAGame) {
    host.show();
    form.FormCreate();
    int asked = 0;
    bool answer = false;
    bool tickingWhileAsked = true;
    host.setQuitGuard([&] {
        // The count shows how often the question came up, and the answer is read from the variable
        // at each call, so the test can change its mind between presses.
        ++asked;
        tickingWhileAsked = host.ticking();
        return answer;
    });
    const auto escape = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9, 0xff1b, 0);
        QApplication::sendEvent(&host.window(), &press);
    };
    form.S.GameMode = gmJuego;
    escape();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(tickingWhileAsked);
    EXPECT_FALSE(form.closed()) << "No keeps the game";
    // The entry is found by its position in the menu, so an entry added or moved before it changes
    // what this triggers. Exit has to ask just as the Escape key does.
    host.optionsMenu()->actions()[6]->trigger();  // Exit (ESC)
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(form.closed());
    answer = true;
    escape();
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(form.closed());
}

TEST_F(Window, OutsideAGameEscapeEndsTheProgramWithoutAsking) {
    host.show();
    form.FormCreate();
    int asked = 0;
    // The guard counts and then says No. If it were asked here by mistake, both the count and
    // closed() would show it.
    host.setQuitGuard([&] { return ++asked, false; });
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9, 0xff1b, 0);
    QApplication::sendEvent(&host.window(), &press);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(form.closed());
}

// While the mouse steers, each read gives the motion in field pixels times the sensitivity; the
// rest of a division waits for the next read.
TEST_F(Window, FollowingTheMouseReadsFieldPixelsTimesTheSensitivity) {
    host.show();
    host.window().activateWindow();
    // Activation comes from the window system and takes a while, so the test goes on only once the
    // input counts as being in the foreground.
    ASSERT_TRUE(runUntil([this] { return host.input().foreground(); }));
    form.FormCreate();
    // With the timer off no tick runs between the moves, and the motion is left for the test's own
    // reads.
    form.DXTimer.SetEnabled(false, 0);
    ASSERT_TRUE(runUntil([this] { return !host.ticking(); }));
    form.S.GameMode = gmJuego;
    form.S.Paused = false;
    QWidget* client = host.window().centralWidget();
    const auto centre = [&] { return client->mapToGlobal(client->rect().center()); };
    const auto move = [&](int dx) {
        // dx counts from the centre of the client area and not from the last position, which is
        // why two moves of 30 in a row both read 30. The centre is worked out anew each time
        // because the resize below moves it.
        const QPoint global = centre() + QPoint(dx, 0);
        QWindow* window = host.window().windowHandle();
        QMouseEvent event(QEvent::MouseMove, QPointF(window->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window, &event);
        // The read comes right after the event, before anything queued is handled. processEvents
        // then clears the queue so that it does not mix into the next move.
        const int read = host.input().readMouse().dx;
        QApplication::processEvents();
        return read;
    };
    move(0);
    EXPECT_EQ(move(30), 30) << "the direction rule reads the pointer's own pixels";
    host.input().setFollow(true, 100);
    EXPECT_EQ(move(30), 30);
    host.input().setFollow(true, 50);
    // 30 * 50 / 100 = 15, with nothing left over.
    EXPECT_EQ(move(30), 15);
    // -3 at half speed is -1.5: -1 is given and -0.5 is kept. The next -1 adds another -0.5, which
    // makes a whole -1.
    EXPECT_EQ(move(-3), -1);
    EXPECT_EQ(move(-1), -1) << "the half left over from before";
    // Twice as large: twice the pointer's distance for the same field pixels.
    host.window().resize(1300, 1000);
    // 1300 pixels of width hold the field at scale 2, 1280 wide, so two pointer pixels now make
    // one field pixel.
    ASSERT_TRUE(runUntil([&] { return client->width() == 1300; }));
    // A move of 0 whose result is ignored, so that nothing from the resize counts in the checks
    // that follow.
    move(0);
    host.input().setFollow(true, 100);
    EXPECT_EQ(move(30), 15);
    // Half a field pixel gives 0 and is kept, and the second half completes it on the next read.
    EXPECT_EQ(move(1), 0);
    EXPECT_EQ(move(1), 1);
    // Paused, the mouse does not steer: nothing moves, and nothing is kept for later.
    form.S.Paused = true;
    EXPECT_EQ(move(40), 0);
    form.S.Paused = false;
    move(0);
    // The 40 moved during the pause must not turn up now, or the paddle would jump when the game
    // goes on.
    EXPECT_EQ(move(0), 0);
}

// ---- The name box ---------------------------------------------------------------------------------

// The caption is in the title bar: the box is at least as wide as the caption in the title font
// (bold, the larger of the desktop's title and widget fonts) and the title bar's buttons.
TEST_F(Window, TheNameBoxShowsItsWholeCaptionWithALargeDesktopFont) {
    // The application font is shared by all tests in this program, so it is kept here and put back
    // at the end.
    const QFont before = QApplication::font();
    const QString caption = QStringLiteral("Congratulations, you get the place 10");
    for (qreal points : {9.0, 14.0, 22.0}) {
        SCOPED_TRACE(points);
        QFont font = before;
        font.setPointSizeF(points);
        QApplication::setFont(font);
        int width = 0;
        // inputQuery returns only when its box has closed, so the measuring has to be arranged
        // before the call.
        whenModalOpens([&](QWidget* modal) { width = modal->width(); });
        std::string text = "Player";
        host.inputQuery(caption.toStdString(), "Please write your name (10 characters maximum):", text);
        // Bold is set on the local copy after the box has closed. It serves to measure the title
        // and does not change the application's font.
        font.setBold(true);
        const QFontMetrics metrics(font);
        // The window menu's icon and three buttons, each about a line and a half square.
        const int buttons = 4 * (metrics.height() * 3 / 2);
        // No wider than the screen, though.
        const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
        // With a large font the caption may need more than the screen has. The lower limit is then
        // the screen's width, so that both checks can hold together.
        EXPECT_GE(width, std::min(metrics.horizontalAdvance(caption) + buttons, screen)) << "a " << points << " pt font";
        EXPECT_LE(width, screen);
    }
    QApplication::setFont(before);
}

}  // namespace
}  // namespace tam
