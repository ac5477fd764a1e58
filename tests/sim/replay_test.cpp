// Sessions played back: the same inputs give the same game, and a journal that does not fit says so.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/replay/journal.h"
#include "platform/sim/replay_host.h"
#include "platform/sim/sim_host.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

// A session on the fake platform with every read going through the journal, as --record does.
struct RecordedSession {
    FakePlatform fake;
    std::ostringstream out;
    JournalWriter journal{out};
    RecordingClock clock{fake.clock, journal};
    RecordingInput input{fake.input, journal};
    RecordingWindow window{fake.window, journal};
    RecordingFiles files{fake.files, journal};
    Platform platform{fake.display, fake.sound, input, clock, window, fake.resources, files};
    TfrmDirectx form{platform};

    explicit RecordedSession(std::vector<std::uint8_t> records = {}) {
        if (!records.empty()) fake.files.files["Registros.bin"] = std::move(records);
        form.hostCallObserver = [this](const HostCall& c) { journal.hostCall(c); };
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
    void hold(std::uint32_t vk, int calls) {
        fake.input.keys.push_back(vk);
        run(calls);
        fake.input.keys.clear();
    }
    std::string finish() {
        journal.end(journalEndOf(form));
        return out.str();
    }
};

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

TEST(Replay, TheNameEntryAndTheRecordFileComeFromTheJournal) {
    // Records of 0 points: a game lost without input takes place 1.
    TScoreTable zeros;
    for (int i = 1; i <= 10; ++i) zeros[i].SetName("Zero");
    std::vector<std::uint8_t> bytes;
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
    for (int i = 0; i < 2000 && s.form.S.GameMode == gmJuego; ++i) s.run(1);
    ASSERT_EQ(s.form.S.GameMode, gmRegistros) << "the score took a place";
    s.run(20);
    const std::string journal = s.finish();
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
    journal.replace(at, 5, "k90=0");
    try {
        const ReplayResult r = replay(journal);
        EXPECT_NE(r.end, r.recordedEnd) << "a different game must not pass for the same one";
    } catch (const JournalError& e) {
        EXPECT_NE(e.why.find("line "), std::string::npos) << e.why;
    }
    EXPECT_THROW(replay("something else\n"), JournalError);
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
    EXPECT_GT(first.size(), 100000u);
    EXPECT_TRUE(first == second) << "two runs of the same script differ";
}

}  // namespace
}  // namespace tam::test
