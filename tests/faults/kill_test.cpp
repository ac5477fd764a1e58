// Saves killed at any moment, at random times and at every system call: "Registros.bin" is always
// the 230 bytes of the table before the save under way or after it, and the temporary a killed
// save leaves behind is gone after the next save that returns.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <sys/file.h>

#include "platform/posix/file_store.h"
#include "tests/faults/child.h"
#include "tests/faults/numbered_table.h"

namespace tam::faults {
namespace {

using Clock = std::chrono::steady_clock;

std::uint32_t seed() {
    const char* text = std::getenv("TAMBERLIN_FAULT_SEED");
    return text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 20260101u;
}

// The process in a temporary's name, "Registros.bin.tmp-<pid>-<attempt>"; nothing for other names.
std::optional<pid_t> temporaryOwner(const std::string& name) {
    const std::string prefix = "Registros.bin.tmp-";
    if (name.rfind(prefix, 0) != 0) return std::nullopt;
    const std::string rest = name.substr(prefix.size());
    const auto dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size()) return std::nullopt;
    if (rest.find_first_not_of("0123456789-") != std::string::npos) return std::nullopt;
    return static_cast<pid_t>(std::stol(rest.substr(0, dash)));
}

struct Tally {
    int kills = 0;              // children killed in the middle of their saves
    long long saves = 0;        // saves that reached the file
    int tempsLeft = 0;          // kills that left a temporary
    int beforeRename = 0;       // kills that left the table before the save under way
    int afterRename = 0;        // kills after the new table was in place, before the save returned
    int staleCleared = 0;       // temporaries of killed saves that a later save took away
};

// A folder in which saver processes come and go; after each, the folder is checked.
class KillRig {
public:
    explicit KillRig(As as) : as_(as), folder_(as) {}

    ChildOptions saver(long long count, bool mark = false) const {
        ChildOptions o;
        o.argv = {RECORD_SAVER, folder_.dir, std::to_string(current_ + 1), std::to_string(count)};
        if (mark) {
            o.argv.push_back("mark");
            o.traced = true;
            // Leak checking stops the process with ptrace, which a traced process cannot allow.
            o.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
        }
        o.as = as_;
        return o;
    }

    // Saves `count` tables to the end, unkilled.
    void runToEnd(long long count) {
        Child child(saver(count));
        settle(child, false, "an unkilled run of " + std::to_string(count));
    }

    // Checks the folder once the child has gone (killed, or ended by itself).
    void settle(Child& child, bool killed, const std::string& where) {
        SCOPED_TRACE(where);
        const int status = child.wait();
        const bool wasKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!wasKilled && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            ADD_FAILURE() << "the saver ended with " << describeStatus(status) << ": " << child.errors();
        if (killed && wasKilled) ++tally.kills;

        std::vector<long long> reported;
        std::istringstream lines(child.output());
        for (long long n; lines >> n;) reported.push_back(n);
        for (std::size_t i = 0; i < reported.size(); ++i)
            ASSERT_EQ(reported[i], current_ + 1 + static_cast<long long>(i)) << "the saver's own count";
        const long long last = reported.empty() ? current_ : reported.back();

        struct stat info {};
        ASSERT_EQ(::lstat(folder_.file().c_str(), &info), 0) << "Registros.bin is gone";
        ASSERT_TRUE(S_ISREG(info.st_mode));
        const auto bytes = readBytes(folder_.file());
        const auto n = tableNumber(bytes);
        ASSERT_TRUE(n && (*n == last || *n == last + 1))
            << "Registros.bin holds " << (n ? "table " + std::to_string(*n) : std::to_string(bytes.size()) + " bytes of no table")
            << ", wanted table " << last << " (saved before) or " << last + 1 << " (the save under way)";
        if (wasKilled) ++(*n == last ? tally.beforeRename : tally.afterRename);
        tally.saves += *n - current_;
        current_ = *n;

        // Temporaries: the killed child's own, and those of children killed since the last save
        // that returned; one each at most.
        const bool saved = !reported.empty();
        std::set<pid_t> allowed = saved ? std::set<pid_t>{} : stale_;
        if (wasKilled) allowed.insert(child.pid);
        std::map<pid_t, int> temps;
        for (const std::string& name : folder_.names()) {
            if (name == "Registros.bin") continue;
            const auto owner = temporaryOwner(name);
            if (!owner) {
                ADD_FAILURE() << "a stranger in the folder: " << name;
                continue;
            }
            ++temps[*owner];
            if (!allowed.count(*owner))
                ADD_FAILURE() << name << ": the temporary of a killed save outlived the next save";
        }
        for (const auto& [pid, count] : temps) EXPECT_LE(count, 1) << "temporaries of process " << pid;
        for (auto it = stale_.begin(); it != stale_.end();) {
            if (temps.count(*it)) {
                ++it;
            } else {
                ++tally.staleCleared;
                it = stale_.erase(it);
            }
        }
        if (temps.count(child.pid)) ++tally.tempsLeft;
        if (saved) stale_.clear();
        if (temps.count(child.pid)) stale_.insert(child.pid);
    }

