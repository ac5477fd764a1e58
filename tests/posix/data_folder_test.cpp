// Where --user-data keeps the records, and making that folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/posix/data_folder.h"

namespace tam {
namespace {

namespace fs = std::filesystem;

TEST(UserDataFolder, FollowsTheBaseDirectoryRules) {
    struct Case {
        const char* xdgDataHome;
        const char* home;
        std::string folder;
    };
    // An empty or relative first value counts like an unset one, so the home folder decides.
    // Trailing slashes are dropped before joining: "/data/" gives "/data/tamberlin", and "/" gives
    // "/tamberlin" with a single slash. With neither value absolute the result is the empty
    // string.
    const std::vector<Case> cases = {
        {"/data", "/home/ann", "/data/tamberlin"},
        {"/data/", "/home/ann", "/data/tamberlin"},
        {nullptr, "/home/ann", "/home/ann/.local/share/tamberlin"},
        {"", "/home/ann", "/home/ann/.local/share/tamberlin"},
        {"relative/data", "/home/ann", "/home/ann/.local/share/tamberlin"},  // ignored, as the rules say
        {nullptr, "/home/ann/", "/home/ann/.local/share/tamberlin"},
        {nullptr, "/", "/.local/share/tamberlin"},
        {"/", nullptr, "/tamberlin"},
        {nullptr, nullptr, ""},
        {nullptr, "relative-home", ""},
    };
    // Streaming a null char pointer is undefined, hence the "(unset)" text.
    for (const Case& c : cases)
        EXPECT_EQ(userDataFolder(c.xdgDataHome, c.home), c.folder)
            << (c.xdgDataHome ? c.xdgDataHome : "(unset)") << ", " << (c.home ? c.home : "(unset)");
}

TEST(UserConfigFolder, FollowsTheBaseDirectoryRules) {
    struct Case {
        const char* xdgConfigHome;
        const char* home;
        std::string folder;
    };
    // The "/conf//" row shows that more than one trailing slash is dropped.
    const std::vector<Case> cases = {
        {"/conf", "/home/ann", "/conf/tamberlin"},
        {"/conf//", "/home/ann", "/conf/tamberlin"},
        {nullptr, "/home/ann", "/home/ann/.config/tamberlin"},
        {"", "/home/ann", "/home/ann/.config/tamberlin"},
        {"relative", "/home/ann", "/home/ann/.config/tamberlin"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(userConfigFolder(c.xdgConfigHome, c.home), c.folder)
            << (c.xdgConfigHome ? c.xdgConfigHome : "(unset)") << ", " << (c.home ? c.home : "(unset)");
}

class MakeFolders : public testing::Test {
protected:
    MakeFolders() {
        std::string pattern = (fs::temp_directory_path() / "tamberlin-folders-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in the string's own buffer, so pattern is
        // the real path only after this call.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        // The umask belongs to the whole process. Fixing it at 022 makes the expected modes
        // independent of the caller's shell, and the destructor puts the old one back.
        oldMask_ = ::umask(022);
    }
    ~MakeFolders() override {
        ::umask(oldMask_);
        // With an error code remove_all reports failure instead of throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Gives 0 when stat fails, so a folder that was never made cannot match an expected mode such
    // as 0700.
    static unsigned modeOf(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    std::string dir_;
    mode_t oldMask_ = 0;
};

TEST_F(MakeFolders, CreatesEveryMissingFolderForTheUserOnly) {
    // Under umask 022 the mode 0755 comes through whole, which the check on this folder below
    // relies on.
    ASSERT_EQ(::mkdir((dir_ + "/home").c_str(), 0755), 0);
    const std::string target = dir_ + "/home/.local/share/tamberlin";
    std::string error;
    ASSERT_TRUE(makeFolders(target, error)) << error;
    EXPECT_TRUE(fs::is_directory(target));
    for (const char* made : {"/home/.local", "/home/.local/share", "/home/.local/share/tamberlin"})
        EXPECT_EQ(modeOf(dir_ + made), 0700u) << made;
    EXPECT_EQ(modeOf(dir_ + "/home"), 0755u) << "a folder that was there is left as it was";
    // Once there, it is simply used.
    EXPECT_TRUE(makeFolders(target, error)) << error;
    EXPECT_TRUE(makeFolders(target + "/", error)) << error;
}

TEST_F(MakeFolders, AFileInTheWayIsReportedWithItsPath) {
    std::ofstream(dir_ + "/file") << "x";
    // First the file is the target itself, then a parent of it. The closing quote in the searched
    // text makes sure the error names the file, not the longer path.
    for (const std::string& target : {dir_ + "/file", dir_ + "/file/tamberlin"}) {
        std::string error;
        EXPECT_FALSE(makeFolders(target, error)) << target;
        EXPECT_NE(error.find("\"" + dir_ + "/file\""), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_regular_file(dir_ + "/file"));
}

}  // namespace
}  // namespace tam
