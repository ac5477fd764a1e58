// Sessions played back: the same inputs give the same game, and a journal that does not fit says so.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/replay/journal.h"
#include "platform/sim/replay_host.h"
#include "platform/sim/sim_host.h"
#include "shell/datetime.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

// A session on the fake platform with every read going through the journal, as --record does.
struct RecordedSession {
    // Members are built in the order they stand here: the recording wrappers take the fakes and
    // the journal by reference, the platform takes the wrappers and the form takes the platform.
    // None may move above something it refers to.
    FakePlatform fake;
    std::ostringstream out;
    std::unique_ptr<JournalWriter> writer;
    JournalWriter& journal;
    RecordingClock clock{fake.clock, journal};
    RecordingInput input{fake.input, journal};
    RecordingWindow window{fake.window, journal};
    RecordingFiles files{fake.files, journal};
    // Only input, clock, window and files pass through the journal. Display, sound and resources
    // are the fakes themselves, so what they do is not recorded.
    Platform platform{fake.display, fake.sound, input, clock, window, fake.resources, files};
    TfrmDirectx form{platform};

    // Into `out`, or into the file `fd` when given.
    explicit RecordedSession(std::vector<std::uint8_t> records = {}, int fd = -1)
        : writer(fd < 0 ? std::make_unique<JournalWriter>(out) : std::make_unique<JournalWriter>(fd, "test.journal")),
          journal(*writer) {
        if (!records.empty()) fake.files.files["Registros.bin"] = std::move(records);
        // The key settings go into the journal ahead of the host call they apply to. A test may
        // change DXInput between calls: the change is written when the next host call is reported.
        form.hostCallObserver = [this](const HostCall& c) {
            journal.inputSettings(form.DXInput);
            journal.hostCall(c);
        };
        fake.window.onClose = [this] { form.FormClose(); };
        form.FormCreate();
    }
    // The host's loop: idle calls a millisecond apart (a play frame's step wait takes longer).
    void run(int calls) {
        for (int i = 0; i < calls; ++i) {
            fake.clock.advanceMs(1);
            form.idle();
        }
    }
    // The key is down for all of `calls` idle calls. Clearing the list then lets go of every key,
    // also one a test pushed itself.
    void hold(std::uint32_t vk, int calls) {
        fake.input.keys.push_back(vk);
        run(calls);
        fake.input.keys.clear();
    }
    // Writes the end entry, so call it last and once. A session recording to a file descriptor
    // gets an empty string, since `out` is then unused.
    std::string finish() {
        journal.end(journalEndOf(form));
        return out.str();
    }
    // journalEndOf sees only the form, so the number of host calls is filled in from the journal.
    // Without it the result would not equal the end a replay reports.
    JournalEnd endState() {
        JournalEnd e = journalEndOf(form);
        e.calls = journal.calls();
        return e;
    }
};

// Plays a journal on a headless host. A text that cannot be read or does not fit the game throws
// JournalError; one that merely stops short returns normally with hasRecordedEnd false, so a
// caller has to check that too.
ReplayResult replay(const std::string& text) {
    static FakeResources resources;  // the pictures a headless display can draw
    if (resources.files.empty()) {
        FakePlatform p;
        resources.files = p.resources.files;
    }
    std::istringstream in(text);
    return replayJournal(in, resources, {});
}

TEST(Replay, ASessionPlayedBackEndsWhereItDid) {
    RecordedSession s;
    s.run(200);                        // the title
    s.hold('Z', 40);                   // a game
    ASSERT_EQ(s.form.S.GameMode, gmJuego);
    s.hold(0x25, 30);                  // the paddle left
    // Called straight on the form, outside idle: it reaches the journal because the form reports
    // it to hostCallObserver.
    s.form.FormKeyDown('P', {false, false, true});  // pause and resume by key
    s.run(300);
    s.form.optPausaClick();            // and by the menu
    s.fake.input.mouse.dx = 25;
    s.run(60);
    s.fake.input.isForeground = false;
    s.form.MiExit();
    s.run(100);
    JournalEnd recorded = journalEndOf(s.form);
    recorded.calls = s.journal.calls();
    ASSERT_EQ(recorded.mode, gmJuego);
    const std::string journal = s.finish();

    const ReplayResult r = replay(journal);
    EXPECT_TRUE(r.hasRecordedEnd);
    EXPECT_EQ(r.end, recorded) << describe(r.end) << "\nrecorded: " << describe(recorded);
    EXPECT_GT(r.ticks, 500);
}

