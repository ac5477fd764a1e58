// The window program's command line: what each option sets, and the message each mistake gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tamberlin/options.h"

namespace tam {
namespace {

using Args = std::vector<std::string>;
using Records = GameOptions::Records;

// One accepted command line with the settings expected from it. The first row, with no arguments,
// fixes the defaults that the other rows repeat for whatever they leave out.
struct Good {
    Args args;
    Records records;
    std::string dir;
    int scale;
    bool fullscreen;
};

TEST(GameOptions, EachOptionSetsWhatItSays) {
    // Both spellings of a value, joined by = or as the next argument, must act alike, and a
    // repeated option takes its last value: --scale=4 followed by --scale 1 gives 1.
    const std::vector<Good> cases = {
        {{}, Records::workingDirectory, "", 1, false},
        {{"--scale", "3"}, Records::workingDirectory, "", 3, false},
        {{"--scale=4", "--scale", "1"}, Records::workingDirectory, "", 1, false},
        {{"--fullscreen", "--scale=2"}, Records::workingDirectory, "", 2, true},
        {{"--dir", "/some/where"}, Records::folder, "/some/where", 1, false},
        {{"--dir=/a b/c"}, Records::folder, "/a b/c", 1, false},
        {{"--dir", "--scale"}, Records::folder, "--scale", 1, false},  // a value may look like an option
        {{"--user-data"}, Records::userData, "", 1, false},
        // Of --dir and --user-data the last counts, so a launcher's --user-data can be overridden.
        {{"--user-data", "--dir", "/x"}, Records::folder, "/x", 1, false},
        {{"--dir", "/x", "--user-data"}, Records::userData, "/x", 1, false},
    };
    for (const Good& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        // An exception here ends the whole test and leaves later rows unchecked, while a failed
        // EXPECT lets the loop go on.
        const GameOptions o = parseGameOptions(c.args);
        EXPECT_EQ(o.records, c.records) << line;
        // The folder matters only when the records go to one. In the last row --user-data wins, so
        // what dir then holds is left open.
        if (o.records == Records::folder) {
            EXPECT_EQ(o.dir, c.dir) << line;
        }
        EXPECT_EQ(o.scale, c.scale) << line;
        EXPECT_EQ(o.fullscreen, c.fullscreen) << line;
        // No row asks for help or the version, so either flag being set is an error; the requests
        // themselves are checked after the loop.
        EXPECT_FALSE(o.help || o.version) << line;
    }
    EXPECT_TRUE(parseGameOptions({"--help"}).help);
    EXPECT_TRUE(parseGameOptions({"-h"}).help);
    // The 2 has to be consumed as the scale's value, or it would be refused as an unexpected
    // argument before --version counted.
    EXPECT_TRUE(parseGameOptions({"--scale", "2", "--version"}).version);
}

TEST(GameOptions, EachMistakeGetsItsMessage) {
    // A missing value and an empty one are different mistakes: --scale alone wants a value, while
    // --scale= is refused as ''. Digits must be written plainly, so 02 and +2 fail although both
    // equal 2. An unknown option is quoted without its = part.
    const std::vector<std::pair<Args, std::string>> cases = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--scale"}, "--scale wants a value"},
        {{"--scale", "0"}, "--scale wants 1, 2, 3 or 4, not '0'"},
        {{"--scale", "5"}, "--scale wants 1, 2, 3 or 4, not '5'"},
        {{"--scale", "two"}, "--scale wants 1, 2, 3 or 4, not 'two'"},
        {{"--scale", "1.5"}, "--scale wants 1, 2, 3 or 4, not '1.5'"},
        {{"--scale", "02"}, "--scale wants 1, 2, 3 or 4, not '02'"},
        {{"--scale", "+2"}, "--scale wants 1, 2, 3 or 4, not '+2'"},
        {{"--scale", ""}, "--scale wants 1, 2, 3 or 4, not ''"},
        {{"--scale="}, "--scale wants 1, 2, 3 or 4, not ''"},
        {{"--dir"}, "--dir wants a value"},
        {{"--dir", ""}, "--dir wants a folder, not an empty name"},
        {{"--dir="}, "--dir wants a folder, not an empty name"},
        {{"--fullscreen=yes"}, "--fullscreen takes no value"},
        {{"--user-data=/tmp"}, "--user-data takes no value"},
        {{"--help=all"}, "--help takes no value"},
        {{"--version=1"}, "--version takes no value"},
        // A mistake anywhere is reported, even after --help.
        {{"--help", "--scale", "9"}, "--scale wants 1, 2, 3 or 4, not '9'"},
    };
    for (const auto& [args, message] : cases) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        try {
            // Only an OptionError counts as a refusal; any other exception escapes the loop and
            // fails the test.
            parseGameOptions(args);
            // The space that line ends with separates the arguments from these words.
            ADD_FAILURE() << line << "was accepted";
        } catch (const OptionError& e) {
            // message is a std::string, so the text is compared in full, not a pointer.
            EXPECT_EQ(e.what(), message) << line;
        }
    }
}

TEST(GameOptions, HelpNamesEveryOptionTheKeysAndWhereTheRecordsLive) {
    // The folder is passed in, so the test can look for that exact path in the text whatever
    // machine it runs on.
    const std::string help = gameHelp("/home/ann/.local/share/tamberlin");
    // Searching backwards from position 0 can match only at the very start, so the result is 0 for
    // a prefix and npos otherwise.
    EXPECT_EQ(help.rfind(kGameUsage, 0), 0u) << "the help starts with the usage";
    // Each piece is looked for on its own, so the order and the wording around them may change
    // freely.
    for (const char* word : {"--dir DIR", "--user-data", "$XDG_DATA_HOME/tamberlin", "--scale N", "--fullscreen",
                             "--help", "--version", "Registros.bin", "working directory",
                             "/home/ann/.local/share/tamberlin", "Ctrl+P", "F11", "Escape"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace tam
