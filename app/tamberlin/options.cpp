/*
 * Turns the command line into a GameOptions and names the display system the window will open on,
 * without needing Qt. Parsing only records what was asked, leaving unset what was not mentioned,
 * and reports a mistake by throwing OptionError. The choice of platform depends on its arguments
 * alone, as the caller reads the environment and passes it in. The help text repeats the ranges
 * and defaults in prose, so a change to an option has to be made in both places.
 */
#include "app/tamberlin/options.h"

namespace tam {

// Serves twice: gameHelp() starts with it, and the program prints it under the message about a
// wrong command line. It has to end in a newline for both.
const char* const kGameUsage =
    "usage: tamberlin [--dir DIR | --user-data] [--scale N|fit] [--fullscreen | --windowed]\n"
    "                 [--smooth | --no-smooth] [--volume P] [--music-volume P] [--effects-volume P]\n"
    "                 [--mouse direction|follow] [--record FILE] [--platform wayland|x11]\n"
    "       tamberlin --help | --version\n";

// The two pieces are joined by the compiler, which works only while TAMBERLIN_VERSION is defined
// as a string literal.
const char* const kGameVersion = "tamberlin " TAMBERLIN_VERSION;

std::string gameHelp(const std::string& userDataFolder) {
    std::string text = kGameUsage;
    text +=
        "\n"
        "Tamberlin, a brick-and-ball arcade game.\n"
        "\n"
        "Options:\n"
        "  --dir DIR      keep the records in the folder DIR (it must exist); --dir . is the\n"
        "                 working directory\n"
        "  --user-data    keep the records in $XDG_DATA_HOME/tamberlin (~/.local/share/tamberlin\n"
        "                 when XDG_DATA_HOME is not set), created when missing (the default)\n"
        "  --scale N      show the 640 x 480 field N times as large, N from 1 to 4, or 'fit' for the\n"
        "                 largest that fits the screen (default 1); never larger than the screen\n"
        "  --fullscreen   start in full screen\n"
        "  --windowed     start in a window\n"
        "  --smooth       smooth motion: in play, a frame at every refresh of the screen, the ball,\n"
        "                 the paddle and the stars drawn between the game's steps, which stay as\n"
        "                 they are\n"
        "  --no-smooth    a frame at each of the game's steps (the default setting)\n"
        "  --volume P     the master volume in per cent, 0 to 100 (100: the full level)\n"
        "  --music-volume P, --effects-volume P   the music's and the effects' volumes\n"
        "  --mouse M      'direction': the mouse steers as the keys do (default); 'follow': the\n"
        "                 paddle follows the mouse\n"
        "  --record FILE  write what the game reads and is told into FILE, to play the session\n"
        "                 back with tamberlin-sim --replay FILE (for a bug report)\n"
        "  --platform P   open the window on 'wayland' or 'x11' (QT_QPA_PLATFORM too); by\n"
        "                 default on X11 where there is one (XWayland), else on Wayland\n"
        "  --help         show this help and exit\n"
        "  --version      show the version and, on its second line, the platform the window\n"
        "                 opens on, and exit\n"
        "\n"
        "Settings: Options > Settings... sets the volumes, the keys, the mouse, the window, smooth\n"
        "motion and whether to ask before quitting a game; they are kept in\n"
        "$XDG_CONFIG_HOME/tamberlin (~/.config/tamberlin). --scale, --fullscreen, --windowed,\n"
        "--smooth, --no-smooth, the volumes and --mouse override their settings for that run.\n"
        "\n"
        "Records: the ten best scores are kept in Registros.bin in $XDG_DATA_HOME/tamberlin";
    // The text so far stops in the middle of a sentence without a newline, so both branches supply
    // one. An empty folder leaves out the remark about this machine, and the sentence goes on
    // below.
    text += userDataFolder.empty() ? "\n" : "\n(on this machine " + userDataFolder + ")\n";
    text += "whatever folder the game starts from; --dir names another folder.\n";
    text +=
        "\n"
        "Keys (the defaults; Settings... changes those that move the paddle and start):\n"
        "  Left / Right, H / L, keypad 4 / 6, mouse, joystick   move the paddle\n"
        "  Z, Space, left mouse button, joystick button 1       start a game, resume a paused one\n"
        "  Ctrl+J new game    Ctrl+P pause    Ctrl+S sound on and off\n"
        "  Ctrl+F frame rate  F1 about        F11 full screen and back\n"
        "  Escape quit\n";
    return text;
}

namespace {

// Returns 1 to 4, or 0 for "fit", the value that GameOptions::scale uses for the largest size that
// fits.
int scaleValue(const std::string& v) {
    if (v == "fit") return 0;
    // One digit: "+2", " 2" and "02" are not what a player means by a scale.
    if (v.size() != 1 || v[0] < '1' || v[0] > '4')
        throw OptionError("--scale wants 1, 2, 3, 4 or fit, not '" + v + "'");
    // Digits have consecutive character codes, so '3' - '0' is 3. The check above has already
    // limited the result to 1 to 4.
    return v[0] - '0';
}

// The name is passed in for the message only, since three options share this check.
int percentValue(const std::string& name, const std::string& v) {
    // Plain digits, at most three, so that nothing overflows on the way.
    const bool digits = !v.empty() && v.size() <= 3 && v.find_first_not_of("0123456789") == std::string::npos;
    // The order matters: std::stoi runs only once the text is known to be one to three digits, so
    // it cannot throw an exception of its own. "100" passes, "101" is refused, and "007" gives 7.
    if (!digits || std::stoi(v) > 100) throw OptionError(name + " wants a per cent from 0 to 100, not '" + v + "'");
    return std::stoi(v);
}

}  // namespace

// The first source that says something decides: the option, then QT_QPA_PLATFORM, then DISPLAY,
// then WAYLAND_DISPLAY. An X11 window is called XWayland whenever a Wayland display is named as
// well. Nothing is opened here, so the result says what will be tried, not that it works.
PlatformChoice platformFor(const std::string& option, const std::string& qpaVariable, bool display,
                           bool waylandDisplay) {
    if (option == "x11") return {"xcb", waylandDisplay ? "XWayland" : "X11"};
    if (option == "wayland") return {"wayland", "Wayland"};
    if (!qpaVariable.empty()) {
        // Only the first entry of the list is judged: "wayland;xcb" gives "wayland". Without a
        // semicolon find() returns npos and substr() keeps the whole text.
        const std::string first = qpaVariable.substr(0, qpaVariable.find(';'));
        // A prefix test, so that "wayland-egl" counts too. The empty first field leaves the user's
        // variable as it is, with the rest of its list and any plugin options.
        if (first.rfind("wayland", 0) == 0) return {"", "Wayland"};
        if (first == "xcb") return {"", waylandDisplay ? "XWayland" : "X11"};
        return {"", first};
    }
    // With both displays named, X11 is taken: the result is "xcb", shown as XWayland.
    if (display) return {"xcb", waylandDisplay ? "XWayland" : "X11"};
    // Qt would try X11 first unless the session says Wayland: name it.
    if (waylandDisplay) return {"wayland", "Wayland"};
    // No display is named anywhere. The variable is left alone, and "none" is there for --version
    // to print.
    return {"", "none"};
}

// Reads from left to right, and a later option overwrites an earlier one of the same kind:
// --fullscreen --windowed ends in a window. The first mistake throws, and no partial result
// reaches the caller.
GameOptions parseGameOptions(const std::vector<std::string>& args) {
    GameOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        if (name.rfind("--", 0) == 0) {
            // Splits at the first equals sign only, so --dir=a=b gives the name --dir and the
            // value a=b. Arguments without two leading dashes are not split.
            const auto eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
                inlineValue = true;
            }
        }
        // Leaves an inline value alone, or else moves i on, so that the loop does not read the
        // value as an option. The next argument is taken as it stands: --volume -5 reaches
        // percentValue(), which refuses it.
        const auto takeValue = [&] {
            if (inlineValue) return;
            if (i + 1 >= args.size()) throw OptionError(name + " wants a value");
            value = args[++i];
        };
        // Refuses --smooth=no, for example, which would otherwise switch on what it seems to
        // switch off.
        const auto noValue = [&] {
            if (inlineValue) throw OptionError(name + " takes no value");
        };
        if (name == "--help" || name == "-h") {
            noValue();
            o.help = true;
        } else if (name == "--version") {
            noValue();
            o.version = true;
        } else if (name == "--fullscreen") {
            noValue();
            o.fullscreen = true;
        } else if (name == "--windowed") {
            noValue();
            // False is not the same as unset: it overrides a saved full-screen setting, while an
            // unset field lets the saved one stand.
            o.fullscreen = false;
        } else if (name == "--smooth") {
            noValue();
            o.smooth = true;
        } else if (name == "--no-smooth") {
            noValue();
            o.smooth = false;
        } else if (name == "--volume") {
            takeValue();
            o.masterVolume = percentValue(name, value);
        } else if (name == "--music-volume") {
            takeValue();
            o.musicVolume = percentValue(name, value);
        } else if (name == "--effects-volume") {
            takeValue();
            o.effectsVolume = percentValue(name, value);
        } else if (name == "--mouse") {
            takeValue();
            if (value != "direction" && value != "follow")
                throw OptionError("--mouse wants direction or follow, not '" + value + "'");
            o.mouseFollows = value == "follow";
        } else if (name == "--user-data") {
            noValue();
            // A folder from an earlier --dir stays in o.dir, but counts only while records is set
            // to folder.
            o.records = GameOptions::Records::userData;
        } else if (name == "--dir") {
            takeValue();
            if (value.empty()) throw OptionError("--dir wants a folder, not an empty name");
            o.records = GameOptions::Records::folder;
            o.dir = value;
        } else if (name == "--record") {
            takeValue();
            if (value.empty()) throw OptionError("--record wants a file, not an empty name");
            o.record = value;
        } else if (name == "--platform") {
            takeValue();
            if (value != "wayland" && value != "x11")
                throw OptionError("--platform wants wayland or x11, not '" + value + "'");
            o.platform = value;
        } else if (name == "--scale") {
            takeValue();
            o.scale = scaleValue(value);
        } else if (name.rfind("-", 0) == 0 && name.size() > 1) {
            // The name has lost any inline value by now, so --foo=1 is reported as '--foo'. A lone
            // "-" is too short for this branch and is reported below as an unexpected argument.
            throw OptionError("unknown option '" + name + "'");
        } else {
            throw OptionError("unexpected argument '" + args[i] + "'");
        }
    }
    return o;
}

}  // namespace tam