// A player's own keys and the paddle that follows the mouse, set before and during a session.
TEST(Replay, KeysAndTheMouseModeAPlayerSetReplayAsTheyWere) {
    RecordedSession s;
    s.form.DXInput.Assigns[StateLeft][0] = 'W';
    s.form.DXInput.Assigns[StateButton1][1] = 'Q';
    s.run(200);
    s.hold('Q', 40);  // a game, by the player's own button
    ASSERT_EQ(s.form.S.GameMode, gmJuego);
    s.hold('W', 30);  // the paddle left, by the player's own key
    // Settings changed in the session: the paddle follows the mouse, the keys are the usual ones.
    s.form.DXInput = TDXInput{};
    s.form.DXInput.MouseFollows = true;
    s.fake.input.mouse.dx = 7;
    s.run(40);
    s.fake.input.mouse.dx = 0;
    s.hold('W', 30);  // no longer a key of the paddle's
    JournalEnd recorded = s.endState();
    ASSERT_EQ(recorded.mode, gmJuego);
    const std::string journal = s.finish();
    ASSERT_NE(journal.find("\nB"), std::string::npos) << "the journal carries no keys";

    const ReplayResult r = replay(journal);
    EXPECT_TRUE(r.hasRecordedEnd);
    EXPECT_EQ(r.end, recorded) << describe(r.end) << "\nrecorded: " << describe(recorded);
}

TEST(Replay, BadKeysInAJournalAreAnErrorNamingTheirLine) {
    RecordedSession s;
    s.run(20);
    std::string journal = s.finish();
    const std::size_t at = journal.find('I');
    ASSERT_NE(at, std::string::npos);
    // The right form is three groups of three numbers and a closing flag. The entries break it in
    // turn: groups missing, a flag of 2, a letter for a number, and 99999, which does not fit in
    // 16 bits.
    for (const char* bad : {"B1,2;3 ", "B1,2,3;4,5,6;7,8,9;2 ", "B1,2,3;4,5,6;7,8,x;0 ", "B99999,2,3;4,5,6;7,8,9;0 "}) {
        std::string damaged = journal;
        damaged.insert(at, bad);
        try {
            replay(damaged);
            ADD_FAILURE() << bad << ": replayed";
        } catch (const JournalError& e) {
            EXPECT_EQ(e.kind, JournalError::Kind::damaged) << bad;
            EXPECT_NE(e.why.find("bad keys"), std::string::npos) << e.why;
        }
    }
}

TEST(Replay, TheNameEntryAndTheRecordFileComeFromTheJournal) {
    // Records of 0 points: a game lost without input takes place 1.
    TScoreTable zeros;
    for (int i = 1; i <= 10; ++i) zeros[i].SetName("Zero");
    std::vector<std::uint8_t> bytes;
    // The file has no header: ten records of kStoredSize bytes, one after the other, from place 1
    // to place 10.
    for (int i = 1; i <= 10; ++i) {
        std::uint8_t raw[TScoreEntry::kStoredSize];
        zeros[i].store(raw);
        bytes.insert(bytes.end(), raw, raw + TScoreEntry::kStoredSize);
    }
    RecordedSession s{bytes};
    s.fake.window.answers.push_back(std::nullopt);  // Cancel first, then a name
    s.fake.window.answers.push_back(std::string(" Ann "));
    s.run(50);
    s.form.optJuegoNuevoClick();
    // One call at a time, so that the loop stops as soon as the game leaves play. The limit of
    // 2000 keeps a game that is not lost from hanging the test; the assertion after it then fails.
    for (int i = 0; i < 2000 && s.form.S.GameMode == gmJuego; ++i) s.run(1);
    ASSERT_EQ(s.form.S.GameMode, gmRegistros) << "the score took a place";
    s.run(20);
    const std::string journal = s.finish();
    // After g, 1 means accepted, and the name follows x as hex bytes: 20 is a blank, 41 is A, 6e
    // is n, twice, and 20 the last blank.
    EXPECT_NE(journal.find(" g1x20416e6e20"), std::string::npos) << "the accepted name, blanks kept";
    const ReplayResult r = replay(journal);
    EXPECT_EQ(r.end, r.recordedEnd) << describe(r.end);
    EXPECT_EQ(r.end.mode, gmRegistros);
}

