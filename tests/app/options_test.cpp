// The window program's command line: what each option sets, and the message each mistake gets.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/tamberlin/options.h"

namespace tam {
namespace {

using Args = std::vector<std::string>;
using Records = GameOptions::Records;

// One accepted command line and what parsing it must give. An empty optional means the option was
// not given, which is different from a given value: scale 0 stands for fit, and fullscreen false
// for --windowed.
struct Good {
    Args args;
    Records records;
    std::string dir;
    std::optional<int> scale;
    std::optional<bool> fullscreen;
};

TEST(GameOptions, EachOptionSetsWhatItSays) {
    // Both spellings, "--scale 3" and "--scale=2", must work, and a repeated option keeps its last
    // value: --scale=4 followed by --scale 1 gives 1.
    const std::vector<Good> cases = {
        // Unset: the saved setting holds; the records go to the user's data folder.
        {{}, Records::userData, "", {}, {}},
        {{"--scale", "3"}, Records::userData, "", 3, {}},
        {{"--scale=4", "--scale", "1"}, Records::userData, "", 1, {}},
        {{"--scale", "fit"}, Records::userData, "", 0, {}},
        {{"--fullscreen", "--scale=2"}, Records::userData, "", 2, true},
        {{"--fullscreen", "--windowed"}, Records::userData, "", {}, false},
        {{"--dir", "/some/where"}, Records::folder, "/some/where", {}, {}},
        {{"--dir", "."}, Records::folder, ".", {}, {}},
        {{"--dir=/a b/c"}, Records::folder, "/a b/c", {}, {}},
        {{"--dir", "--scale"}, Records::folder, "--scale", {}, {}},  // a value may look like an option
        {{"--user-data"}, Records::userData, "", {}, {}},
        // Of --dir and --user-data the last counts, so a launcher's --user-data can be overridden.
        {{"--user-data", "--dir", "/x"}, Records::folder, "/x", {}, {}},
        {{"--dir", "/x", "--user-data"}, Records::userData, "/x", {}, {}},
    };
    // The arguments are joined into one line only so that a failure shows which case it belongs
    // to.
    for (const Good& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        const GameOptions o = parseGameOptions(c.args);
        EXPECT_EQ(o.records, c.records) << line;
        // The folder matters only when the records go there. The case with --dir /x before
        // --user-data ends in userData, so its "/x" is not compared.
        if (o.records == Records::folder) {
            EXPECT_EQ(o.dir, c.dir) << line;
        }
        EXPECT_EQ(o.scale, c.scale) << line;
        EXPECT_EQ(o.fullscreen, c.fullscreen) << line;
        // No case in the table asks for help or the version, so neither may be set as a side
        // effect of another option.
        EXPECT_FALSE(o.help || o.version) << line;
    }
    // Parsing only notes these requests and returns normally; --version is also found after
    // another option and its value.
    EXPECT_TRUE(parseGameOptions({"--help"}).help);
    EXPECT_TRUE(parseGameOptions({"-h"}).help);
    EXPECT_TRUE(parseGameOptions({"--scale", "2", "--version"}).version);
}

TEST(GameOptions, VolumesAndTheMouseOverrideTheirSettings) {
    // With no arguments all four must test as false, so that nothing counts as chosen on the
    // command line.
    const GameOptions none = parseGameOptions({});
    EXPECT_FALSE(none.masterVolume || none.musicVolume || none.effectsVolume || none.mouseFollows);
    // 0 and 100 are the two ends of the accepted range; 101 and -1 are refused in the mistakes
    // test below.
    const GameOptions o = parseGameOptions({"--volume", "0", "--music-volume=100", "--effects-volume", "35",
                                            "--mouse", "follow"});
    EXPECT_EQ(o.masterVolume, 0);
    EXPECT_EQ(o.musicVolume, 100);
    EXPECT_EQ(o.effectsVolume, 35);
    EXPECT_EQ(o.mouseFollows, true);
    EXPECT_EQ(parseGameOptions({"--mouse=direction"}).mouseFollows, false);
}

TEST(GameOptions, SmoothMotionOverridesItsSettingAndTheLastOneCounts) {
    // The empty optional in the first case means no choice was made. In the last case the two
    // smooth options stand apart, with --scale 2 between them, and the later one still wins.
    const std::vector<std::pair<Args, std::optional<bool>>> cases = {
        {{}, {}},
        {{"--smooth"}, true},
        {{"--no-smooth"}, false},
        {{"--smooth", "--no-smooth"}, false},
        {{"--no-smooth", "--scale", "2", "--smooth"}, true},
    };
    // A failure prints the number of arguments, not their text: 4 points to the last case, while 1
    // fits two of them.
    for (const auto& [args, smooth] : cases) EXPECT_EQ(parseGameOptions(args).smooth, smooth) << args.size();
}

TEST(GameOptions, EachMistakeGetsItsMessage) {
    // An unknown option is named without its "=" part, so --bogus=1 reports '--bogus'. A lone "-"
    // is an argument, not an option. A missing value and an empty one differ: --volume at the end
    // "wants a value", while --effects-volume= gets the range message with ''. Scale takes exact
    // spellings only, so 02 and +2 are refused although they read as 2.
    const std::vector<std::pair<Args, std::string>> cases = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--scale"}, "--scale wants a value"},
        {{"--scale", "0"}, "--scale wants 1, 2, 3, 4 or fit, not '0'"},
        {{"--volume", "101"}, "--volume wants a per cent from 0 to 100, not '101'"},
        {{"--music-volume", "-1"}, "--music-volume wants a per cent from 0 to 100, not '-1'"},
        {{"--effects-volume="}, "--effects-volume wants a per cent from 0 to 100, not ''"},
        {{"--volume", "1000"}, "--volume wants a per cent from 0 to 100, not '1000'"},
        {{"--volume"}, "--volume wants a value"},
        {{"--mouse", "fast"}, "--mouse wants direction or follow, not 'fast'"},
        {{"--windowed=1"}, "--windowed takes no value"},
        {{"--scale", "5"}, "--scale wants 1, 2, 3, 4 or fit, not '5'"},
        {{"--scale", "two"}, "--scale wants 1, 2, 3, 4 or fit, not 'two'"},
        {{"--scale", "1.5"}, "--scale wants 1, 2, 3, 4 or fit, not '1.5'"},
        {{"--scale", "02"}, "--scale wants 1, 2, 3, 4 or fit, not '02'"},
        {{"--scale", "+2"}, "--scale wants 1, 2, 3, 4 or fit, not '+2'"},
        {{"--scale", ""}, "--scale wants 1, 2, 3, 4 or fit, not ''"},
        {{"--scale="}, "--scale wants 1, 2, 3, 4 or fit, not ''"},
        {{"--dir"}, "--dir wants a value"},
        {{"--dir", ""}, "--dir wants a folder, not an empty name"},
        {{"--dir="}, "--dir wants a folder, not an empty name"},
        {{"--fullscreen=yes"}, "--fullscreen takes no value"},
        {{"--smooth=on"}, "--smooth takes no value"},
        {{"--no-smooth=1"}, "--no-smooth takes no value"},
        {{"--user-data=/tmp"}, "--user-data takes no value"},
        {{"--help=all"}, "--help takes no value"},
        {{"--version=1"}, "--version takes no value"},
        {{"--platform", "xcb"}, "--platform wants wayland or x11, not 'xcb'"},
        {{"--platform"}, "--platform wants a value"},
        // A mistake anywhere is reported, even after --help.
        {{"--help", "--scale", "9"}, "--scale wants 1, 2, 3, 4 or fit, not '9'"},
    };
    for (const auto& [args, message] : cases) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        try {
            // Reaching the line after this call means nothing was thrown; without the explicit
            // failure there, an accepted mistake would pass unnoticed. Only OptionError is caught,
            // so another exception type fails the test and skips the remaining cases.
            parseGameOptions(args);
            ADD_FAILURE() << line << "was accepted";
        } catch (const OptionError& e) {
            // The whole text is compared, so a change of wording in the parser has to be made in
            // the table too.
            EXPECT_EQ(e.what(), message) << line;
        }
    }
}

