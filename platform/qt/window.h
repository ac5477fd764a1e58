// The main window: caption, a client area of 640 x 480 or more below the "&Options" menu, keys, the closing
// path, the modal boxes, and the loop that drives the frame timer.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <map>
#include <memory>

#include "platform/qt/input.h"
#include "platform/qt/presenter.h"
#include "shell/form.h"

class QAction;
class QMenu;
class QMenuBar;
class QStyle;

namespace tam {

class GameWindow : public QMainWindow {
public:
    GameWindow();

    std::function<void(QKeyEvent*)> onKeyPress, onKeyRelease;
    std::function<void()> onClose, onDeactivate;
    std::function<void()> onActivationChange;
    std::function<void()> onStateChange;  // minimized, full screen
    std::function<void()> onResize;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// The program's own window icon, 32 x 32 in 16 colours.
QPixmap windowIconPixmap();

// What the command line asks of the window.
struct WindowOptions {
    int scale = 1;  // the window opens at this scale, or a smaller one that fits; 0: the largest that fits
    bool fullscreen = false;
    // In play, a frame at every period of the screen, the things in motion drawn between the
    // engine's last two steps.
    bool smooth = false;
};

class MenuBarHeights;

class QtWindowHost : public WindowBackend {
public:
    explicit QtWindowHost(QtPresenter& presenter, WindowOptions options = {});
    ~QtWindowHost() override;
    QtWindowHost(const QtWindowHost&) = delete;
    QtWindowHost& operator=(const QtWindowHost&) = delete;

    QtInput& input() { return input_; }
    GameWindow& window() { return *window_; }
    void setJoystick(std::function<JoystickRead()> read) { input_.setJoystick(std::move(read)); }
    // Told when the application gains (true) or loses (false) activation.
    void setFocusListener(std::function<void(bool)> listener) { focusListener_ = std::move(listener); }

    // Connects the menu, the keys and the frame loop to the form.
    void attach(TfrmDirectx& form);
    // Shows the window at the scale that fits the screen, centred on it (in full screen when
    // asked). Resized, the window shows the field at the largest whole scale that fits, centred
    // on black, and the menu bar's font at that scale.
    void show();
    // The scale the window opened at; less than asked when that did not fit.
    int openingScale() const { return openingScale_; }
    // The scale the menu bar's font is drawn at now.
    int menuScale() const { return menuScale_; }
    // Opens the window at another scale (0: the largest that fits), unless in full screen.
    void setScale(int scale);
    void setSmooth(bool on) { options_.smooth = on; }
    // Adds "Settings..." at the end of the menu; open runs the box (inside runModal).
    void addSettingsEntry(std::function<void()> open);
    // Runs a box of the host's own the way the game's boxes run: no ticks meanwhile.
    void runModal(const std::function<void()>& box);
    // Asked before Escape or Exit ends a game in play; false keeps the game going.
    void setQuitGuard(std::function<bool()> guard) { quitGuard_ = std::move(guard); }
    // Full screen: the frame at the largest whole scale that fits, centred on black, no menu bar.
    // Leaving it puts the window back as it was. F11 toggles it.
    void setFullScreen(bool on);
    bool fullScreen() const { return fullScreen_; }
    // The game has the keyboard and the pointer: no menu, box or other program is in front.
    bool gameInFront() const;
    // Starts or stops the frame loop as the form's timer and the open menus and boxes say.
    void updateDriver();
    bool ticking() const { return presenter_.clock().active(); }
    QMenu* optionsMenu() const { return menu_; }
    const WindowOptions& options() const { return options_; }

    void close() override;
    void setMenuChecked(MenuId item, bool checked) override;
    void hideCursor() override;
    void messageBox(const std::string& title, const std::string& text) override;
    void errorBox(const std::string& title, const std::string& text) override;
    bool inputQuery(const std::string& caption, const std::string& prompt, std::string& text) override;
    std::string shortDate(double date) const override;

private:
    class ModalScope;
    class EventFilter;

    bool ticksAllowed() const;
    void tick();
    void stopTicks();
    void keyPress(QKeyEvent* event);
    void keyRelease(QKeyEvent* event);
    void formClose();
    void applicationStateChanged(Qt::ApplicationState state);
    void menuCommand(const char* name, QAction* action);
    bool filterEvent(QObject* watched, QEvent* event);
    // Gives the keyboard back to the game when the menu bar holds it.
    void releaseMenuBar();
    // Hides the pointer over the play area while the game is in front, shows it otherwise.
    void updatePointer();
    int fittingScale(int wanted) const;
    void sizeToScale(int scale);
    void fitMenuFont();
    bool quitConfirmed();

    QtPresenter& presenter_;
    WindowOptions options_;
    // Both outlive the window they serve.
    std::unique_ptr<QStyle> menuBarStyle_;
    std::unique_ptr<EventFilter> filter_;
    std::unique_ptr<GameWindow> window_;
    QtInput input_;
    TfrmDirectx* form_ = nullptr;
    QMenuBar* bar_ = nullptr;  // the window's
    QMenu* menu_ = nullptr;
    std::map<MenuId, QAction*> checkable_;
    bool inTick_ = false;  // a box closing inside a tick leaves the next one to that tick
    QTimer supervisor_;  // restarts the ticker once the menu or a box is gone
    int modalDepth_ = 0;
    bool menuOpen_ = false;
    bool applicationActive_ = false;
    bool cursorHidden_ = false;  // the form hid the pointer
    bool fullScreen_ = false;
    bool redispatching_ = false;
    QRect normalGeometry_;  // of the window before full screen
    std::unique_ptr<MenuBarHeights> barHeights_;
    int openingScale_ = 1;
    int menuScale_ = 1;
    std::function<bool()> quitGuard_;
    std::function<void(bool)> focusListener_;
    // The last days shortDate wrote out (the ten records and the best one).
    struct DateText {
        qint64 days = 0;
        std::string text;
    };
    mutable std::array<DateText, 12> dates_;
    mutable std::size_t nextDate_ = 0;
};

}  // namespace tam
