// The devices as the window sees them: keys held by virtual-key code, the mouse, the joystick.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "shell/platform.h"

namespace tam {

class QtInput : public InputBackend {
public:
    explicit QtInput(QWidget* window) : window_(window) {}

    void setJoystick(std::function<JoystickRead()> read) { joystick_ = std::move(read); }

    // Key events of the main window. A key is known by its scan code, so that its release
    // matches its press whatever the modifiers did in between.
    void keyPressed(std::uint16_t virtualKey, std::uint32_t scanCode);
    void keyReleased(std::uint16_t virtualKey, std::uint32_t scanCode);
    // Forgets every held key: releases that go to another window are never seen.
    void clearKeys() { held_.clear(); }

    bool foreground() const override;
    bool keyDown(std::uint32_t virtualKey) const override;
    MouseRead readMouse() override;
    JoystickRead readJoystick() override;

private:
    struct HeldKey {
        std::uint32_t scanCode;
        std::uint16_t virtualKey;
    };

    QPointer<QWidget> window_;
    std::function<JoystickRead()> joystick_;
    std::vector<HeldKey> held_;
    bool havePointer_ = false;
    QPoint pointer_;
};

}  // namespace tam
