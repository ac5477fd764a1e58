/*
 * Turns the codes of a key event into one virtual-key code, and gives such codes their names and
 * default bindings. virtualKeyOf tries its tables and ranges in a fixed order and the first match
 * wins, so that order decides what a key means. Code 0 stands for no key throughout: an unknown
 * key, or an empty binding slot. keyRefusal checks a wanted binding against the commands' keys and
 * the other slots, and words its answer with keyName and actionName.
 */
#include "platform/qt/keyboard.h"

#include <Qt>

namespace tam {

namespace {

// What from holds depends on the table: a keysym, an X keycode or a Qt key. vk must not be 0,
// which lookUp returns for no match.
struct Pair {
    std::uint32_t from;
    std::uint16_t vk;
};

// Keypad keysyms, NumLock on and off: KP_0..KP_9, then their meanings without NumLock (Insert,
// End, Down, Next, Left, Begin, Right, Home, Up, Prior), then * + - . Delete / Enter.
// clang-format off
constexpr Pair kKeypadSyms[] = {
    {0xffb0, 0x60}, {0xffb1, 0x61}, {0xffb2, 0x62}, {0xffb3, 0x63}, {0xffb4, 0x64},
    {0xffb5, 0x65}, {0xffb6, 0x66}, {0xffb7, 0x67}, {0xffb8, 0x68}, {0xffb9, 0x69},
    {0xff9e, 0x60}, {0xff9c, 0x61}, {0xff99, 0x62}, {0xff9b, 0x63}, {0xff96, 0x64},
    {0xff9d, 0x65}, {0xff98, 0x66}, {0xff95, 0x67}, {0xff97, 0x68}, {0xff9a, 0x69},
    {0xffaa, 0x6A}, {0xffab, 0x6B}, {0xffad, 0x6D}, {0xffae, 0x6E}, {0xff9f, 0x6E},
    {0xffaf, 0x6F}, {0xff8d, 0x0D},
};
// clang-format on

// X keycodes (evdev and the older xfree86 set agree on these) of keys whose keysym depends on
// the modifiers or the layout.
constexpr Pair kKeypadCodes[] = {
    {90, 0x60}, {87, 0x61}, {88, 0x62}, {89, 0x63}, {83, 0x64}, {84, 0x65}, {85, 0x66},
    {79, 0x67}, {80, 0x68}, {81, 0x69}, {63, 0x6A}, {86, 0x6B}, {82, 0x6D}, {91, 0x6E},
};
// By position, so the row gives digits whatever the layout or Shift makes of it: keycode 10 is '1'
// even where it types an exclamation mark. The 0 key comes after 9.
constexpr Pair kDigitRowCodes[] = {
    {10, '1'}, {11, '2'}, {12, '3'}, {13, '4'}, {14, '5'},
    {15, '6'}, {16, '7'}, {17, '8'}, {18, '9'}, {19, '0'},
};
// Letters by position (US layout), for layouts whose letters are not Latin.
constexpr Pair kLetterCodes[] = {
    {24, 'Q'}, {25, 'W'}, {26, 'E'}, {27, 'R'}, {28, 'T'}, {29, 'Y'}, {30, 'U'}, {31, 'I'}, {32, 'O'},
    {33, 'P'}, {38, 'A'}, {39, 'S'}, {40, 'D'}, {41, 'F'}, {42, 'G'}, {43, 'H'}, {44, 'J'}, {45, 'K'},
    {46, 'L'}, {52, 'Z'}, {53, 'X'}, {54, 'C'}, {55, 'V'}, {56, 'B'}, {57, 'N'}, {58, 'M'},
};
// The punctuation keys by position: the OEM codes.
constexpr Pair kOemCodes[] = {
    {47, 0xBA}, {21, 0xBB}, {59, 0xBC}, {20, 0xBD}, {60, 0xBE}, {61, 0xBF},
    {49, 0xC0}, {34, 0xDB}, {51, 0xDC}, {35, 0xDD}, {48, 0xDE}, {94, 0xE2},
};

// Several Qt keys may share a code. Shift+Tab arrives as Key_Backtab and must still count as Tab;
// AltGr counts as Alt, and the keypad's Enter as Return.
constexpr Pair kQtKeys[] = {
    {Qt::Key_Escape, 0x1B},   {Qt::Key_Tab, 0x09},    {Qt::Key_Backtab, 0x09}, {Qt::Key_Backspace, 0x08},
    {Qt::Key_Return, 0x0D},   {Qt::Key_Enter, 0x0D},  {Qt::Key_Space, 0x20},   {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22}, {Qt::Key_End, 0x23},    {Qt::Key_Home, 0x24},    {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26},       {Qt::Key_Right, 0x27},  {Qt::Key_Down, 0x28},    {Qt::Key_Print, 0x2C},
    {Qt::Key_Insert, 0x2D},   {Qt::Key_Delete, 0x2E}, {Qt::Key_Shift, 0x10},   {Qt::Key_Control, 0x11},
    {Qt::Key_Alt, 0x12},      {Qt::Key_AltGr, 0x12},  {Qt::Key_Pause, 0x13},   {Qt::Key_CapsLock, 0x14},
    {Qt::Key_Meta, 0x5B},     {Qt::Key_Menu, 0x5D},   {Qt::Key_NumLock, 0x90}, {Qt::Key_ScrollLock, 0x91},
};

template <std::size_t N>
std::uint16_t lookUp(const Pair (&table)[N], std::uint32_t from) {
    for (const Pair& p : table)
        if (p.from == from) return p.vk;
    return 0;
}

}  // namespace

// The keypad goes first because its Qt key looks like that of another key: keypad 7 without
// NumLock has keysym 0xff95 and gives 0x67, where Key_Home further down would give 0x24.
std::uint16_t virtualKeyOf(const KeyEventCodes& codes) {
    if (const std::uint16_t vk = lookUp(kKeypadSyms, codes.keysym)) return vk;
    if (const std::uint16_t vk = lookUp(kKeypadCodes, codes.scanCode)) return vk;
    if (const std::uint16_t vk = lookUp(kDigitRowCodes, codes.scanCode)) return vk;
    const int key = codes.qtKey;
    // Latin letters follow the layout, not the position: keycode 24 gives 'A' on a French keyboard
    // and 'Q' on a US one.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<std::uint16_t>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<std::uint16_t>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<std::uint16_t>(0x70 + (key - Qt::Key_F1));
    if (const std::uint16_t vk = lookUp(kQtKeys, static_cast<std::uint32_t>(key))) return vk;
    // Reached when the layout gave no Latin letter, as with Cyrillic: keycode 24 is then 'Q'.
    if (const std::uint16_t vk = lookUp(kLetterCodes, codes.scanCode)) return vk;
    // Last, so that a layout with a letter on a punctuation key keeps the letter: on Dvorak
    // keycode 47 is 'S', not 0xBA.
    return lookUp(kOemCodes, codes.scanCode);
}

}  // namespace tam

