#include "shell/input.h"

#include <algorithm>
#include <cstdlib>

namespace tam {

TDXInput::TDXInput() {
    const auto assign = [this](int state, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        Assigns[state][0] = a;
        Assigns[state][1] = b;
        Assigns[state][2] = c;
    };
    assign(StateUp, 0x4B, 0x26, 0x68);     // K, Up, keypad 8
    assign(StateDown, 0x4A, 0x28, 0x62);   // J, Down, keypad 2
    assign(StateLeft, 0x48, 0x25, 0x64);   // H, Left, keypad 4
    assign(StateRight, 0x4C, 0x27, 0x66);  // L, Right, keypad 6
    assign(StateButton1, 0x5A, 0x20, 0);   // Z, Space
    assign(StateButton2, 0x58, 0x0D, 0);   // X, Enter
    assign(StateButton9, 0x71, 0, 0);      // F2
}

int TDXInput::scaleAxis(int raw, int range, int deadZonePercent) {
    // The centre lies between -1 and 0, so each side has its own length and both ends reach the range.
    const long long half = raw < 0 ? 32768 : 32767;
    const long long magnitude = std::min<long long>(std::llabs(static_cast<long long>(raw)), half);
    const long long dead = half * std::clamp(deadZonePercent, 0, 100) / 100;
    if (magnitude <= dead) return 0;
    const long long value = (magnitude - dead) * range / (half - dead);
    return static_cast<int>(raw < 0 ? -value : value);
}

void TDXInput::UpdateInput(InputBackend& devices) {
    TDXInputStates raw;
    const bool active = !ActiveOnly || devices.foreground();
    if (Keyboard.Enabled && Keyboard.BindInputStates && active) {
        for (int s = 0; s < kStateCount; ++s)
            for (std::uint32_t key : Assigns[s])
                if (key != 0 && devices.keyDown(key)) raw.set(static_cast<std::size_t>(s));
    }
    if (Mouse.Enabled) {
        // Read even in the background, so that movement made there is not seen on return.
        const MouseRead m = devices.readMouse();
        if (active && Mouse.BindInputStates) {
            if (MouseFollows)
                mouseTravel_ += m.dx;
            else if (m.dx < 0)
                raw.set(StateLeft);
            else if (m.dx > 0)
                raw.set(StateRight);
            if (m.dy < 0) raw.set(StateUp);
            if (m.dy > 0) raw.set(StateDown);
            for (int b = 0; b < 3; ++b)
                if (m.buttons[b]) raw.set(static_cast<std::size_t>(StateButton1 + b));
        }
    }
    if (Joystick.Enabled) {
        const JoystickRead j = devices.readJoystick();
        if (active && Joystick.BindInputStates && j.present) {
            const int x = scaleAxis(j.x, RangeX, DeadZoneX);
            const int y = scaleAxis(j.y, RangeY, DeadZoneY);
            if (x < 0) raw.set(StateLeft);
            if (x > 0) raw.set(StateRight);
            if (y < 0) raw.set(StateUp);
            if (y > 0) raw.set(StateDown);
            for (int b = 0; b < 32; ++b)
                if (j.buttons & (1u << b)) raw.set(static_cast<std::size_t>(StateButton1 + b));
        }
    }
    // States enter on their press and leave on their release.
    States |= raw & ~previousRaw_;
    States &= ~(previousRaw_ & ~raw);
    previousRaw_ = raw;
}

}  // namespace tam