    const ScratchFolder& folder() const { return folder_; }
    Tally tally;

private:
    As as_;
    ScratchFolder folder_;
    long long current_ = -1;  // the table in the file
    std::set<pid_t> stale_;   // killed children whose temporaries the next save must clear
};

// Runs a traced saver from its mark on and kills it at the given system-call stop (entries and
// exits both count). The stops it went through, and whether it was killed or ended first.
std::pair<long, bool> killAtStop(Child& child, long stop) {
    int status = 0;
    const auto next = [&] {
        while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
    };
    next();  // the exec
    if (!WIFSTOPPED(status)) throw std::runtime_error("the traced saver did not stop at its start");
    ::ptrace(PTRACE_SETOPTIONS, child.pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    ::ptrace(PTRACE_CONT, child.pid, nullptr, nullptr);
    next();  // the mark
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGSTOP) throw std::runtime_error("no mark");
    long seen = 0;
    int pass = 0;  // the signal to hand on; the mark's is swallowed
    for (;;) {
        if (seen == stop) {
            ::kill(child.pid, SIGKILL);
            return {seen, true};
        }
        ::ptrace(PTRACE_SYSCALL, child.pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
        pass = 0;
        next();
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            child.reaped(status);
            return {seen, false};
        }
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) ++seen;
        else pass = WSTOPSIG(status);
    }
}

void report(const char* what, As as, const Tally& t) {
    std::cout << "[ faults ] " << what << " as " << asName(as) << ": " << t.kills << " kills survived, " << t.saves
              << " saves, " << t.beforeRename << " left the table before, " << t.afterRename
              << " the table after; " << t.tempsLeft << " left a temporary, " << t.staleCleared
              << " such temporaries cleared by the next save" << std::endl;
}

class KilledSaves : public testing::TestWithParam<As> {
protected:
    void SetUp() override {
        if (GetParam() == As::nobody && !isRoot()) GTEST_SKIP() << "already unprivileged";
    }
};

// The moment is what is random here; nothing waits for anything to happen.
TEST_P(KilledSaves, AtRandomMomentsLeaveTheTableBeforeOrAfterAndNoTemporaryPastTheNextSave) {
    KillRig rig(GetParam());
    rig.runToEnd(1);
    // How long a start and a save take here, so that the kills spread over both: a kill lands in
    // the start about a third of the time and makes about two saves otherwise, so that a start
    // slowed by the machine's other work (on two cores, under the other tests) still leaves more
    // saves than kills.
    auto t0 = Clock::now();
    rig.runToEnd(0);
    const auto start = Clock::now() - t0;
    t0 = Clock::now();
    rig.runToEnd(20);
    const auto perSave = std::max<Clock::duration>((Clock::now() - t0 - start) / 20, std::chrono::microseconds(20));
    const auto window = std::chrono::duration_cast<std::chrono::microseconds>(start + 8 * perSave);

    std::mt19937 random(seed());
    std::uniform_int_distribution<long> delay(0, window.count());
    constexpr int kKills = 300;
    for (int i = 0; i < kKills && !HasFatalFailure(); ++i) {
        Child child(rig.saver(-1));
        const auto after = std::chrono::microseconds(delay(random));
        std::this_thread::sleep_for(after);
        ::kill(child.pid, SIGKILL);
        rig.settle(child, true, "kill " + std::to_string(i) + ", " + std::to_string(after.count()) + " us after the start");
    }
    rig.runToEnd(1);
    EXPECT_EQ(rig.folder().names(), std::vector<std::string>{"Registros.bin"}) << "a save that returned cleared every temporary";
    report("random kills", GetParam(), rig.tally);
    EXPECT_EQ(rig.tally.kills, kKills) << "every child was killed before it ended";
    EXPECT_GE(rig.tally.saves, kKills) << "the kills came during saves, not only during starts";
}

