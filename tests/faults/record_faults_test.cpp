// The record file where a save fails (a full disk, read-only places) and odd things where the
// file should be, run through tamberlin-sim as a player would run it: reported with the system's
// text, the old file untouched, never a crash, never a cut file, and the game going on.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <sched.h>
#include <set>
#include <thread>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>

#include "assets/resources.h"
#include "attract/score_table.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_platform.h"
#include "shell/datetime.h"
#include "shell/form.h"
#include "tests/faults/child.h"

namespace tam::faults {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kTitle = "Tamberlin";  // the error box's
const double kStart = encodeDate(2026, 1, 1) + 0.5;  // tamberlin-sim's default start

// Ten entries "Low 1".."Low 10" of 900 down to 0 points: a game lost without input earns a place.
Bytes lowTable() {
    TScoreTable t;
    for (int k = 1; k <= 10; ++k) {
        t[k].SetName("Low " + std::to_string(k));
        t[k].Score = (10 - k) * 100;
        t[k].Date = encodeDate(2025, 6, k) + 0.25;
    }
    return storeTable(t);
}

// Everything about a file a save could change.
struct FileState {
    bool exists = false;
    mode_t mode = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec mtime{};
    uid_t owner = 0;
    std::string linkTarget;
    Bytes bytes;
    bool operator==(const FileState& o) const {
        return exists == o.exists && mode == o.mode && inode == o.inode && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && owner == o.owner &&
               linkTarget == o.linkTarget && bytes == o.bytes;
    }
};

FileState stateOf(const std::string& path) {
    FileState s;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return s;
    s.exists = true;
    s.mode = info.st_mode;
    s.inode = info.st_ino;
    s.size = info.st_size;
    s.mtime = info.st_mtim;
    s.owner = info.st_uid;
    std::error_code ec;
    if (S_ISLNK(info.st_mode)) s.linkTarget = fs::read_symlink(path, ec).string();
    if (S_ISREG(info.st_mode)) s.bytes = readBytes(path);
    return s;
}

void PrintTo(const FileState& s, std::ostream* out) {
    if (!s.exists) {
        *out << "(nothing)";
        return;
    }
    *out << "mode " << std::oct << s.mode << std::dec << ", inode " << s.inode << ", " << s.size << " bytes, mtime "
         << s.mtime.tv_sec << "." << s.mtime.tv_nsec << (s.linkTarget.empty() ? "" : ", link to " + s.linkTarget);
}

// Mounts made here vanish with the test process, whatever becomes of it.
bool privateMounts() {
    static const bool ready = isRoot() && ::unshare(CLONE_NEWNS) == 0 &&
                              ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ready;
}

// A small tmpfs over a folder, for as long as the object lives.
class TmpfsMount {
public:
    TmpfsMount(const std::string& dir, As as, const std::string& size = "size=64k") : dir_(dir) {
        const std::string options = size + ",mode=0755" + std::string(as == As::nobody ? ",uid=65534,gid=65534" : "");
        if (::mount("tamberlin-faults", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
            throw std::runtime_error(std::string("mount tmpfs: ") + std::strerror(errno));
    }
    ~TmpfsMount() { ::umount2(dir_.c_str(), MNT_DETACH); }
    void readOnly() const {
        if (::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            throw std::runtime_error(std::string("remount: ") + std::strerror(errno));
    }
    // Makes empty files until the file system has no inode left.
    void useUpInodes() const {
        for (int n = 0;; ++n) {
            const int fd = ::open((dir_ + "/inode-" + std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) break;
            ::close(fd);
        }
    }
    // Writes a file until the file system has no room left.
    void fill(const std::string& file) const {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const std::vector<char> chunk(4096, 'x');
        while (fd >= 0 && ::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        while (fd >= 0 && ::write(fd, chunk.data(), 1) > 0) {
        }
        ::close(fd);
    }

private:
    std::string dir_;
};

// ---- tamberlin-sim as a separate program ---------------------------------------------------------

struct SimTrace {
    int status = 0;
    std::string errors;
    std::vector<QJsonObject> ticks;

    bool exitedCleanly() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    // Every message box of the run, with the tick it came in.
    std::vector<std::pair<int, std::string>> messages() const {
        std::vector<std::pair<int, std::string>> all;
        for (const QJsonObject& t : ticks)
            for (const auto& m : t["messages"].toArray()) {
                const QJsonObject box = m.toObject();
                all.emplace_back(t["tick"].toInt(), (box["title"].toString() + ": " + box["text"].toString()).toStdString());
            }
        return all;
    }
    std::vector<int> dialogTicks() const {
        std::vector<int> found;
        for (const QJsonObject& t : ticks)
            if (!t["dialogs"].toArray().isEmpty()) found.push_back(t["tick"].toInt());
        return found;
    }
    // The text drawn at a place in a tick, or "".
    std::string textAt(std::size_t tick, int x, int y) const {
        for (const auto& v : ticks[tick]["texts"].toArray()) {
            const QJsonObject t = v.toObject();
            if (t["x"].toInt() == x && t["y"].toInt() == y) return t["text"].toString().toStdString();
        }
        return {};
    }
    bool drew(std::size_t tick, const std::string& text) const {
        for (const auto& v : ticks[tick]["texts"].toArray())
            if (v.toObject()["text"].toString().toStdString() == text) return true;
        return false;
    }
};

// Runs tamberlin-sim on the folder for `frames` ticks, its trace on standard output (a pipe, which
// no file size limit holds); with `play`, Z is pressed at tick 2 and "Eve" queued for the name dialog.
// `adjust` changes the child's options; `drive`, when given, runs the child to its end (a tracer)
// and returns its wait status.
SimTrace runSim(const std::string& dir, As as, int frames, bool play, std::optional<rlim_t> fileSizeLimit = {},
                const std::function<void(ChildOptions&)>& adjust = {}, const std::function<int(Child&)>& drive = {}) {
    ChildOptions o;
    o.argv = {TAMBERLIN_SIM, "--frames", std::to_string(frames), "--dir", dir, "--trace", "-"};
    if (play) {
        for (const char* event : {"0:answer Eve", "2:key-down Z", "4:key-up Z"}) {
            o.argv.push_back("--at");
            o.argv.push_back(event);
        }
    }
    o.as = as;
    o.fileSizeLimit = fileSizeLimit;
    if (adjust) adjust(o);
    Child child(o);
    SimTrace trace;
    std::string output;
    if (drive) {
        // The trace is read while the driver runs, so that a full pipe never holds the child.
        std::thread reader([&] { output = child.output(); });
        trace.status = drive(child);
        reader.join();
    } else {
        output = child.output();
        trace.status = child.wait();
    }
    std::istringstream lines(output);
    trace.errors = child.errors();
    for (std::string line; std::getline(lines, line);)
        trace.ticks.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return trace;
}

// ---- A save that fails --------------------------------------------------------------------------

struct SaveFault {
    const char* name;
    bool mounts;           // needs root to set up
    bool rootPassesIt;     // permissions root is not held by: the case runs unprivileged only
    std::optional<rlim_t> fileSizeLimit;
    // Makes the folder fail; gets the folder with the low table in place.
    std::function<void(const ScratchFolder&, std::optional<TmpfsMount>&, As)> setup;
    const char* text;  // after 'Cannot write "<file>": '; null: the save succeeds
};

const SaveFault kSaveFaults[] = {
    {"NoFault", false, false, {}, nullptr, nullptr},
    {"FileSizeLimit", false, false, 100, nullptr, "Disk full (File too large)"},
    {"FullFileSystem", true, false, {},
     [](const ScratchFolder& f, std::optional<TmpfsMount>& m, As as) {
         m.emplace(f.dir, as);
         f.put("Registros.bin", lowTable());
         m->fill(f.path("filler"));
     },
     "Disk full (No space left on device)"},
    {"ReadOnlyFileSystem", true, false, {},
     [](const ScratchFolder& f, std::optional<TmpfsMount>& m, As as) {
         m.emplace(f.dir, as);
         f.put("Registros.bin", lowTable());
         m->readOnly();
     },
     "Read-only file system"},
    {"NoInodesLeft", true, false, {},
     [](const ScratchFolder& f, std::optional<TmpfsMount>& m, As as) {
         m.emplace(f.dir, as, "size=1m,nr_inodes=16");
         f.put("Registros.bin", lowTable());
         m->useUpInodes();
     },
     "Disk full (No space left on device)"},
    // The file may be written, the folder refuses a new file: written in place.
    {"ReadOnlyFolder", false, false, {},
     [](const ScratchFolder& f, std::optional<TmpfsMount>&, As) { ::chmod(f.dir.c_str(), 0555); }, nullptr},
    // A score folder shared through the file's group: root's folder, the file writable by the group.
    {"SharedFolder", true, false, {},
     [](const ScratchFolder& f, std::optional<TmpfsMount>&, As) {
         if (::chown(f.dir.c_str(), 0, 0) != 0 || ::chmod(f.dir.c_str(), 0755) != 0 ||
             ::chown(f.file().c_str(), 0, kNobody) != 0 || ::chmod(f.file().c_str(), 0664) != 0)
             throw std::runtime_error("cannot share the folder");
     },
     nullptr},
    // Root is held by the mode too: a file no one may write is not replaced.
    {"ReadOnlyFile", false, false, {},
     [](const ScratchFolder& f, std::optional<TmpfsMount>&, As) { ::chmod(f.file().c_str(), 0444); },
     "Permission denied"},
};

struct SaveCase {
    SaveFault fault;
    As as;
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.fault.name << " as " << asName(c.as); }

class FailingSaves : public testing::TestWithParam<SaveCase> {};

TEST_P(FailingSaves, AreReportedWithTheSystemsTextKeepTheOldFileAndTheGameGoesBackToTheTitle) {
    const SaveFault& fault = GetParam().fault;
    const As as = GetParam().as;
    if (as == As::nobody && !isRoot()) GTEST_SKIP() << "already unprivileged";
    if (as == As::self && isRoot() && fault.rootPassesIt) GTEST_SKIP() << "root is not held by permissions";
    if (fault.mounts && !privateMounts()) GTEST_SKIP() << "mounting a small file system needs root (and the right to mount)";

    ScratchFolder folder(as);
    std::optional<TmpfsMount> mount;
    folder.put("Registros.bin", lowTable());
    if (fault.setup) fault.setup(folder, mount, as);
    const FileState before = stateOf(folder.file());
    const auto names = folder.names();

    const SimTrace run = runSim(folder.dir, as, 900, true, fault.fileSizeLimit);
    ASSERT_TRUE(run.exitedCleanly()) << describeStatus(run.status) << "\n" << run.errors;
    ASSERT_EQ(run.ticks.size(), 900u) << "the run went on to its end";
    const auto dialogs = run.dialogTicks();
    ASSERT_EQ(dialogs.size(), 1u) << "one name entry, at the game's end";
    const auto over = static_cast<std::size_t>(dialogs[0]);
    const int score = run.ticks[over]["Score"].toInt();

    if (!fault.text) {
        EXPECT_TRUE(run.messages().empty());
        EXPECT_EQ(run.ticks[over]["GameMode"].toInt(), gmRegistros);
        const Bytes after = readBytes(folder.file());
        ASSERT_EQ(after.size(), 230u);
        TScoreTable t;
        loadTable(t, after);
        EXPECT_EQ(t[5].Name(), "Eve");
        EXPECT_EQ(t[5].Score, score);
        EXPECT_EQ(t[6].Name(), "Low 5");
        EXPECT_EQ(folder.names(), names);
        return;
    }
    using Message = std::pair<int, std::string>;
    EXPECT_EQ(run.messages(), (std::vector<Message>{{dialogs[0], std::string(kTitle) + ": Cannot write \"" +
                                                                        folder.file() + "\": " + fault.text}}));
    EXPECT_EQ(stateOf(folder.file()), before) << "the old file is untouched";
    EXPECT_EQ(folder.names(), names) << "nothing is left in the folder";

    // "GAME OVER" stays five seconds, then the title comes and runs.
    EXPECT_EQ(run.ticks[over]["GameMode"].toInt(), gmJuego);
    std::size_t title = over;
    while (title < run.ticks.size() && run.ticks[title]["GameMode"].toInt() == gmJuego) {
        EXPECT_TRUE(run.drew(title, "GAME OVER")) << "tick " << title;
        ++title;
    }
    ASSERT_LT(title + 10, run.ticks.size()) << "the game returns to the title";
    const double shown = (run.ticks[title]["ms"].toDouble() - run.ticks[over]["ms"].toDouble()) / 1000;
    EXPECT_GT(shown, 4.9);
    EXPECT_LT(shown, 5.2);
    EXPECT_EQ(run.ticks[title + 10]["GameMode"].toInt(), gmLogo);
    EXPECT_FALSE(run.ticks[title + 10]["LogoPending"].toBool());
    EXPECT_TRUE(run.ticks[title + 10]["presented"].toBool());
}

std::vector<SaveCase> saveCases() {
    std::vector<SaveCase> cases;
    for (const SaveFault& f : kSaveFaults)
        for (const As as : {As::self, As::nobody}) cases.push_back({f, as});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(, FailingSaves, testing::ValuesIn(saveCases()), [](const testing::TestParamInfo<SaveCase>& i) {
    return std::string(i.param.fault.name) + (i.param.as == As::self ? "AsSelf" : "AsNobody");
});


// ---- Odd things where the record file should be --------------------------------------------------

struct OddFile {
    const char* name;
    std::function<void(const ScratchFolder&)> make;
    const char* startText;  // the start-up's message ("@" for the file's path); null: none
    const char* firstRow;   // row 1 of the records screen
    const char* saveText;   // the failed save's message ("@" as above); null: the save writes 230 bytes
};

Bytes resized(Bytes b, std::size_t size) {
    const std::size_t old = b.size();
    b.resize(size);
    for (std::size_t i = old; i < size; ++i) b[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    return b;
}

const OddFile kOddFiles[] = {
    {"Directory", [](const ScratchFolder& f) { fs::create_directory(f.file()); },
     "Cannot open \"@\": Is a directory", "1. NO OWNER 1000 01/01/2026", "Cannot open \"@\": Is a directory; nothing is saved over it"},
    {"DanglingLink", [](const ScratchFolder& f) { fs::create_symlink("gone.bin", f.file()); },
     "Cannot open \"@\": No such file or directory (a symbolic link to a missing file)", "1. NO OWNER 1000 01/01/2026",
     "Cannot open \"@\": No such file or directory (a symbolic link to a missing file); nothing is saved over it"},
    {"Empty", [](const ScratchFolder& f) { f.put("Registros.bin", {}); }, kReadBeyondEnd, "1.  0 30/12/1899", nullptr},
    {"OneByteShort", [](const ScratchFolder& f) { f.put("Registros.bin", resized(lowTable(), 229)); }, kReadBeyondEnd,
     "1. Low 1 900 01/06/2025", nullptr},
    {"OneByteLong", [](const ScratchFolder& f) { f.put("Registros.bin", resized(lowTable(), 231)); }, nullptr,
     "1. Low 1 900 01/06/2025", nullptr},
    {"OneMegabyte", [](const ScratchFolder& f) { f.put("Registros.bin", resized(lowTable(), 1 << 20)); }, nullptr,
     "1. Low 1 900 01/06/2025", nullptr},
};

void PrintTo(const OddFile& c, std::ostream* out) { *out << c.name; }

std::string withPath(const char* text, const std::string& path) {
    std::string s = text;
    const auto at = s.find('@');
    return at == std::string::npos ? s : s.replace(at, 1, path);
}

class OddFiles : public testing::TestWithParam<OddFile> {};

// The start-up and a whole attract cycle up to the records screen, as the program runs.
TEST_P(OddFiles, AtStartUpAreReportedOrUsedAsDocumentedAndLeftAsTheyAre) {
    const OddFile& c = GetParam();
    ScratchFolder folder;
    c.make(folder);
    const FileState before = stateOf(folder.file());
    const auto names = folder.names();

    const SimTrace run = runSim(folder.dir, As::self, 1000, false);
    ASSERT_TRUE(run.exitedCleanly()) << describeStatus(run.status) << "\n" << run.errors;
    ASSERT_EQ(run.ticks.size(), 1000u);
    using Message = std::pair<int, std::string>;
    std::vector<Message> expected;
    if (c.startText) expected.emplace_back(0, std::string(kTitle) + ": " + withPath(c.startText, folder.file()));
    EXPECT_EQ(run.messages(), expected);
    std::size_t records = 0;
    while (records < run.ticks.size() && run.textAt(records, 50, 85).empty()) ++records;
    ASSERT_LT(records, run.ticks.size()) << "the records screen comes after the title";
    EXPECT_EQ(run.textAt(records, 50, 85), c.firstRow);
    EXPECT_EQ(stateOf(folder.file()), before) << "the start-up leaves the file as it is";
    EXPECT_EQ(folder.names(), names);
}

// A game that earns the first place (its score raised to 1000 as soon as it starts, as a game lost
// without input scores less than the default table) and its save, in the process.
TEST_P(OddFiles, AfterANameEntryAreReplacedBy230BytesOrReportedAndLeftAlone) {
    const OddFile& c = GetParam();
    ScratchFolder folder;
    c.make(folder);
    const FileState before = stateOf(folder.file());
    Bytes old = before.bytes;
    old.resize(230, 0);  // what a short file leaves of the table in memory: the rest as it was

    QtResources resources;
    const SimOptions options = parseSimOptions({"--frames", "700", "--dir", folder.dir, "--at", "0:answer Eve", "--at",
                                                "2:key-down Z", "--at", "4:key-up Z"});
    SimHost host(options, resources);
    TfrmDirectx& form = host.form();
    auto& window = dynamic_cast<SimWindow&>(form.platform.window);
    host.beforeTick = [&](std::int64_t) {
        if (form.S.GameMode == gmJuego && !form.S.JuegoPending && form.S.Score < 1000) form.S.Score = 1000;
    };
    struct Seen {
        std::int64_t tick;
        std::uint8_t mode;
        int score;
        std::vector<std::string> messages;
        std::size_t dialogs;
    };
    std::vector<Seen> seen;
    host.afterTick = [&](std::int64_t tick) {
        Seen s{tick, form.S.GameMode, form.S.Score, {}, window.dialogs.size()};
        for (const MessageRecord& m : window.messages) s.messages.push_back(m.title + ": " + m.text);
        seen.push_back(s);
    };
    EXPECT_EQ(host.run(nullptr).ticks, 700);

    std::vector<const Seen*> entries;
    for (const Seen& s : seen)
        if (s.dialogs) entries.push_back(&s);
    ASSERT_EQ(entries.size(), 1u) << "one name entry";
    const Seen& over = *entries[0];
    for (const Seen& s : seen) {
        if (s.tick == 0 || s.tick == over.tick) continue;
        EXPECT_TRUE(s.messages.empty()) << "tick " << s.tick << ": " << s.messages[0];
    }

    if (c.saveText) {
        EXPECT_EQ(over.messages, std::vector<std::string>{std::string(kTitle) + ": " + withPath(c.saveText, folder.file())});
        EXPECT_EQ(stateOf(folder.file()), before) << "left alone";
        EXPECT_EQ(folder.names(), std::vector<std::string>{"Registros.bin"});
        EXPECT_EQ(seen.back().mode, gmLogo) << "the game went back to the title";
        return;
    }
    EXPECT_TRUE(over.messages.empty());
    EXPECT_EQ(over.mode, gmRegistros);
    const Bytes after = readBytes(folder.file());
    ASSERT_EQ(after.size(), 230u) << "a save writes the whole table";
    EXPECT_EQ(Bytes(after.begin() + 23, after.end()), Bytes(old.begin(), old.begin() + 207)) << "the old rows, one down";
    EXPECT_EQ(after[0], 3);
    EXPECT_EQ(std::string(after.begin() + 1, after.begin() + 4), "Eve");
    EXPECT_EQ(Bytes(after.begin() + 4, after.begin() + 11), Bytes(old.begin() + 4, old.begin() + 11))
        << "the name bytes past the new name are the slot's";
    const TScoreEntry first = TScoreEntry::load(after.data());
    EXPECT_EQ(first.Score, over.score);
    EXPECT_GT(first.Date, kStart);
    EXPECT_LT(first.Date, kStart + 1.0 / 24);
    EXPECT_EQ(storeTable(form.ScoreTable), after) << "the file is the table in memory";
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Registros.bin"});
}

INSTANTIATE_TEST_SUITE_P(, OddFiles, testing::ValuesIn(kOddFiles),
                         [](const testing::TestParamInfo<OddFile>& i) { return std::string(i.param.name); });

// ---- A file that cannot be read, a huge one, two games on one table ------------------------------

// A game played in this process on the folder, to its name entry and beyond: Z at tick 2, the
// answer given, its score raised to `least` as soon as play starts (a game lost without input
// scores less than the default table). The messages and name dialogs it had, tick by tick.
struct InProcessRun {
    std::vector<std::pair<std::int64_t, std::string>> messages;
    std::vector<std::int64_t> dialogs;
    std::uint8_t lastMode = 0;
    TScoreTable table;  // the table in memory at the end
};

SimOptions inProcessOptions(const std::string& dir, int frames, const std::string& answer) {
    return parseSimOptions({"--frames", std::to_string(frames), "--dir", dir, "--at", "0:answer " + answer, "--at",
                            "2:key-down Z", "--at", "4:key-up Z"});
}

void watch(SimHost& host, InProcessRun& run, int least) {
    TfrmDirectx& form = host.form();
    auto& window = dynamic_cast<SimWindow&>(form.platform.window);
    host.beforeTick = [&form, least](std::int64_t) {
        if (form.S.GameMode == gmJuego && !form.S.JuegoPending && form.S.Score < least) form.S.Score = least;
    };
    host.afterTick = [&form, &window, &run](std::int64_t tick) {
        for (const MessageRecord& m : window.messages) run.messages.emplace_back(tick, m.text);
        if (!window.dialogs.empty()) run.dialogs.push_back(tick);
        run.lastMode = form.S.GameMode;
        run.table = form.ScoreTable;
    };
}

// The effective user is the unprivileged account while the object lives (only when the tests run
// as root; a user is unprivileged already), so that file permissions hold.
class Unprivileged {
public:
    Unprivileged() {
        if (!isRoot()) return;
        if (::setegid(kNobody) != 0 || ::seteuid(kNobody) != 0) throw std::runtime_error("seteuid");
        dropped_ = true;
    }
    ~Unprivileged() {
        if (dropped_ && (::seteuid(0) != 0 || ::setegid(0) != 0)) std::abort();
    }

private:
    bool dropped_ = false;
};

// A record file the player may write but not read (mode 0200): the start reports it and goes on
// with the default table; the name entry that follows keeps the result in memory, for the records
// screen, and writes nothing over the ten records in the file.
TEST(UnreadableFile, IsReportedAtTheStartAndKeptThroughANameEntry) {
    ScratchFolder folder(isRoot() ? As::nobody : As::self);
    folder.put("Registros.bin", lowTable(), 0200);
    const FileState before = stateOf(folder.file());
    QtResources resources;
    const SimOptions options = inProcessOptions(folder.dir, 700, "Eve");
    InProcessRun run;
    {
        const Unprivileged nobody;
        SimHost host(options, resources);
        watch(host, run, 1000);
        EXPECT_EQ(host.run(nullptr).ticks, 700);
    }
    ASSERT_EQ(run.dialogs.size(), 1u) << "one name entry";
    const std::string refused = "Cannot open \"" + folder.file() + "\": Permission denied";
    EXPECT_EQ(run.messages, (std::vector<std::pair<std::int64_t, std::string>>{
                                {0, refused}, {run.dialogs[0], refused + kNotSavedOver}}));
    EXPECT_EQ(stateOf(folder.file()), before) << "the ten records are still in the file";
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Registros.bin"});
    EXPECT_EQ(run.table[1].Name(), "Eve") << "the result is kept in memory";
    EXPECT_EQ(run.table[2].Name(), "NO OWNER");
    EXPECT_EQ(run.lastMode, gmLogo) << "GAME OVER, then the title, as after a failed save";
}

#if defined(__x86_64__)
// Runs a traced child to its end, failing with EIO every read(2) of the descriptors it opens on a
// path ending in `suffix`, from the `from`-th such open on (1: all of them). The wait status.
int failReads(Child& child, const std::string& suffix, int from) {
    int status = 0;
    const auto next = [&] {
        while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
    };
    next();  // the exec
    if (!WIFSTOPPED(status)) throw std::runtime_error("the traced program did not stop at its start");
    ::ptrace(PTRACE_SETOPTIONS, child.pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    const auto text = [&](unsigned long long at) {
        std::string s;
        for (;; at += sizeof(long)) {
            errno = 0;
            const long word = ::ptrace(PTRACE_PEEKDATA, child.pid, reinterpret_cast<void*>(at), nullptr);
            if (errno != 0) return s;
            for (std::size_t i = 0; i < sizeof word; ++i) {
                const char c = static_cast<char>((static_cast<unsigned long>(word) >> (8 * i)) & 0xff);
                if (c == '\0') return s;
                s += c;
            }
        }
    };
    std::set<long long> failing;
    int opens = 0;
    bool entering = true, opening = false, injecting = false;
    int pass = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child.pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
        pass = 0;
        next();
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            child.reaped(status);
            return status;
        }
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pass = WSTOPSIG(status);
            continue;
        }
        user_regs_struct regs{};
        ::ptrace(PTRACE_GETREGS, child.pid, nullptr, &regs);
        if (entering) {
            const long long nr = static_cast<long long>(regs.orig_rax);
            opening = false;
            injecting = false;
            if (nr == SYS_openat || nr == SYS_open) {
                const std::string path = text(nr == SYS_openat ? regs.rsi : regs.rdi);
                opening = path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
            } else if ((nr == SYS_read || nr == SYS_pread64) && failing.count(static_cast<long long>(regs.rdi))) {
                injecting = true;
                regs.orig_rax = static_cast<unsigned long long>(-1);  // the call is not made
                ::ptrace(PTRACE_SETREGS, child.pid, nullptr, &regs);
            } else if (nr == SYS_close) {
                failing.erase(static_cast<long long>(regs.rdi));
            }
        } else {
            const auto result = static_cast<long long>(regs.rax);
            if (opening && result >= 0 && ++opens >= from) failing.insert(result);
            if (injecting) {
                regs.rax = static_cast<unsigned long long>(-EIO);
                ::ptrace(PTRACE_SETREGS, child.pid, nullptr, &regs);
            }
        }
        entering = !entering;
    }
}

// A record file whose reads fail (EIO, as from a failing disk): at the start it is reported and the
// default table used; when it fails at the save only, after a start that read it, the name entry's
// save is refused with the reason, and the file is as it was.
TEST(FailingReads, NeverLetASaveWriteOverTheFile) {
    struct Case {
        const char* what;
        int from;           // the first open of the file whose reads fail
        bool nameEntry;     // the game earns a place (it does against the file's low table)
    };
    for (const Case c : {Case{"at the start and after", 1, false}, Case{"at the save", 2, true}}) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        folder.put("Registros.bin", lowTable());
        const FileState before = stateOf(folder.file());
        const SimTrace run = runSim(
            folder.dir, As::self, 900, true, {},
            [](ChildOptions& o) {
                o.traced = true;
                o.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
            },
            [&](Child& child) { return failReads(child, "/Registros.bin", c.from); });
        ASSERT_TRUE(run.exitedCleanly()) << describeStatus(run.status) << "\n" << run.errors;
        ASSERT_EQ(run.ticks.size(), 900u);
        const std::string failed = "Cannot read \"" + folder.file() + "\": " + std::strerror(EIO);
        using Message = std::pair<int, std::string>;
        if (c.nameEntry) {
            const auto dialogs = run.dialogTicks();
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(run.messages(), (std::vector<Message>{{dialogs[0], std::string(kTitle) + ": " + failed + kNotSavedOver}}));
        } else {
            EXPECT_EQ(run.messages(), (std::vector<Message>{{0, std::string(kTitle) + ": " + failed}}));
        }
        EXPECT_EQ(stateOf(folder.file()), before) << "the file is as it was";
        EXPECT_EQ(folder.names(), std::vector<std::string>{"Registros.bin"});
    }
}
#endif

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A 2 GiB sparse record file whose first 230 bytes are the table: the start reads those bytes
// only, in a process that could not hold the whole file, and the save after a name entry keeps
// the ten records (one of them moved down by the new one).
TEST(HugeFile, CostsNothingAtTheStartAndLosesNoRecord) {
    if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
    ScratchFolder folder;
    folder.put("Registros.bin", lowTable());
    ASSERT_EQ(::truncate(folder.file().c_str(), off_t{2} << 30), 0);
    const SimTrace run = runSim(folder.dir, As::self, 900, true, {},
                                [](ChildOptions& o) { o.addressSpaceLimit = rlim_t{1} << 30; });
    ASSERT_TRUE(run.exitedCleanly()) << describeStatus(run.status) << "\n" << run.errors;
    ASSERT_EQ(run.ticks.size(), 900u);
    EXPECT_TRUE(run.messages().empty());
    const auto dialogs = run.dialogTicks();
    ASSERT_EQ(dialogs.size(), 1u);
    const Bytes after = readBytes(folder.file());
    ASSERT_EQ(after.size(), 230u);
    TScoreTable t;
    loadTable(t, after);
    std::vector<std::string> names;
    for (int k = 1; k <= 10; ++k) names.push_back(t[k].Name());
    EXPECT_EQ(names, (std::vector<std::string>{"Low 1", "Low 2", "Low 3", "Low 4", "Eve", "Low 5", "Low 6", "Low 7",
                                               "Low 8", "Low 9"}));
}

// Two games started on one table, each ending with a name entry: the second's save ranks its
// result into the table the first saved meanwhile, so that both entries are kept.
TEST(TwoGames, RankIntoOneTableAndBothEntriesAreKept) {
    ScratchFolder folder;
    folder.put("Registros.bin", lowTable());
    QtResources resources;
    const SimOptions first = inProcessOptions(folder.dir, 700, "Ann");
    const SimOptions second = inProcessOptions(folder.dir, 700, "Bob");
    InProcessRun ann, bob;
    SimHost later(second, resources);
    watch(later, bob, 0);
    const auto watchBob = later.afterTick;
    later.afterTick = [&](std::int64_t tick) {
        watchBob(tick);
        // Bob's game has read the table; Ann's plays to its end and saves before Bob's does.
        if (tick != 1) return;
        SimHost earlier(first, resources);
        watch(earlier, ann, 0);
        EXPECT_EQ(earlier.run(nullptr).ticks, 700);
    };
    EXPECT_EQ(later.run(nullptr).ticks, 700);
    ASSERT_EQ(ann.dialogs.size(), 1u);
    ASSERT_EQ(bob.dialogs.size(), 1u);
    EXPECT_TRUE(ann.messages.empty());
    EXPECT_TRUE(bob.messages.empty());
    TScoreTable t;
    loadTable(t, readBytes(folder.file()));
    std::vector<std::string> names;
    for (int k = 1; k <= 10; ++k) names.push_back(t[k].Name());
    // Equal scores: the later result goes ahead.
    EXPECT_EQ(names, (std::vector<std::string>{"Low 1", "Low 2", "Low 3", "Low 4", "Bob", "Ann", "Low 5", "Low 6",
                                               "Low 7", "Low 8"}));
    EXPECT_EQ(storeTable(bob.table), storeTable(t)) << "the records screen shows the saved table";
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Registros.bin"});
}

// ---- Paths as they were typed --------------------------------------------------------------------

// A folder with a name out of ASCII: the error box shows its path as UTF-8, as the system gives it.
TEST(Paths, ShowInTheErrorBoxAsTyped) {
    ScratchFolder parent;
    const std::string dir = parent.path("jos\xc3\xa9 \xd0\x94\xd0\xb8\xd0\xbc\xd0\xb0");
    ASSERT_TRUE(fs::create_directory(dir));
    fs::create_directory(dir + "/Registros.bin");
    const SimTrace run = runSim(dir, As::self, 3, false);
    ASSERT_TRUE(run.exitedCleanly()) << describeStatus(run.status) << "\n" << run.errors;
    using Message = std::pair<int, std::string>;
    EXPECT_EQ(run.messages(),
              (std::vector<Message>{{0, std::string(kTitle) + ": Cannot open \"" + dir + "/Registros.bin\": Is a directory"}}));
}

}  // namespace
}  // namespace tam::faults
