// The game in its window.
#include <QApplication>
#include <cstdio>

#include "platform/posix/file_store.h"
#include "platform/qt/presenter.h"
#include "platform/qt/system_clock.h"
#include "platform/qt/window.h"
#include "shell/form.h"

#if TAMBERLIN_HAVE_ASSETS
#include "assets/resources.h"
#endif
#if TAMBERLIN_HAVE_SDL
#include <SDL.h>

#include "platform/sdl/sdl_joystick.h"
#include "platform/sdl/sdl_sound.h"
#endif
#if !TAMBERLIN_HAVE_ASSETS || !TAMBERLIN_HAVE_SDL
#include "app/tamberlin/fallbacks.h"
#endif

namespace {

#if TAMBERLIN_HAVE_ASSETS
using GameResources = tam::QtResources;
#else
using GameResources = tam::NoResources;
#endif
#if TAMBERLIN_HAVE_SDL
using GameSound = tam::SdlSound;
using GameJoystick = tam::SdlJoystick;
#else
using GameSound = tam::NoSound;
using GameJoystick = tam::NoJoystick;
#endif

}  // namespace

int main(int argc, char** argv) {
    // Without any display Qt would abort with a core dump; say plainly what is missing instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("tamberlin: no display to open the window on (DISPLAY is not set)\n", stderr);
        return 1;
    }
    QApplication app(argc, argv);
#if TAMBERLIN_HAVE_SDL
    // SDL would turn SIGINT and SIGTERM into events nobody reads, and the program would not end.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
#endif

    tam::QtPresenter display(tam::QtPresenter::Path::TAMBERLIN_PRESENTER_PATH);
    GameResources resources;
    GameSound sound;
    GameJoystick joystick;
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
