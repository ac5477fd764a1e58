// The game in its window.
#include <QApplication>
#include <SDL.h>
#include <cstdio>

#include "assets/resources.h"
#include "platform/posix/file_store.h"
#include "platform/qt/presenter.h"
#include "platform/qt/system_clock.h"
#include "platform/qt/window.h"
#include "platform/sdl/sdl_joystick.h"
#include "platform/sdl/sdl_sound.h"
#include "shell/form.h"

int main(int argc, char** argv) {
    // Without any display Qt would abort with a core dump; say plainly what is missing instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("tamberlin: no display to open the window on (DISPLAY is not set)\n", stderr);
        return 1;
    }
    QApplication app(argc, argv);
    // SDL would turn SIGINT and SIGTERM into events nobody reads, and the program would not end.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");

    tam::QtPresenter display(tam::QtPresenter::Path::TAMBERLIN_PRESENTER_PATH);
    tam::QtResources resources;
    tam::SdlSound sound;
    tam::SdlJoystick joystick;
    tam::QtWindowHost host(display);
    host.setJoystick([&joystick] { return joystick.read(); });
    host.setFocusListener([&sound](bool focused) { sound.setFocused(focused); });
    tam::SystemClock clock;
    tam::PosixFileStore files;
    tam::Platform platform{display, sound, host.input(), clock, host, resources, files};

    // The components are made with the window: the sound device opens and the devices are
    // acquired here; then the window is shown and FormCreate starts the display and the timer.
    tam::TfrmDirectx form(platform);
    host.attach(form);
    host.show();
    form.FormCreate();
    host.updateDriver();
    app.exec();
    return 0;
}