TEST_P(KilledSaves, AtEverySystemCallOfTwoSavesLeaveTheTableBeforeOrAfterAndNoTemporaryPastTheNextSave) {
    KillRig rig(GetParam());
    rig.runToEnd(1);
    long stops = 0;
    {
        Child dry(rig.saver(2, true));
        stops = killAtStop(dry, LONG_MAX).first;
        rig.settle(dry, false, "the untouched traced run");
    }
    ASSERT_GT(stops, 20) << "two saves make system calls";
    // A save that clears a killed one's temporary makes a few calls more.
    for (long stop = 0; stop < stops + 16 && !HasFatalFailure(); ++stop) {
        Child child(rig.saver(2, true));
        const bool killed = killAtStop(child, stop).second;
        rig.settle(child, killed, "killed at system-call stop " + std::to_string(stop) + " of " + std::to_string(stops));
    }
    rig.runToEnd(1);
    EXPECT_EQ(rig.folder().names(), std::vector<std::string>{"Registros.bin"});
    report("system-call kills", GetParam(), rig.tally);
    EXPECT_GT(rig.tally.beforeRename, 0);
    EXPECT_GT(rig.tally.afterRename, 0) << "some kills came between the rename and the save's return";
    EXPECT_GT(rig.tally.tempsLeft, 0) << "some kills came while the temporary existed";
    EXPECT_EQ(rig.tally.staleCleared, rig.tally.tempsLeft) << "every temporary left went with the next save";
}

// A process that holds a file locked until it is killed, as a save under way holds its temporary;
// its number says nothing, as it may be of another PID namespace.
class LockHolder {
public:
    explicit LockHolder(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
            [[maybe_unused]] const ssize_t sent = ::write(ready[1], &ok, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char ok = 0;
        const bool told = ::read(ready[0], &ok, 1) == 1;
        ::close(ready[0]);
        if (!told || !ok) throw std::runtime_error("the lock holder could not lock " + path);
    }
    ~LockHolder() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

// What a save takes away: the regular files named as a temporary of the record file that no live
// save holds locked, whatever process their name gives; a locked one is a save under way, also
// when its number is that of no process here.
TEST(StaleTemporaries, GoWithTheNextSaveUnlessASaveUnderWayHoldsThem) {
    ScratchFolder folder;
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const pid_t live = ::fork();
    if (live == 0) {
        ::pause();
        ::_exit(0);
    }
    const auto temp = [](pid_t pid, const std::string& rest) { return "Registros.bin.tmp-" + std::to_string(pid) + rest; };
    folder.put("Registros.bin", numberedTable(0));
    // A live process that holds no lock on its temporary is not saving.
    const std::vector<std::string> stale = {temp(gone, "-0"), temp(gone, "-17"), temp(live, "-0"), temp(::getpid(), "-5")};
    const std::string underWay = temp(gone, "-3");
    const std::vector<std::string> kept = {underWay,       temp(gone, "-x"), temp(gone, ""), temp(gone, "-"),
                                           "Other.bin.tmp-" + std::to_string(gone) + "-0", temp(gone, "-4")};
    for (const std::string& name : stale) folder.put(name, {1, 2, 3});
    for (const std::string& name : kept)
        if (name != kept.back()) folder.put(name, {4, 5, 6});
    fs::create_symlink("Registros.bin", folder.path(kept.back()));  // a link is never taken
    {
        const LockHolder saving(folder.path(underWay));
        PosixFileStore store(folder.dir);
        std::string error;
        EXPECT_EQ(store.write("Registros.bin", numberedTable(1), error), FileStore::Result::ok) << error;
    }
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);

    std::vector<std::string> expected = kept;
    expected.push_back("Registros.bin");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.names(), expected);
    EXPECT_EQ(tableNumber(readBytes(folder.file())), 1);
}

INSTANTIATE_TEST_SUITE_P(, KilledSaves, testing::Values(As::self, As::nobody),
                         [](const testing::TestParamInfo<As>& info) {
                             return std::string(info.param == As::self ? "AsSelf" : "AsNobody");
                         });

}  // namespace
}  // namespace tam::faults
