// The window program's real clock and its record files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/file_store.h"
#include "platform/qt/system_clock.h"
#include "shell/datetime.h"

namespace tam {
namespace {

// ---- Clock -------------------------------------------------------------------------------------

class LocalTime : public testing::Test {
protected:
    // Setting TZ changes just the environment; tzset makes the C library read it again, so both
    // calls are needed before a local time conversion.
    void useZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    // A TZ that was unset must be removed again, not set to an empty string: the C library reads
    // an empty TZ as UTC and an unset one as the system's own zone.
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Filled while the fixture is constructed, before a test body calls useZone. The value is
    // copied into a string because a later setenv may invalidate the pointer getenv gave.
    std::optional<std::string> saved_ =
        std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

TEST_F(LocalTime, CountsDaysSinceTheEndOf1899InTheLocalZone) {
    useZone("UTC0");
    EXPECT_DOUBLE_EQ(localDateTime(0, 0), 25569.0);  // 1970-01-01 00:00
    EXPECT_DOUBLE_EQ(localDateTime(0, 500), 25569.0 + 500 / kMsPerDay);
    // 1767268800 is 2026-01-01 12:00 UTC, hence the half day.
    EXPECT_DOUBLE_EQ(localDateTime(1767268800, 0), encodeDate(2026, 1, 1) + 0.5);
    // In POSIX notation EST5 is five hours behind UTC, with no summer time.
    useZone("EST5");
    EXPECT_DOUBLE_EQ(localDateTime(0, 0), 25568.0 + 19.0 / 24.0);  // 1969-12-31 19:00
}

TEST_F(LocalTime, TheClockReadsTheLocalDateAndTime) {
    useZone("UTC0");
    SystemClock clock;
    const double before = localDateTime(std::time(nullptr), 0);
    const double now = clock.now();
    // before is cut to whole seconds, so now may be nearly a second ahead of it without any delay.
    // The two-second limit leaves another second for a slow run.
    EXPECT_GE(now, before);
    EXPECT_LT(now, before + 2.0 / 86400);
}

// ---- Files -------------------------------------------------------------------------------------

class Files : public testing::Test {
protected:
    Files() {
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/tamberlin-files.XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    ~Files() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    static std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
    static std::string contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string dir_;
    PosixFileStore store_;
    std::vector<std::uint8_t> data_;
    std::string error_;
};

// What is in the folder, by name.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    return names;
}

TEST_F(Files, ASaveWhoseTemporaryCannotBeMadeLeavesTheOldFileAndNothingElse) {
    // The temporary, "<name>.tmp-<pid>-<attempt>", cannot be made: a name this long leaves no room
    // for it beside the file.
    const std::string name(250, 'R');
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the store touches it.
    std::ofstream(path(name)) << "the old table";
    EXPECT_NE(store_.write(path(name), bytes("new"), error_), FileStore::Result::ok);
    EXPECT_FALSE(error_.empty());
    EXPECT_EQ(contents(path(name)), "the old table");
    EXPECT_EQ(entries(dir_), std::vector<std::string>{name});
}

TEST_F(Files, AFileThatCannotBeOpenedIsNotReportedMissing) {
    std::filesystem::create_directory(path("sub"));
    EXPECT_EQ(store_.read(path("sub/none/Registros.bin"), data_, error_), FileStore::Result::notFound);
    // A directory is there but cannot be read: not "not found".
    EXPECT_EQ(store_.read(path("sub"), data_, error_), FileStore::Result::cannotOpen);
}

}  // namespace
}  // namespace tam
