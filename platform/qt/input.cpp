#include "platform/qt/input.h"

#include <QApplication>
#include <QCursor>
#include <algorithm>

namespace tam {

void QtInput::keyPressed(std::uint16_t virtualKey, std::uint32_t scanCode) {
    if (virtualKey == 0) return;
    for (HeldKey& k : held_)
        if (k.scanCode == scanCode && (scanCode != 0 || k.virtualKey == virtualKey)) {
            k.virtualKey = virtualKey;
            return;
        }
    held_.push_back({scanCode, virtualKey});
}

void QtInput::keyReleased(std::uint16_t virtualKey, std::uint32_t scanCode) {
    std::erase_if(held_, [&](const HeldKey& k) {
        return scanCode != 0 ? k.scanCode == scanCode : k.virtualKey == virtualKey;
    });
}

bool QtInput::foreground() const {
    return window_ && QApplication::activeWindow() == window_ && !window_->isMinimized();
}

bool QtInput::keyDown(std::uint32_t virtualKey) const {
    if (!foreground()) return false;
    return std::any_of(held_.begin(), held_.end(),
                       [&](const HeldKey& k) { return k.virtualKey == virtualKey; });
}

MouseRead QtInput::readMouse() {
    // Movement counts from the previous read wherever the pointer went, as a relative device does.
    const QPoint now = QCursor::pos();
    MouseRead read;
    if (havePointer_) {
        read.dx = now.x() - pointer_.x();
        read.dy = now.y() - pointer_.y();
    }
    pointer_ = now;
    havePointer_ = true;
    if (!foreground()) return {};
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    read.buttons[0] = buttons.testFlag(Qt::LeftButton);
    read.buttons[1] = buttons.testFlag(Qt::RightButton);
    read.buttons[2] = buttons.testFlag(Qt::MiddleButton);
    return read;
}

JoystickRead QtInput::readJoystick() {
    if (!joystick_) return {};
    const JoystickRead read = joystick_();
    return foreground() ? read : JoystickRead{};
}

}  // namespace tam
