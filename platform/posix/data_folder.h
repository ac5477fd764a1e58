// Where a user's game data belongs when the game is not told a folder: the XDG base directories.
#pragma once

#include <string>

namespace tam {

// $XDG_DATA_HOME/tamberlin, or HOME/.local/share/tamberlin when XDG_DATA_HOME is unset, empty or
// not an absolute path (the base directory rules ignore relative ones). Empty when neither gives
// an absolute folder.
std::string userDataFolder(const char* xdgDataHome, const char* home);
// The same from the environment; without HOME, the home folder of the user's account.
std::string userDataFolder();
// Where the settings live: $XDG_CONFIG_HOME/tamberlin, or HOME/.config/tamberlin, by the same rules.
std::string userConfigFolder(const char* xdgConfigHome, const char* home);
std::string userConfigFolder();

// Makes the folder and any missing parents, each new one readable by the user only. True when the
// folder is there afterwards; otherwise error holds the path and the system's text.
bool makeFolders(const std::string& path, std::string& error);

}  // namespace tam