namespace tam {

// One row per action, in the order of actionName: H, Left arrow and keypad 4; L, Right arrow and
// keypad 6; Z, Space and an empty slot.
KeyBindings defaultKeyBindings() {
    return {{{0x48, 0x25, 0x64}, {0x4C, 0x27, 0x66}, {0x5A, 0x20, 0}}};
}

const char* actionName(int action) {
    // A further action needs its name here: a missing entry would be null, and keyRefusal appends
    // the result to a string.
    static const char* const names[kKeyActions] = {"Left", "Right", "Button 1"};
    return action >= 0 && action < kKeyActions ? names[action] : "";
}

std::string keyName(std::uint16_t vk) {
    // Letters and digits are their own ASCII codes; the ranges below are computed, e.g. 0x87 -
    // 0x70 + 1 = 24 gives "F24".
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, static_cast<char>(vk));
    if (vk >= 0x60 && vk <= 0x69) return "Num " + std::to_string(vk - 0x60);
    if (vk >= 0x70 && vk <= 0x87) return "F" + std::to_string(vk - 0x70 + 1);
    static const struct {
        std::uint16_t vk;
        const char* name;
    } names[] = {
        {0x08, "Backspace"}, {0x09, "Tab"},       {0x0D, "Enter"},       {0x10, "Shift"},     {0x11, "Ctrl"},
        {0x12, "Alt"},       {0x13, "Pause"},     {0x14, "Caps Lock"},   {0x1B, "Escape"},    {0x20, "Space"},
        {0x21, "Page Up"},   {0x22, "Page Down"}, {0x23, "End"},         {0x24, "Home"},      {0x25, "Left"},
        {0x26, "Up"},        {0x27, "Right"},     {0x28, "Down"},        {0x2C, "Print"},     {0x2D, "Insert"},
        {0x2E, "Delete"},    {0x5B, "Super"},     {0x5D, "Menu"},        {0x6A, "Num *"},     {0x6B, "Num +"},
        {0x6D, "Num -"},     {0x6E, "Num ."},     {0x6F, "Num /"},       {0x90, "Num Lock"},  {0x91, "Scroll Lock"},
        {0xBA, ";"},         {0xBB, "="},         {0xBC, ","},           {0xBD, "-"},         {0xBE, "."},
        {0xBF, "/"},         {0xC0, "`"},         {0xDB, "["},           {0xDC, "\\"},        {0xDD, "]"},
        {0xDE, "'"},         {0xE2, "< >"},
    };
    for (const auto& n : names)
        if (n.vk == vk) return n.name;
    // A code without a name still gets a readable one: 0xA5 becomes "Key 0xA5". Two digits cover
    // codes up to 0xFF.
    static const char digits[] = "0123456789ABCDEF";
    return std::string("Key 0x") + digits[(vk >> 4) & 0xF] + digits[vk & 0xF];
}

// Returns why vk cannot go into that slot, or an empty string when it can.
std::string keyRefusal(const KeyBindings& keys, int action, int slot, std::uint16_t vk) {
    // Emptying a slot is allowed at any time. Without this exit, 0 would match the other empty
    // slots in the search below.
    if (vk == 0) return {};
    // The keys the commands answer to without Ctrl; Alt alone opens the menu bar.
    static const struct {
        std::uint16_t vk;
        const char* command;
    } commands[] = {{0x1B, "Exit (ESC)"}, {0x70, "About (F1)"}, {0x7A, "full screen (F11)"}, {0x12, "the menu"}};
    for (const auto& c : commands)
        if (c.vk == vk) return keyName(vk) + " is taken by " + c.command;
    // The slot being set is skipped, so choosing its present key again is no conflict. With the
    // default bindings, Space for Left gives "Space is taken by Button 1", and H for Left's second
    // slot gives "H is taken by Left already".
    for (int a = 0; a < kKeyActions; ++a)
        for (int s = 0; s < kKeysPerAction; ++s)
            if ((a != action || s != slot) && keys[a][s] == vk)
                return keyName(vk) + " is taken by " + actionName(a) + (a == action ? " already" : "");
    return {};
}

}  // namespace tam
