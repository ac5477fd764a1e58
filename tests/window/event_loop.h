// Driving Qt's event loop from a test: until a condition holds, for a time, or until a modal box opens.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace tam::testing_loop {

// Runs the event loop until the condition holds or the time is up.
inline bool runUntil(const std::function<bool()>& condition, int timeoutMs = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void runFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs once the next modal box is open; the box is closed afterwards if inspect left it open.
inline void whenModalOpens(std::function<void(QWidget*)> inspect) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, inspect] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        poll->stop();
        poll->deleteLater();
        inspect(modal);
        if (modal->isVisible()) modal->close();
    });
    poll->start(10);
}

}  // namespace tam::testing_loop
