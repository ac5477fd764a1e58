#include "platform/qt/input.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>

#include <algorithm>

#include "platform/qt/x11/server.h"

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

void QtInput::setRelativeMotion(std::unique_ptr<RelativeMotion> source) {
    holdPointer(false);
    relative_ = std::move(source);
}

void QtInput::holdPointer(bool on) {
    if (!relative_ || on == locked_) return;
    locked_ = on;
    // On the play area's own surface where it has one: the one the pointer is over.
    relative_->lock(on ? (watched_[1] ? watched_[1] : watched_[0]).data() : nullptr, on);
}

void QtInput::watchPointer(QWidget* playArea) {
    holdPointer(false);
    for (QPointer<QWindow>& w : watched_) {
        if (w) w->removeEventFilter(this);
        w = nullptr;
    }
    playArea_ = playArea;
    if (playArea && window_ && window_->windowHandle()) {
        watched_[0] = window_->windowHandle();
        if (QWindow* own = playArea->windowHandle(); own && own != watched_[0]) watched_[1] = own;
        for (QPointer<QWindow>& w : watched_)
            if (w) w->installEventFilter(this);
    }
    forgetMotion();
    engaged_ = false;
}

void QtInput::forgetMotion() {
    havePointer_ = false;
    haveOrigin_ = false;
    dx_ = dy_ = 0;
}

bool QtInput::eventFilter(QObject* watched, QEvent* event) {
    // Positions in the play area's own window count from its corner.
    const QPoint offset =
        watched == watched_[1] && playArea_ && window_ ? playArea_->mapTo(window_, QPoint(0, 0)) : QPoint();
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        const auto* e = static_cast<QMouseEvent*>(event);
        pointerAt(e->globalPosition().toPoint(), e->position().toPoint() + offset);
        break;
    }
    case QEvent::Enter: {
        const auto* e = static_cast<QEnterEvent*>(event);
        pointerAt(e->globalPosition().toPoint(), e->position().toPoint() + offset);
        break;
    }
    case QEvent::Leave:
        inPlayArea_ = false;
        break;
    default:
        break;
    }
    return false;
}

void QtInput::pointerAt(QPoint global, QPoint local) {
    // Positions, not the events' own deltas: motion events may be merged, and the one a return to
    // the centre makes then counts only from where the return put the pointer.
    if (havePointer_) {
        dx_ += global.x() - pointer_.x();
        dy_ += global.y() - pointer_.y();
    }
    pointer_ = global;
    havePointer_ = true;
    origin_ = global - local;
    haveOrigin_ = true;
    inPlayArea_ = playRect().contains(local);
}

QRect QtInput::playRect() const {
    if (!playArea_ || !window_) return {};
    return QRect(playArea_->mapTo(window_, QPoint(0, 0)), playArea_->size());
}

void QtInput::recentre() {
    if (!window_ || !watched_[0]) return;
    const QPoint local = playRect().center();
    // Where the server put the window, as its events tell.
    const QPoint target = (haveOrigin_ ? origin_ : window_->mapToGlobal(QPoint(0, 0))) + local;
    if (havePointer_ && pointer_ == target) return;
    // Nothing moves the pointer there: Qt would only warn.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
    // Relative to our own window: no reply to wait for, unlike QCursor.
    const qreal ratio = window_->devicePixelRatioF();
    if (!x11WarpPointer(window_->winId(), qRound(local.x() * ratio), qRound(local.y() * ratio))) {
        QCursor::setPos(target);
        // Where the pointer cannot be moved (Wayland) motion goes on counting from where it is.
        if (QCursor::pos() != target) return;
    }
    // Motion from here on counts from the centre; the move there itself is no motion.
    pointer_ = target;
    havePointer_ = true;
    inPlayArea_ = true;
}

void QtInput::setFollow(bool follows, int sensitivityPercent) {
    follows_ = follows;
    sensitivity_ = std::max(1, sensitivityPercent);
    followRest_ = 0;
}

int QtInput::followMotion(int dx) {
    if (!engaged_) {
        followRest_ = 0;
        return 0;
    }
    const long long unit = 100LL * std::max(1, fieldScale_ ? fieldScale_() : 1);
    followRest_ += static_cast<long long>(dx) * sensitivity_;
    const long long field = followRest_ / unit;
    followRest_ -= field * unit;
    return static_cast<int>(field);
}

MouseRead QtInput::readMouse() {
    MouseRead read;
    read.dx = dx_;
    read.dy = dy_;
    dx_ = dy_ = 0;
    const bool capture = capture_ && capture_();
    engaged_ = capture && (engaged_ || inPlayArea_);
    if (relative_) {
        // Drained even when not steering: what came before the hold is no motion of it.
        const QPoint moved = relative_->takeMotion();
        holdPointer(engaged_);
        if (locked_) {
            read.dx = moved.x();
            read.dy = moved.y();
        }
    } else if (engaged_) {
        recentre();
    }
    if (!foreground()) return {};
    if (follows_) read.dx = followMotion(read.dx);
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
