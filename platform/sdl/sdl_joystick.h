// Joystick 0 through SDL's joystick subsystem alone (no video, no event queue).
#pragma once

#include "shell/platform.h"

struct _SDL_Joystick;

namespace tam {

class SdlJoystick {
public:
    SdlJoystick();
    ~SdlJoystick();
    SdlJoystick(const SdlJoystick&) = delete;
    SdlJoystick& operator=(const SdlJoystick&) = delete;

    // The state now: raw X and Y axes and buttons 1 to 32. Opens the first joystick when one is
    // there and lets it go when it is unplugged; without one, present is false. Without one open,
    // a joystick plugged in is looked for at the first read and then every kLookEvery reads.
    JoystickRead read();
    static constexpr int kLookEvery = 30;

private:
    bool subsystem_ = false;
    int readsSinceLook_ = kLookEvery - 1;  // the first read looks
    _SDL_Joystick* joystick_ = nullptr;
};

}  // namespace tam
