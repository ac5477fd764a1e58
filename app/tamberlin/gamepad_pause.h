// A gamepad's Start in the window: the Pause command.
#pragma once

#include <QAction>
#include <QMenu>
#include <QMetaObject>

#include "platform/qt/window.h"
#include "platform/sdl/sdl_joystick.h"

namespace tam {

// Start is the Pause command, as the menu gives it: seen within a frame, it is carried out after
// that frame, once per press, while the game is in front.
inline void routeStartToPause(SdlJoystick& joystick, QtWindowHost& host) {
    QAction* pause = host.optionsMenu()->findChild<QAction*>(QStringLiteral("optPausa"));
    if (!pause) return;
    joystick.setStartListener([pause, &host] {
        QMetaObject::invokeMethod(
            pause,
            [pause, &host] {
                if (host.gameInFront()) pause->trigger();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace tam