TEST(Replay, AJournalThatDoesNotFitIsReportedWithItsLine) {
    RecordedSession s;
    s.run(100);
    s.hold('Z', 40);
    s.run(300);
    std::string journal = s.finish();
    // The Z read as not held: the game stays on the title, so the reads no longer match.
    const auto at = journal.find("k90=1");
    ASSERT_NE(at, std::string::npos);
    // 90 is the key code of 'Z'. Only the first such read is changed, and the new text has the
    // same length, so the rest of the journal keeps its place.
    journal.replace(at, 5, "k90=0");
    // Both outcomes are right: the replay may come upon a read that does not match and throw, or
    // run through to an end that differs from the recorded one.
    try {
        const ReplayResult r = replay(journal);
        EXPECT_NE(r.end, r.recordedEnd) << "a different game must not pass for the same one";
    } catch (const JournalError& e) {
        EXPECT_NE(e.why.find("line "), std::string::npos) << e.why;
    }
    EXPECT_THROW(replay("something else\n"), JournalError);
}

// A short real session: a title, a game, a pause, a name not asked for.
std::string shortJournal() {
    RecordedSession s;
    s.run(30);
    s.hold('Z', 20);
    s.form.FormKeyDown('P', {false, false, true});
    s.run(20);
    s.form.optPausaClick();
    s.hold(0x25, 20);
    return s.finish();
}

// How the replay of `text` fails: a journal that stops short replays as far as it goes.
JournalError::Kind failureOf(const std::string& text, std::string& why) {
    try {
        const ReplayResult r = replay(text);
        // A journal cut short does not throw, so it is turned into endsEarly here, with a message
        // made here too. The table below can then check returned and thrown failures alike.
        if (!r.hasRecordedEnd) {
            why = "ends before its end, at tick " + std::to_string(r.ticks);
            return JournalError::Kind::endsEarly;
        }
    } catch (const JournalError& e) {
        why = e.why;
        return e.kind;
    }
    ADD_FAILURE() << "replayed: " << text.substr(0, 200);
    return JournalError::Kind::diverged;
}

TEST(Replay, AJournalCutAnywhereReplaysAsFarAsItGoesAndNeverPassesForWhole) {
    const std::string whole = shortJournal();
    const ReplayResult full = replay(whole);
    ASSERT_TRUE(full.hasRecordedEnd);
    ASSERT_EQ(full.end, full.recordedEnd);
    ASSERT_LT(whole.size(), 6000u) << "a short journal, so that every cut is tried";
    std::int64_t ticks = 0;
    // Every byte: in a token, in the end entry, before its line end.
    for (std::size_t cut = std::string(kJournalMagic).size() + 1; cut < whole.size(); ++cut) {
        // The first cut leaves only the magic line and its line end, the last lacks just the final
        // byte. Even that one must count as cut, since an end entry holds only once its line is
        // finished.
        const ReplayResult r = replay(whole.substr(0, cut));
        ASSERT_FALSE(r.hasRecordedEnd) << "cut at byte " << cut << " of " << whole.size();
        ASSERT_GE(r.ticks, ticks) << "a longer cut replays no less, at byte " << cut;
        ticks = r.ticks;
    }
    EXPECT_EQ(ticks, full.ticks);
}

