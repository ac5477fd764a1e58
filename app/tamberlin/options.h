// The command line of the window program. Parsed before Qt starts, so that --help, --version and
// mistakes are answered without a display.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tam {

struct GameOptions {
    // Where Registros.bin is kept: the user's data folder unless --dir names another.
    enum class Records { folder, userData };
    Records records = Records::userData;
    std::string dir;  // the folder of --dir
    // What the command line sets for this run over the saved settings; unset where it says nothing.
    std::optional<int> scale;  // the 640 x 480 frame shown this many times as large; 0: the largest that fits
    std::optional<bool> fullscreen;
    std::optional<bool> smooth;  // frames between the engine's steps in play
    std::optional<int> masterVolume, musicVolume, effectsVolume;  // per cent
    std::optional<bool> mouseFollows;  // the paddle follows the mouse
    std::string record;  // the journal of the session, or none
    std::string platform;  // "wayland" or "x11" from --platform; empty: chosen by platformFor
    bool help = false;
    bool version = false;
};

// A one-line description of what is wrong with the command line.
struct OptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Options are "--name value" or "--name=value"; of --dir and --user-data the last one counts.
GameOptions parseGameOptions(const std::vector<std::string>& args);

// The display system the window opens on, from --platform, QT_QPA_PLATFORM and the displays the
// environment names. Natively on Wayland Qt 6.4 decorates a window only once EGL has started (it
// asks its OpenGL integration whether it may; without a GPU that loads Mesa's software renderer,
// some 50 MB), and the frames cost more than on X11: where an X server is offered beside it
// (XWayland), the window opens there, as common game libraries do.
struct PlatformChoice {
    std::string qpa;   // the value for QT_QPA_PLATFORM, empty to leave it (Qt's own choice)
    std::string name;  // what --version says runs: "Wayland", "X11", "XWayland" or Qt's name
};
PlatformChoice platformFor(const std::string& option, const std::string& qpaVariable, bool display,
                           bool waylandDisplay);

extern const char* const kGameUsage;
extern const char* const kGameVersion;  // "tamberlin 1.0"
// The usage, the options, the keys and where the records live; userDataFolder is where
// --user-data puts them on this machine.
std::string gameHelp(const std::string& userDataFolder);

}  // namespace tam
