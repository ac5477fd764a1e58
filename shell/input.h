// The input component: keyboard, mouse and joystick joined into 36 held states.
#pragma once

#include <bitset>
#include <cstdint>
#include <utility>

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
    StateButton10,
    StateButton11,
    StateButton12,
    StateButton13,
    StateButton14,
    StateButton15,
    StateButton16,
    StateButton17,
    StateButton18,
    StateButton19,
    StateButton20,
    StateButton21,
    StateButton22,
    StateButton23,
    StateButton24,
    StateButton25,
    StateButton26,
    StateButton27,
    StateButton28,
    StateButton29,
    StateButton30,
    StateButton31,
    StateButton32,
};
inline constexpr int kStateCount = 36;
static_assert(StateButton32 == kStateCount - 1);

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

    // The paddle follows the mouse: horizontal motion (in field pixels) is kept for the paddle to
    // take instead of giving a direction.
    bool MouseFollows = false;
    int takeMouseTravel() { return std::exchange(mouseTravel_, 0); }

    void UpdateInput(InputBackend& devices);
    bool held(int state) const { return States.test(static_cast<std::size_t>(state)); }

    // A raw axis (-32768..32767) scaled to -range..+range. Within the dead zone (per cent of the half
    // range on each side of the centre) it reads 0; beyond it the value ramps from 0 to the full range.
    static int scaleAxis(int raw, int range, int deadZonePercent);

private:
    TDXInputStates previousRaw_;
    int mouseTravel_ = 0;
};

}  // namespace tam
