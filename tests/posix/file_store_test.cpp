// The high-score file store against a real folder: what start-up may take as "no file yet", and a
// save that either replaces the file exactly or leaves everything as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/file_store.h"

namespace tam {
namespace {

namespace fs = std::filesystem;
using Result = FileStore::Result;

constexpr const char* kName = "Registros.bin";

// Repeatable contents that depend on the seed: table(1) starts 1, 8, 15 and table(99) starts 99,
// 106, 113, with sums above 255 wrapping. The two differ at every position, so even a partly
// written mix of old and new is noticed.
std::vector<std::uint8_t> table(std::uint8_t seed, std::size_t size = 230) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// Root passes ordinary permission checks, so cases that expect "Permission denied" cannot fail as
// planned under it.
bool isRoot() { return ::geteuid() == 0; }

class Folder : public testing::Test {
protected:
    // Puts the process-wide mask back, then restores access before deleting: a test may leave the
    // folder at 0555, and entries cannot be removed from a folder without write permission.
    ~Folder() override {
        ::umask(oldMask_);
        std::error_code ec;
        ::chmod(dir_.c_str(), 0700);
        // Links are passed over because changing permissions through one would act on its target.
        for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::end(it); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // The mode is set by chmod after writing, since the mask would trim a creation mode: 0644
    // under 027 becomes 0640. A failed ASSERT here leaves only this helper, not the calling test.
    void put(const std::string& name, const std::vector<std::uint8_t>& bytes, mode_t mode = 0644) const {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_EQ(::chmod(path(name).c_str(), mode), 0);
    }
    // A file that cannot be opened reads as empty, so callers cannot tell it from an empty one.
    static std::vector<std::uint8_t> contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Everything in the folder, as exactly as a change would show: type, mode, inode, size, time
    // and the bytes or the link's target.
    std::map<std::string, std::string> snapshot() const {
        // Keyed by path relative to the folder. The inode and time reveal a file that was
        // rewritten with the same bytes, and lstat describes a link itself rather than what it
        // points to.
        std::map<std::string, std::string> entries;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::end(it); it.increment(ec)) {
            struct stat info {};
            ::lstat(it->path().c_str(), &info);
            std::string text = std::to_string(info.st_mode) + " " + std::to_string(info.st_ino) + " ";
            // A folder's time moves with every file made in it; its entries are listed anyway.
            if (!S_ISDIR(info.st_mode))
                text += std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                        std::to_string(info.st_mtim.tv_nsec) + " ";
            if (S_ISLNK(info.st_mode)) text += fs::read_symlink(it->path(), ec).string();
            if (S_ISREG(info.st_mode)) {
                const auto bytes = contents(it->path());
                text.append(bytes.begin(), bytes.end());
            }
            entries[it->path().lexically_relative(dir_).string()] = text;
        }
        return entries;
    }

