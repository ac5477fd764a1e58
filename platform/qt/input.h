// The devices as the window sees them: keys held by virtual-key code, the mouse, the joystick.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "shell/platform.h"

namespace tam {

// Where the window system lets no program move the pointer (Wayland), it holds the pointer still
// instead and tells its motion as it comes.
class RelativeMotion {
public:
    virtual ~RelativeMotion() = default;
    // Holds the pointer on that window (null, or on false: lets it go).
    virtual void lock(QWindow* window, bool on) = 0;
    // The motion since the last call, locked or not.
    virtual QPoint takeMotion() = 0;
};

class QtInput : public QObject, public InputBackend {
public:
    explicit QtInput(QWidget* window) : window_(window) {}
    ~QtInput() override { watchPointer(nullptr); }
    QtInput(const QtInput&) = delete;
    QtInput& operator=(const QtInput&) = delete;

    void setJoystick(std::function<JoystickRead()> read) { joystick_ = std::move(read); }

    // Key events of the main window. A key is known by its scan code, so that its release
    // matches its press whatever the modifiers did in between.
    void keyPressed(std::uint16_t virtualKey, std::uint32_t scanCode);
    void keyReleased(std::uint16_t virtualKey, std::uint32_t scanCode);
    // Forgets every held key: releases that go to another window are never seen.
    void clearKeys() { held_.clear(); }

    // The mouse moves as a relative device: the deltas of the window's motion events, summed
    // until the next read. playArea is the client widget, whose centre the pointer is returned to
    // while captured; null stops watching.
    void watchPointer(QWidget* playArea);
    // Forgets motion not yet read, e.g. made over a box that had the pointer meanwhile.
    void forgetMotion();
    // Whether the mouse steers now. While it does, and once the pointer has been over the play
    // area, each read puts the pointer back at the play area's centre, so that motion never
    // meets an edge of the screen.
    void setCaptureRule(std::function<bool()> capture) { capture_ = std::move(capture); }
    bool captured() const { return engaged_; }
    // The paddle follows the mouse: while the mouse steers, each read gives the motion in field
    // pixels (screen pixels over fieldScale(), times sensitivity per cent, the rest kept for the
    // next read); otherwise no motion. Off, motion is read as it is, for its direction.
    void setFollow(bool follows, int sensitivityPercent);
    void setFieldScale(std::function<int()> scale) { fieldScale_ = std::move(scale); }
    // While the mouse steers, the pointer is held by this and the motion is its own, the pointer
    // never returned to the centre.
    void setRelativeMotion(std::unique_ptr<RelativeMotion> source);
    // Lets a held pointer go at once, for a menu or a box that opens between reads; the next read
    // that steers holds it again.
    void letGo() { holdPointer(false); }

    bool foreground() const override;
    bool keyDown(std::uint32_t virtualKey) const override;
    MouseRead readMouse() override;
    JoystickRead readJoystick() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct HeldKey {
        std::uint32_t scanCode;
        std::uint16_t virtualKey;
    };

    void pointerAt(QPoint global, QPoint local);  // local: in the window's coordinates
    QRect playRect() const;  // in the window's coordinates
    void recentre();
    void holdPointer(bool on);
    int followMotion(int dx);

    QPointer<QWidget> window_;
    QPointer<QWidget> playArea_;
    // The window's own, and the play area's when it has one (frames drawn straight by the X
    // server); each takes the motion over it.
    QPointer<QWindow> watched_[2];
    std::function<JoystickRead()> joystick_;
    std::function<bool()> capture_;
    std::vector<HeldKey> held_;
    bool havePointer_ = false;  // pointer_ holds where the last motion event put the pointer
    QPoint pointer_;            // global
    bool haveOrigin_ = false;
    QPoint origin_;  // the window's top left corner, global, from the last motion event
    int dx_ = 0, dy_ = 0;       // motion since the last read
    bool inPlayArea_ = false;
    bool engaged_ = false;  // captured, and the pointer has been over the play area since
    bool follows_ = false;
    int sensitivity_ = 100;
    long long followRest_ = 0;  // in screen pixels times per cent
    std::function<int()> fieldScale_;
    std::unique_ptr<RelativeMotion> relative_;
    bool locked_ = false;
};

}  // namespace tam
