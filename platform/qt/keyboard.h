// Windows virtual-key codes of the physical keys, from what an X11 key event carries, and the keys
// a player gives the paddle and button 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>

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

// The actions a player may give other keys, each up to three keys (virtual-key codes, 0 for none).
enum KeyAction : int { kActionLeft, kActionRight, kActionButton1 };
inline constexpr int kKeyActions = 3;
inline constexpr int kKeysPerAction = 3;
using ActionKeys = std::array<std::uint16_t, kKeysPerAction>;
using KeyBindings = std::array<ActionKeys, kKeyActions>;

// H, Left, keypad 4; L, Right, keypad 6; Z, Space.
KeyBindings defaultKeyBindings();
// "Left", "Right", "Button 1".
const char* actionName(int action);
// What a player calls the key: "H", "Left", "Num 4", "F2", "Space"; "Key 0xNN" for one without a name.
std::string keyName(std::uint16_t virtualKey);
// Why the key cannot be the action's key in that slot: it belongs to a command or to another
// action (the same action's other slots too). Empty when it can.
std::string keyRefusal(const KeyBindings& keys, int action, int slot, std::uint16_t virtualKey);

}  // namespace tam
