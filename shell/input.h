// The input component: keyboard, mouse and joystick joined into 36 held states.
#pragma once

#include <bitset>
#include <cstdint>

#include "shell/platform.h"

namespace tam {

enum TDXInputState : int {
    StateUp = 0,
    StateDown = 1,
    StateLeft = 2,
    StateRight = 3,
    StateButton1 = 4,
    StateButton2,
    StateButton3,
    StateButton4,
    StateButton5,
    StateButton6,
    StateButton7,
    StateButton8,
    StateButton9,
    StateButton32 = 35,
};
inline constexpr int kStateCount = 36;

using TDXInputStates = std::bitset<kStateCount>;

struct TDXInputDevice {
    bool Enabled = true;
    bool BindInputStates = true;
    bool ForceFeedback = false;
};

class TDXInput {
public:
    TDXInput();

    bool ActiveOnly = true;
    bool UseDirectInput = true;
    TDXInputDevice Keyboard, Mouse, Joystick;
    int JoystickID = 0;
    bool JoystickAutoCenter = true;
    int RangeX = 1000, RangeY = 1000, RangeZ = 1000;
    int DeadZoneX = 50, DeadZoneY = 50, DeadZoneZ = 50;  // per cent of the half range
    // 36 states x 3 Windows virtual-key codes, 0 for none.
    std::uint32_t Assigns[kStateCount][3] = {};

    TDXInputStates States;  // InputStates: the states held now

    void UpdateInput(InputBackend& devices);
    bool held(int state) const { return States.test(static_cast<std::size_t>(state)); }

    // An axis read scaled to -range..+range, with the dead zone reading 0.
    static int scaleAxis(int raw, int range, int deadZonePercent);

private:
    TDXInputStates previousRaw_;
};

}  // namespace tam