TEST(Replay, AMalformedJournalIsAnErrorNamingItsLine) {
    using K = JournalError::Kind;
    const std::string magic = std::string(kJournalMagic) + "\n";
    const struct {
        const char* name;
        std::string text;
        // damaged stands for text that cannot be read as a journal, diverged for a well-formed
        // entry where the game needs something else, and endsEarly for a journal that merely
        // stops. `*0` is damaged, `*3` with no call before it is diverged.
        K kind;
        const char* says;
    } cases[] = {
        {"a line of blanks", magic + " \n", K::endsEarly, "ends before its end, at tick 0"},
        {"a CRLF blank line", magic + "\r\n", K::endsEarly, "ends before its end, at tick 0"},
        {"the magic line alone", magic, K::endsEarly, "ends before its end, at tick 0"},
        {"no line end at all", kJournalMagic, K::endsEarly, "ends before its end, at tick 0"},
        {"the first version", "tamberlin-journal 1\ncall create\n", K::damaged, "another version"},
        {"a later version", "tamberlin-journal 3\r\n", K::damaged, "another version"},
        {"not a journal", "\x89PNG\r\n", K::damaged, "not a journal"},
        {"an empty file", "", K::damaged, "not a journal"},
        {"an unknown call", magic + "\n\nZ \n", K::damaged, "line 4: an unknown host call \"Z\""},
        {"a key call without its shift", magic + "K80 \n", K::damaged, "line 2: an unknown host call"},
        {"a repeat of nothing", magic + "*0 \n", K::damaged, "line 2: a bad repeat"},
        {"a repeat before any call", magic + "*3 \n", K::diverged, "line 2: a repeat of a host call"},
        {"a read where a call is", magic + "t5 \n", K::diverged, "line 2: the journal has the read \"t5\""},
        {"a bad record file", magic + "C rzxx \n", K::damaged, "line 2: a bad read"},
        {"an end that counts other calls", magic + "E3;0;0;1;0;0;-;- \n", K::damaged, "counts 3 calls"},
        {"an end with fields missing", magic + "E0;0 \n", K::damaged, "line 2: a bad end"},
        {"something after the end", magic + "E0;0;0;1;0;0;-;-\nI \n", K::damaged, "after the journal's end"},
        {"control bytes quoted", magic + "Q\x01\x1b[2J \n", K::damaged, "\"Q\\x01\\x1b[2J\""},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(failureOf(c.text, why), c.kind) << c.name << ": " << why;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
    }
}

TEST(Replay, AnInputQuotedInAMessageIsCutAt80Bytes) {
    std::string why;
    // The quoted token starts with M, so 80 bytes are M and 79 of the 300 letters, followed by the
    // dots. Hence 79 letters before "..." must be found and 81 in a row must not.
    failureOf(std::string(kJournalMagic) + "\nM" + std::string(300, 'y') + " \n", why);
    EXPECT_NE(why.find(std::string(79, 'y') + "..."), std::string::npos) << why;
    EXPECT_EQ(why.find(std::string(81, 'y')), std::string::npos) << why;
}

TEST(Replay, AFrameThatReadsWhatItReadBeforeCostsAFewBytes) {
    RecordedSession s;
    s.run(100);
    // The flush comes first, by the comma operator: bytes still waiting in the writer would
    // otherwise be counted as growth of the calls measured.
    const std::size_t before = (s.journal.flush(), s.out.str().size());
    // A thousand idle calls a millisecond apart on the title, the date made as the system clock
    // makes it (the day, and the milliseconds of the day over a day's).
    for (int i = 0; i < 1000; ++i) {
        s.fake.clock.advanceMs(1);
        // The date differs at every call, by one millisecond of a day, so this read does not
        // simply repeat and still has to be stored in little space.
        s.fake.clock.date = encodeDate(2026, 1, 1) + (43200000.0 + s.fake.clock.ticks) / kMsPerDay;
        s.form.idle();
    }
    s.journal.flush();
    const std::size_t grown = s.out.str().size() - before;
    EXPECT_LT(grown, 1000u * 2) << s.out.str().substr(before, 1200);
    EXPECT_EQ(replay(s.finish()).ticks, replay(s.out.str()).ticks);
}