    // mkdtemp replaces the X's in place and creates the folder; throwing on failure keeps a test
    // from running against an empty path.
    static std::string makeFolder() {
        std::string pattern = (fs::temp_directory_path() / "tamberlin-store.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        return pattern;
    }

    // Declared before store_, which is built from it; the order of these members is the order of
    // the set-up.
    std::string dir_ = makeFolder();
    mode_t oldMask_ = ::umask(027);  // not the usual 022, so that a new file's mode shows the umask
    PosixFileStore store_{dir_};
    std::vector<std::uint8_t> data_;
    std::string error_;
};

// ---- Whatever is found at the name, at start-up and at a save ------------------------------------

struct Layout {
    // One row of the table below: what setup places in the folder, then what a read and a
    // following save must do with it.
    const char* name;
    void (*setup)(const std::string& dir);
    bool readNeedsPermissions;  // the read's failure comes from permissions, which root passes
    Result read;
    std::size_t readSize;        // when read is ok: the bytes the file holds
    const char* readText;        // else: the system's text after 'Cannot open "<path>": '
    bool writeNeedsPermissions;  // as readNeedsPermissions, for the save
    const char* writeText;       // null: the save succeeds, else the text after 'Cannot write "<path>": '
    const char* replaced;        // the file the save replaces
    // In rows where the save fails this is 0 and is not looked at, because the test returns before
    // checking the mode.
    mode_t mode;                 // the replaced file's mode after the save
};

// As with put, chmod comes last so that the mask does not alter the mode, and so that a read-only
// or unreadable file can still be filled first.
void file(const std::string& dir, const std::string& name, std::size_t size, mode_t mode) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(table(1, size).data()), static_cast<std::streamsize>(size));
    ::chmod((dir + "/" + name).c_str(), mode);
}

const Layout kLayouts[] = {
    {"Missing", [](const std::string&) {}, false, Result::notFound, 0,
     "No such file or directory", false, nullptr, kName, 0640},
    {"Regular", [](const std::string& d) { file(d, kName, 230, 0644); }, false, Result::ok, 230,
     nullptr, false, nullptr, kName, 0644},
    {"LongerAndPrivate", [](const std::string& d) { file(d, kName, 300, 0600); }, false, Result::ok,
     300, nullptr, false, nullptr, kName, 0600},
    // Root too: the rename would pass, the mode holds it back.
    {"ReadOnly", [](const std::string& d) { file(d, kName, 230, 0444); }, false, Result::ok, 230,
     nullptr, false, "Permission denied", kName, 0},
    {"Unreadable", [](const std::string& d) { file(d, kName, 230, 0000); }, true, Result::cannotOpen,
     0, "Permission denied", true, "Permission denied", kName, 0},
    {"InAReadOnlyFolder",
     [](const std::string& d) {
         file(d, kName, 230, 0644);
         ::chmod(d.c_str(), 0555);
     },
     false, Result::ok, 230, nullptr, false, nullptr, kName, 0644},  // written in place
    {"Directory", [](const std::string& d) { fs::create_directory(d + "/" + kName); }, false,
     Result::cannotOpen, 0, "Is a directory", false, "Is a directory", kName, 0},
    {"DanglingLink", [](const std::string& d) { fs::create_symlink("gone.bin", d + "/" + kName); },
     false, Result::cannotOpen, 0, "No such file or directory (a symbolic link to a missing file)", false,
     "No such file or directory (a symbolic link to a missing file)", kName, 0},
    {"LinkLoop", [](const std::string& d) { fs::create_symlink(kName, d + "/" + kName); }, false,
     Result::cannotOpen, 0, "Too many levels of symbolic links", false, "Too many levels of symbolic links",
     kName, 0},
    {"LinkToAFile",
     [](const std::string& d) {
         fs::create_directory(d + "/real");
         file(d, "real/scores.bin", 230, 0640);
         fs::create_symlink("real/scores.bin", d + "/" + kName);
     },
     false, Result::ok, 230, nullptr, false, nullptr, "real/scores.bin", 0640},
    {"Pipe", [](const std::string& d) { ::mkfifo((d + "/" + kName).c_str(), 0644); }, false,
     Result::cannotOpen, 0, "not a regular file", false, "not a regular file", kName, 0},
    {"TemporaryNamesTaken",
     [](const std::string& d) {
         file(d, kName, 230, 0644);
         const std::string mine = std::string(kName) + ".tmp-" + std::to_string(::getpid()) + "-";
         file(d, std::string(kName) + ".tmp", 5, 0644);
         fs::create_directory(d + "/" + mine + "0");
         file(d, "victim.bin", 9, 0644);
         fs::create_symlink("victim.bin", d + "/" + mine + "1");
     },
     false, Result::ok, 230, nullptr, false, nullptr, kName, 0644},
};

// GoogleTest finds this by argument lookup and prints the row's name instead of the struct's raw
// bytes.
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class Layouts : public Folder, public testing::WithParamInterface<Layout> {};

TEST_P(Layouts, ReadTellsMissingFromUnusableAndSaveReplacesExactlyOrNothing) {
    const Layout& c = GetParam();
    c.setup(dir_);
    if (c.readNeedsPermissions && isRoot()) GTEST_SKIP() << "root reads any file";
    // Taken after the set-up and used twice: the read must leave the folder like this, and so must
    // a failed save.
    const auto before = snapshot();

    const Result read = store_.read(kName, data_, error_);
    EXPECT_EQ(read, c.read);
    if (c.read == Result::ok) {
        EXPECT_EQ(data_, table(1, c.readSize));
    } else {
        // A failed read must hand back no bytes, so that a caller cannot use leftovers.
        EXPECT_TRUE(data_.empty());
        EXPECT_EQ(error_, "Cannot open \"" + path(kName) + "\": " + c.readText);
    }
    EXPECT_EQ(snapshot(), before) << "reading changed the folder";

    // The read has been checked by now, so under root only the save half of such a row is skipped.
    if (c.writeText && c.writeNeedsPermissions && isRoot()) GTEST_SKIP() << "root may write any file";
    // Emptied so that the text checked below can only come from the save.
    error_.clear();
    const Result written = store_.write(kName, table(99), error_);
    auto after = snapshot();
    if (c.writeText) {
        EXPECT_NE(written, Result::ok);
        EXPECT_EQ(error_, "Cannot write \"" + path(kName) + "\": " + c.writeText);
        EXPECT_EQ(after, before) << "a failed save changed the folder";
        return;
    }
    ASSERT_EQ(written, Result::ok) << error_;
    EXPECT_EQ(contents(path(c.replaced)), table(99));
    struct stat info {};
    // lstat rather than stat, so that a link left in the file's place would not pass for a regular
    // file.
    ASSERT_EQ(::lstat(path(c.replaced).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    // Everything else, the link included, is as it was; no temporary is left.
    auto expected = before;
    // The replaced file rightly changes in bytes, inode and time, so it is dropped from both maps
    // before comparing. In the Missing row it was not there before, and this erase does nothing.
    expected.erase(c.replaced);
    after.erase(c.replaced);
    EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(, Layouts, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) { return info.param.name; });

// ---- A save that runs out of room ----------------------------------------------------------------

// The save runs in a child whose files may grow to `limit` bytes only; it sends back its result
// and error text.
std::pair<Result, std::string> saveWithSizeLimit(PosixFileStore& store, const std::vector<std::uint8_t>& bytes,
                                                 rlim_t limit) {
    // The child gets its own copy of memory after fork, so its result can reach the parent only
    // through this pipe.
    int channel[2];
    if (::pipe(channel) != 0) return {Result::ok, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // By default SIGXFSZ would kill the child at the limit; ignored, it lets the write fail
        // with EFBIG, which the store can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // Sets the soft and the hard limit. An ordinary process cannot raise a hard limit again,
        // which is why this happens in a child and not in the test process.
        const rlimit small{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &small);
        std::string error;
        // The result travels as the first byte and the error text follows. The message is sent
        // with its explicit size, so a zero byte does not cut it short.
        const char result = static_cast<char>(store.write(kName, bytes, error));
        const std::string message = result + error;
        // The size limit governs regular files, not pipes, so this still goes through. The _exit
        // after it stops the child from returning into the test, where the fixture's destructor
        // would delete the folder the parent still needs.
        [[maybe_unused]] const ssize_t sent = ::write(channel[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string message;
    char buffer[512];
    // The loop ends when no write end is open any more, so the parent must close its own first or
    // it would wait forever. Reading before waitpid also means the child cannot get stuck on a
    // full pipe.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Pairs ok with an explanation, so a broken channel fails the SizeLimits test at its first
    // check instead of passing as a refused save.
    if (message.empty()) return {Result::ok, "the child sent nothing"};
    return {static_cast<Result>(message[0]), message.substr(1)};
}

class SizeLimits : public Folder, public testing::WithParamInterface<rlim_t> {};

TEST_P(SizeLimits, ASaveThatDoesNotFitIsAFullDiskAndKeepsTheOldFile) {
    put(kName, table(1), 0640);
    const auto before = snapshot();
    const auto [result, error] = saveWithSizeLimit(store_, table(99), GetParam());
    EXPECT_NE(result, Result::ok);
    // EFBIG stands in for a disk without room: the store has to word it as "Disk full" and add the
    // system's text.
    EXPECT_EQ(error, "Cannot write \"" + path(kName) + "\": Disk full (" + std::strerror(EFBIG) + ")");
    EXPECT_EQ(snapshot(), before);  // the old 230 bytes, and no temporary
    EXPECT_EQ(contents(path(kName)), table(1));
}

// Nothing written at all, a short first write, one byte short.
INSTANTIATE_TEST_SUITE_P(, SizeLimits, testing::Values(0, 100, 229));

// The other side of the boundary: 230 bytes fit a limit of 230, while 229 above must fail.
TEST_F(Folder, ASaveThatJustFitsTheSizeLimitSucceeds) {
    put(kName, table(1), 0640);
    const auto [result, error] = saveWithSizeLimit(store_, table(99), 230);
    EXPECT_EQ(result, Result::ok) << error;
    EXPECT_EQ(contents(path(kName)), table(99));
    // One entry, the file itself, so no temporary stayed behind.
    EXPECT_EQ(snapshot().size(), 1u);
}

// ---- Ownership ----------------------------------------------------------------------------------

TEST_F(Folder, RootReplacingAPlayersFileLeavesItThePlayers) {
    if (!isRoot()) GTEST_SKIP() << "only root can give a file to another user";
    put(kName, table(1), 0600);
    // Neither id is root's 0, so a replacement that kept the ownership of the root process
    // creating it would show up in the checks below.
    ASSERT_EQ(::chown(path(kName).c_str(), 65534, 65534), 0);
    ASSERT_EQ(store_.write(kName, table(99), error_), Result::ok) << error_;
    struct stat info {};
    ASSERT_EQ(::stat(path(kName).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(contents(path(kName)), table(99));
}

}  // namespace
}  // namespace tam
