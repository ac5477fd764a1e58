// The main window: caption, fixed 640 x 480 client area, the "&Options" menu, keys, the closing
// path, the modal boxes, and the loop that drives the frame timer.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "platform/qt/input.h"
#include "platform/qt/presenter.h"
#include "shell/form.h"

class QAction;
class QMenu;

namespace tam {

class GameWindow : public QMainWindow {
public:
    GameWindow();

    std::function<void(QKeyEvent*)> onKeyPress, onKeyRelease;
    std::function<void()> onClose, onDeactivate;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
};

// The program's own window icon, 32 x 32 in 16 colours.
QPixmap windowIconPixmap();

class QtWindowHost : public WindowBackend {
public:
    explicit QtWindowHost(QtPresenter& presenter);
    ~QtWindowHost() override;
    QtWindowHost(const QtWindowHost&) = delete;
    QtWindowHost& operator=(const QtWindowHost&) = delete;

    InputBackend& input() { return input_; }
    GameWindow& window() { return *window_; }
    void setJoystick(std::function<JoystickRead()> read) { input_.setJoystick(std::move(read)); }
    // Told when the application gains (true) or loses (false) activation.
    void setFocusListener(std::function<void(bool)> listener) { focusListener_ = std::move(listener); }

    // Connects the menu, the keys and the frame loop to the form.
    void attach(TfrmDirectx& form);
    // Shows the window at its fixed size, centred on the screen.
    void show();
    // Starts or stops the frame loop as the form's timer and the open menus and boxes say.
    void updateDriver();
    bool ticking() const { return ticker_.isActive(); }
    QMenu* optionsMenu() const { return menu_; }

    void close() override;
    void setMenuChecked(MenuId item, bool checked) override;
    void hideCursor() override;
    void messageBox(const std::string& title, const std::string& text) override;
    void errorBox(const std::string& title, const std::string& text) override;
    bool inputQuery(const std::string& caption, const std::string& prompt, std::string& text) override;
    std::string shortDate(double date) const override;

private:
    class ModalScope;

    bool ticksAllowed() const;
    void tick();
    void keyPress(QKeyEvent* event);
    void keyRelease(QKeyEvent* event);
    void formClose();
    void applicationStateChanged(Qt::ApplicationState state);
    void menuCommand(const char* name, QAction* action);

    QtPresenter& presenter_;
    std::unique_ptr<GameWindow> window_;
    QtInput input_;
    TfrmDirectx* form_ = nullptr;
    QMenu* menu_ = nullptr;
    std::map<MenuId, QAction*> checkable_;
    QTimer ticker_;      // zero interval: runs whenever the event queue is empty
    QTimer supervisor_;  // restarts the ticker once the menu or a box is gone
    int modalDepth_ = 0;
    bool menuOpen_ = false;
    bool applicationActive_ = false;
    std::function<void(bool)> focusListener_;
};

}  // namespace tam
