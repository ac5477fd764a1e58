// Windows virtual-key codes of the physical keys, from what an X11 key event carries.
#pragma once

#include <cstdint>

namespace tam {

// What a key event says of its key: the Qt key, the X keycode and the X keysym.
struct KeyEventCodes {
    int qtKey = 0;
    std::uint32_t scanCode = 0;
    std::uint32_t keysym = 0;
};

// The virtual-key code of the key, 0 when it has none. The keypad gives its digit codes whatever
// the NumLock state, and the digit row its digits whatever the Shift state, as the game's key
// table expects of physical keys.
std::uint16_t virtualKeyOf(const KeyEventCodes& codes);

}  // namespace tam
