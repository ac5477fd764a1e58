// What a player sets in the Settings box, kept between runs in an INI file of the config folder.
#pragma once

#include <QString>
#include <string>

#include "platform/qt/keyboard.h"

namespace tam {

class TDXInput;

struct GameSettings {
    // Per cent of the full level; the mixer keeps music and effects apart as they are at 100.
    int masterVolume = 100;
    int musicVolume = 100;
    int effectsVolume = 100;
    KeyBindings keys = defaultKeyBindings();
    // Off: motion gives a direction and the paddle moves at key speed. On: the paddle moves
    // as far as the pointer, times mouseSensitivity per cent.
    bool mouseFollows = false;
    int mouseSensitivity = 100;
    int scale = 1;  // 1 to 4; 0: the largest that fits the screen
    bool fullscreen = false;
    // In play, a frame at every refresh of the screen, the ball, the paddle and the stars drawn
    // between the engine's steps.
    bool smooth = false;
    bool askBeforeQuit = false;  // off: Escape ends the program at once

    bool operator==(const GameSettings&) const = default;
};

inline constexpr int kMinSensitivity = 25;
inline constexpr int kMaxSensitivity = 400;

// folder/tamberlin.conf.
QString settingsFile(const std::string& folder);
// What the file holds; each value that is missing or out of range reads as its default, and keys
// that clash (a hand-edited file) as the default keys.
GameSettings loadSettings(const QString& file);
// Writes every value, creating the folder when missing. False (and error says why) when it could not.
bool saveSettings(const QString& file, const GameSettings& settings, std::string& error);

// Puts the keys into the input component's assignments.
void applyKeys(const KeyBindings& keys, TDXInput& input);

}  // namespace tam
