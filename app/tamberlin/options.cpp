/*
 * Turns the command line into a GameOptions and builds the help text, without any use of Qt or the
 * file system. parseGameOptions walks the arguments once from left to right, splits "--name=value"
 * at the equals sign and lets two small lambdas settle whether a value is due. The first mistake
 * throws OptionError, so the caller gets a complete result or none. Whether a folder exists or a
 * file can be written is left to the caller.
 */
#include "app/tamberlin/options.h"

namespace tam {

// Ends with a line break because usageError prints it last and gameHelp continues right after it.
const char* const kGameUsage =
    "usage: tamberlin [--dir DIR | --user-data] [--scale N] [--fullscreen] [--record FILE]\n"
    "       tamberlin --help | --version\n";

const char* const kGameVersion = "tamberlin " TAMBERLIN_VERSION;

std::string gameHelp(const std::string& userDataFolder) {
    std::string text = kGameUsage;
    text +=
        "\n"
        "Tamberlin, a brick-and-ball arcade game.\n"
        "\n"
        "Options:\n"
        "  --dir DIR      keep the records in the folder DIR (it must exist)\n"
        "  --user-data    keep the records in $XDG_DATA_HOME/tamberlin (~/.local/share/tamberlin\n"
        "                 when XDG_DATA_HOME is not set), created when missing\n"
        "  --scale N      show the 640 x 480 field N times as large, N from 1 to 4 (default 1)\n"
        "  --fullscreen   start in full screen\n"
        "  --record FILE  write what the game reads and is told into FILE, to play the session\n"
        "                 back with tamberlin-sim --replay FILE (for a bug report)\n"
        "  --help         show this help and exit\n"
        "  --version      show the version and exit\n"
        "\n"
        "Records: the ten best scores are kept in Registros.bin, in the working directory unless\n"
        "--dir or --user-data names another folder. The desktop menu entry starts the game with\n"
        "--user-data";
    // The text above stops without a full stop or line break so that this line can finish the
    // sentence, with the folder when one is known.
    text += userDataFolder.empty() ? ".\n" : ": on this machine " + userDataFolder + "\n";
    text +=
        "\n"
        "Keys:\n"
        "  Left / Right, H / L, keypad 4 / 6, mouse, joystick   move the paddle\n"
        "  Z, Space, left mouse button, joystick button 1       start a game, resume a paused one\n"
        "  Ctrl+J new game    Ctrl+P pause    Ctrl+S sound on and off\n"
        "  Ctrl+F frame rate  F1 about        F11 full screen and back\n"
        "  Escape quit\n";
    return text;
}

namespace {

int scaleValue(const std::string& v) {
    // One digit: "+2", " 2" and "02" are not what a player means by a scale.
    if (v.size() != 1 || v[0] < '1' || v[0] > '4') throw OptionError("--scale wants 1, 2, 3 or 4, not '" + v + "'");
    // The check above leaves '1' to '4', so '3' - '0' gives 3.
    return v[0] - '0';
}

}  // namespace

// A repeated option overwrites the earlier one. --help does not stop the walk, so a mistake after
// it still throws.
GameOptions parseGameOptions(const std::vector<std::string>& args) {
    GameOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        if (name.rfind("--", 0) == 0) {
            // The first equals sign splits, so "--dir=a=b" names the folder "a=b". Short options
            // are not split: "-h=x" ends as an unknown option.
            const auto eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
                inlineValue = true;
            }
        }
        // Moves i on past a separate value, so that the loop does not read it as an option. The
        // next argument is taken whatever it looks like: "--record --fullscreen" names a file
        // "--fullscreen".
        const auto takeValue = [&] {
            if (inlineValue) return;
            if (i + 1 >= args.size()) throw OptionError(name + " wants a value");
            value = args[++i];
        };
        // Tests the flag and not the text, so "--help=" is refused too, though its value is empty.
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
        } else if (name == "--user-data") {
            noValue();
            // Leaves dir as it is after an earlier --dir; records alone tells which folder counts.
            o.records = GameOptions::Records::userData;
        } else if (name == "--dir") {
            takeValue();
            // Catches "--dir=" here, since main takes an empty folder name for the working
            // directory.
            if (value.empty()) throw OptionError("--dir wants a folder, not an empty name");
            o.records = GameOptions::Records::folder;
            o.dir = value;
        } else if (name == "--record") {
            takeValue();
            if (value.empty()) throw OptionError("--record wants a file, not an empty name");
            o.record = value;
        } else if (name == "--scale") {
            takeValue();
            o.scale = scaleValue(value);
        } else if (name.rfind("-", 0) == 0 && name.size() > 1) {
            throw OptionError("unknown option '" + name + "'");
        } else {
            // Also reached by a lone "-" and by an empty argument.
            throw OptionError("unexpected argument '" + args[i] + "'");
        }
    }
    return o;
}

}  // namespace tam
