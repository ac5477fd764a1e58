// Scripted events of the headless host: "TICK EVENT" lines and --at TICK:EVENT options.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tam {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct SimEvent {
    enum class Kind {
        keyDown, keyUp, mouseMove, mouseDown, mouseUp, joyAxis, joyDown, joyUp,
        menu, menuOpen, menuClose, focusOut, focusIn, answer, answerCancel,
    };
    std::int64_t tick = 0;
    Kind kind = Kind::keyDown;
    std::uint16_t key = 0;  // Windows virtual-key code
    bool ctrl = false, shift = false, alt = false;
    int a = 0, b = 0;       // movement, axes, button number
    std::string text;       // menu command or answer
};

// Parses one event ("key-down ctrl+S"); raises UsageError when malformed.
SimEvent parseEvent(std::int64_t tick, const std::string& text);
// "TICK:EVENT".
SimEvent parseAtOption(const std::string& value);
// One "TICK EVENT" per line; blank lines and lines starting with # are skipped.
std::vector<SimEvent> parseScript(const std::string& content, const std::string& fileName);

// The virtual-key code of a key name (letters, digits, Left, F1, KP8, ...); nullopt if unknown.
std::optional<std::uint16_t> virtualKeyOf(const std::string& name);

}  // namespace tam
