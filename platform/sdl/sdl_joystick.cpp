#include "platform/sdl/sdl_joystick.h"

#include <SDL.h>

#include <algorithm>

namespace tam {

SdlJoystick::SdlJoystick() {
    // Without SDL's video there is no window focus for SDL to judge; the game asks the window.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Its event subsystem would take SIGINT and SIGTERM for an event nobody reads: the program must
    // still end on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return;
    subsystem_ = true;
    // Nobody drains SDL's event queue here; the state is polled instead.
    SDL_JoystickEventState(SDL_IGNORE);
}

SdlJoystick::~SdlJoystick() {
    if (joystick_) SDL_JoystickClose(joystick_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

JoystickRead SdlJoystick::read() {
    JoystickRead r;
    if (!subsystem_) return r;
    // Looking for a device plugged in costs system calls on every update: without one open, the
    // look is taken every kLookEvery reads (half a second of frames), not each frame.
    if (!joystick_ && ++readsSinceLook_ < kLookEvery) return r;
    readsSinceLook_ = 0;
    // Updates the open devices and notices the ones plugged in or out.
    SDL_JoystickUpdate();
    if (joystick_ && !SDL_JoystickGetAttached(joystick_)) {
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
    }
    if (!joystick_ && SDL_NumJoysticks() > 0) {
        joystick_ = SDL_JoystickOpen(0);
        if (joystick_) SDL_JoystickUpdate();
    }
    if (!joystick_) return r;
    r.present = true;
    const int axes = SDL_JoystickNumAxes(joystick_);
    if (axes > 0) r.x = SDL_JoystickGetAxis(joystick_, 0);
    if (axes > 1) r.y = SDL_JoystickGetAxis(joystick_, 1);
    const int buttons = std::min(SDL_JoystickNumButtons(joystick_), 32);
    for (int b = 0; b < buttons; ++b)
        if (SDL_JoystickGetButton(joystick_, b)) r.buttons |= 1u << b;
    return r;
}

}  // namespace tam