// The inputs are the --platform value, the QT_QPA_PLATFORM value, and whether an X display and a
// Wayland one exist. The results are the Qt platform to set, empty when nothing is to be set, and
// the name to report.
struct PlatformCase {
    const char* what;
    std::string option, qpa;
    bool display, wayland;
    std::string setQpa, name;
};

// The option comes before the variable, and the variable before detection. With option x11,
// variable wayland and both displays present, xcb is set. With the variable alone, setQpa stays
// empty because Qt already has its choice. The xcb platform is named XWayland when Wayland is
// there too, otherwise X11; offscreen is reported under its own name.
TEST(GameOptions, ThePlatformIsX11WhereThereIsOneUnlessChosen) {
    const std::vector<PlatformCase> cases = {
        {"a Wayland desktop with XWayland", "", "", true, true, "xcb", "XWayland"},
        {"a Wayland desktop without X", "", "", false, true, "wayland", "Wayland"},
        {"an X11 desktop", "", "", true, false, "xcb", "X11"},
        {"no display at all", "", "", false, false, "", "none"},
        {"--platform wayland beside XWayland", "wayland", "", true, true, "wayland", "Wayland"},
        {"--platform x11 over QT_QPA_PLATFORM", "x11", "wayland", true, true, "xcb", "XWayland"},
        {"QT_QPA_PLATFORM=wayland", "", "wayland", true, true, "", "Wayland"},
        {"QT_QPA_PLATFORM=wayland-egl;xcb", "", "wayland-egl;xcb", true, true, "", "Wayland"},
        {"QT_QPA_PLATFORM=xcb on X11", "", "xcb", true, false, "", "X11"},
        {"QT_QPA_PLATFORM=offscreen", "", "offscreen", true, true, "", "offscreen"},
    };
    for (const PlatformCase& c : cases) {
        // The surroundings come in as arguments, so desktops of each kind can be tried on one
        // machine.
        const PlatformChoice p = platformFor(c.option, c.qpa, c.display, c.wayland);
        EXPECT_EQ(p.qpa, c.setQpa) << c.what;
        EXPECT_EQ(p.name, c.name) << c.what;
    }
    // The parser keeps the user's word, x11, and platformFor turns it into Qt's xcb. When the
    // option is absent the string is empty, the same value the detection cases pass.
    EXPECT_EQ(parseGameOptions({"--platform", "wayland"}).platform, "wayland");
    EXPECT_EQ(parseGameOptions({"--platform=x11"}).platform, "x11");
    EXPECT_EQ(parseGameOptions({}).platform, "");
}

TEST(GameOptions, HelpNamesEveryOptionTheKeysAndWhereTheRecordsLive) {
    // The folder is handed in and looked for again below, so the help must show the actual place
    // beside the general $XDG_DATA_HOME form.
    const std::string help = gameHelp("/home/ann/.local/share/tamberlin");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that gives 0 or npos.
    EXPECT_EQ(help.rfind(kGameUsage, 0), 0u) << "the help starts with the usage";
    // Each word is looked for on its own, in no particular order, and a failure prints the missing
    // one. A new option is covered here only once it is added to this list.
    for (const char* word : {"--dir DIR", "--user-data", "$XDG_DATA_HOME/tamberlin", "--scale N", "--fullscreen",
                             "--help", "--version", "Registros.bin", "working directory", "--dir .", "$XDG_CONFIG_HOME/tamberlin",
                             "--windowed", "--smooth", "--no-smooth", "--volume P", "--mouse", "--platform P", "Settings...",
                             "/home/ann/.local/share/tamberlin", "Ctrl+P", "F11", "Escape"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace tam