TEST(Replay, ACrashLeavesAJournalThatReplaysUpToIt) {
    char name[] = "/tmp/tamberlin-crash-journal.XXXXXX";
    const int fd = ::mkostemp(name, O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int calls = 333;  // not a multiple of the 16 ms between flushes
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RecordedSession s({}, fd);
        flushJournalOnFatalSignal(&s.journal);
        s.run(40);
        s.hold('Z', calls - 40);
        // abort ends the process without running destructors, so what the writer still holds
        // reaches the file only through the signal handler set above.
        std::abort();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ::unlink(name);
    // The same session to its end, here.
    RecordedSession same;
    same.run(40);
    // 40 + 293 = 333 calls, as in the child. Repeating the run gives an end state to compare with,
    // which the dead child cannot hand over.
    same.hold('Z', calls - 40);
    const JournalEnd expected = same.endState();
    const ReplayResult whole = replay(same.finish());
    const ReplayResult crashed = replay(text.str());
    EXPECT_FALSE(crashed.hasRecordedEnd);
    EXPECT_EQ(crashed.ticks, whole.ticks) << "every tick up to the crash";
    EXPECT_EQ(crashed.end, expected) << describe(crashed.end);
}

TEST(Replay, AFailedWriteIsToldOnceAndTheGameGoesOn) {
    // /dev/full opens like a normal file, but each write to it fails with ENOSPC.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    RecordedSession s({}, fd);
    std::vector<std::string> told;
    s.journal.onFailure = [&](const std::string& why) { told.push_back(why); };
    s.run(200);
    s.hold('Z', 40);
    // One more write after the failure: it must not add a second report.
    s.journal.end(journalEndOf(s.form));
    EXPECT_EQ(s.form.S.GameMode, gmJuego) << "the game went on";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("cannot write 'test.journal': No space left on device"), std::string::npos) << told[0];
    EXPECT_TRUE(s.journal.failed());
}

TEST(Replay, TheJournalIsNeverTheRecordFileAndAFifoNeverHoldsTheStart) {
    const std::string dir = ::testing::TempDir() + "journal-open-" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    const std::string records = dir + "/Registros.bin";
    std::string error;
    // By name, before there is a record file, and through another spelling of the folder.
    EXPECT_EQ(openJournalFile(dir + "/./Registros.bin", records, error), -1);
    EXPECT_NE(error.find("is the record file"), std::string::npos) << error;
    std::FILE* f = std::fopen(records.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("ten records", f);
    std::fclose(f);
    // A hard link has a path of its own but the same inode, so comparing paths would not recognise
    // it as the record file.
    ASSERT_EQ(::link(records.c_str(), (dir + "/other-name").c_str()), 0);
    error.clear();
    EXPECT_EQ(openJournalFile(dir + "/other-name", records, error), -1) << "the same file by another name";
    struct stat st {};
    ASSERT_EQ(::stat(records.c_str(), &st), 0);
    // 11 bytes is the length of "ten records": the refused open has not truncated it.
    EXPECT_EQ(st.st_size, 11) << "the record file is left as it was";

    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    error.clear();
    EXPECT_EQ(openJournalFile(fifo, records, error), -1) << "nobody reads it: refused, not waited for";
    EXPECT_NE(error.find("no program reads the FIFO"), std::string::npos) << error;
    // With O_NONBLOCK the reading end opens at once without a writer, so that one process can hold
    // both ends.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int fd = openJournalFile(fifo, records, error);
    EXPECT_GE(fd, 0) << error;
    ::close(fd);
    ::close(reader);
    for (const char* n : {"/Registros.bin", "/other-name", "/fifo", "/./Registros.bin"}) ::unlink((dir + n).c_str());
    ::rmdir(dir.c_str());
}

// The headless host itself: the same seed, start and script give a byte-identical trace.
TEST(Replay, TheSameRunGivesTheSameTraceByteForByte) {
    const auto trace = [] {
        FakeResources resources;
        FakePlatform p;
        resources.files = p.resources.files;
        const std::string dir = ::testing::TempDir();
        const SimOptions o = parseSimOptions({"--frames", "1500", "--seed", "7", "--dir", dir, "--at",
                                              "20:key-down Z", "--at", "30:key-up Z", "--at", "200:key-down Left",
                                              "--at", "260:key-up Left", "--at", "400:menu pause", "--at",
                                              "450:menu pause"});
        SimHost host(o, resources);
        std::ostringstream out;
        host.run(&out);
        return out.str();
    };
    const std::string first = trace(), second = trace();
    // Two empty traces would be equal too, so the size is checked as well.
    EXPECT_GT(first.size(), 100000u);
    // A plain comparison, as EXPECT_EQ would print both long traces when they differ.
    EXPECT_TRUE(first == second) << "two runs of the same script differ";
}

}  // namespace
}  // namespace tam::test
