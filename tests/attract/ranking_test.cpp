/*
 * Plays the end of a game through EnterHighScore on a fake platform and checks the table in
 * memory, the bytes of the record file and the game mode that follow. A test builds an Ending,
 * sets the scores, queues the answers for the name dialog and, where another game is to interfere,
 * rewrites the file from the dialog's callback. Table and file have to agree before the call,
 * because the save reads the file again under the lock and ranks the result into what it finds
 * there. The list of file calls shows whether anything was written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attract/score_table.h"
#include "shell/form.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

// The form after start-up (the default table saved), at the end of a game.
struct Ending {
    // The write count is cleared last because start-up has already saved the default table. After
    // that, writes counts only the saves a test causes.
    explicit Ending(int score) {
        form.FormCreate();
        form.S.GameMode = gmJuego;
        form.S.JuegoPending = false;
        form.S.LogoPending = form.S.DemoPending = form.S.RegistrosPending = false;
        form.S.Score = score;
        fake.files.writes = 0;
    }
    // Entries "E1".."E10" with these scores, each its own date.
    void setScores(const std::vector<int>& scores) {
        // The table counts from 1 and the vector from 0, so scores must hold ten values. The dates
        // 45001 to 45010 all differ, which lets a test tell by its date which entry has moved.
        for (int k = 1; k <= 10; ++k) {
            form.ScoreTable[k].SetName("E" + std::to_string(k));
            form.ScoreTable[k].Score = scores[static_cast<std::size_t>(k - 1)];
            form.ScoreTable[k].Date = 45000 + k;
        }
        // Without this the save would read the default table from the file and rank the result
        // into that instead of these scores.
        saved();
    }
    // The file holds the table in memory, as after the start's read or a save.
    void saved() { fake.files.files[kScoreFileName] = storeTable(form.ScoreTable); }
    // Refers to the fake's own bytes and so follows later saves. A test that compares with an
    // earlier state has to take a copy first.
    const std::vector<std::uint8_t>& file() { return fake.files.files[kScoreFileName]; }

    // Must stay above form, which is built from its platform and has to be destroyed before it.
    FakePlatform fake;
    TfrmDirectx form{fake.platform};
};

std::vector<std::string> namesOf(const TScoreTable& t) {
    std::vector<std::string> names;
    for (int k = 1; k <= 10; ++k) names.push_back(t[k].Name());
    return names;
}

// A result goes in front of the first entry that is not higher: 8000 passes 10000 and 9000 and
// stops at the equal 8000, place 3. With 999 no entry is left to stop at, which gives 11.
TEST(Ranking, AResultTakesThePlaceOfTheFirstEntryItIsNotBelow) {
    const std::vector<int> falling = {10000, 9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000};
    const std::vector<int> flat(10, 1000);
    struct Case {
        const char* what;
        std::vector<int> scores;
        int score;
        int place;  // 11: none
    };
    const Case cases[] = {
        {"equal to entry 1", falling, 10000, 1},
        {"above all", falling, 10001, 1},
        {"equal to entry 3", falling, 8000, 3},
        {"equal to entry 10, below entry 9", falling, 1000, 10},
        {"below all", falling, 999, 11},
        {"all at 1000, exactly 1000", flat, 1000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ending e(c.score);
        e.setScores(c.scores);
        const TScoreTable before = e.form.ScoreTable;
        const std::vector<std::uint8_t> fileBefore = e.file();
        e.fake.window.answers = {std::string("New")};
        // A quarter of a day passes after start-up, so the date check below fails if the entry
        // were given the time of start-up.
        e.fake.clock.date += 0.25;
        e.form.EnterHighScore();

        EXPECT_EQ(placeFor(before, c.score), c.place);
        EXPECT_TRUE(e.form.S.GameOverHandled);
        const GameState& S = e.form.S;
        // Without a place nobody is asked for a name, and the table, the file and the mode have to
        // be as they were.
        if (c.place == 11) {
            EXPECT_TRUE(e.fake.window.dialogs.empty());
            EXPECT_EQ(e.fake.files.writes, 0);
            EXPECT_EQ(e.file(), fileBefore);
            EXPECT_EQ(storeTable(e.form.ScoreTable), storeTable(before));
            EXPECT_EQ(S.GameMode, gmJuego);
            EXPECT_FALSE(S.LogoPending || S.DemoPending || S.RegistrosPending);
            continue;
        }
        ASSERT_EQ(e.fake.window.dialogs.size(), 1u);
        EXPECT_EQ(e.fake.window.dialogs[0].caption, "Congratulations, you get the place " + std::to_string(c.place));
        // Entries above stay, the new one comes in, those below move down by one, the last is lost.
        std::vector<std::string> expect = namesOf(before);
        // For place 3 the new name goes in at index 2. The list is then eleven long, and dropping
        // its end loses E10.
        expect.insert(expect.begin() + (c.place - 1), "New");
        expect.pop_back();
        EXPECT_EQ(namesOf(e.form.ScoreTable), expect);
        // Each entry below the new one must carry the date of its upper neighbour: with place 3,
        // entry 4 has 45003, the date of the old entry 3.
        for (int k = c.place + 1; k <= 10; ++k) EXPECT_EQ(e.form.ScoreTable[k].Date, before[k - 1].Date) << k;
        EXPECT_EQ(e.form.ScoreTable[c.place].Score, c.score);
        EXPECT_EQ(e.form.ScoreTable[c.place].Date, e.fake.clock.now());
        EXPECT_EQ(e.fake.files.writes, 1);
        EXPECT_EQ(e.file(), storeTable(e.form.ScoreTable));
        EXPECT_EQ(S.GameMode, gmRegistros);
        EXPECT_TRUE(S.LogoPending && S.DemoPending && S.RegistrosPending);
        EXPECT_FALSE(S.JuegoPending);
        EXPECT_EQ(S.RegistrosStart, e.fake.clock.now());
    }
}

TEST(Ranking, TheDialogComesBackUntilANameIsAcceptedWithOk) {
    Ending e(8000);
    e.setScores({10000, 9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000});
    std::vector<bool> timerDuringDialogs;
    // Runs while the dialog is up, so it sees the timer as EnterHighScore has left it for that
    // time.
    e.fake.window.onDialog = [&] { timerDuringDialogs.push_back(e.form.DXTimer.Enabled()); };
    e.fake.window.answers = {std::nullopt, std::string(" \t\x01 "), std::string("ABCDEFGHIJK"), std::nullopt,
                             std::string("ABCDEFGHIJ")};
    ASSERT_TRUE(e.form.DXTimer.Enabled());
    e.form.EnterHighScore();

    const auto& dialogs = e.fake.window.dialogs;
    ASSERT_EQ(dialogs.size(), 5u);
    // The text each dialog opens with. The eleven refused letters are offered again in the fourth,
    // and as that one is cancelled, once more in the fifth.
    const char* const texts[] = {"", "", " \t\x01 ", "ABCDEFGHIJK", "ABCDEFGHIJK"};
    for (std::size_t i = 0; i < dialogs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dialogs[i].caption, "Congratulations, you get the place 3");
        EXPECT_EQ(dialogs[i].prompt, "Please write your name (10 characters maximum):");
        EXPECT_EQ(dialogs[i].text, texts[i]) << "Cancel keeps the last text given with OK";
    }
    EXPECT_EQ(timerDuringDialogs, std::vector<bool>(5, false)) << "no frame runs while the dialog is up";
    EXPECT_TRUE(e.form.DXTimer.Enabled());
    EXPECT_EQ(e.form.ScoreTable[3].Name(), "ABCDEFGHIJ");
}

// The name is stored as typed; the bytes after it in its slot keep what was there.
TEST(Ranking, TheNameIsStoredWithItsBlanks) {
    Ending e(8000);
    e.setScores({10000, 9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000});
    // Fills all ten name bytes of slot 3, so that whatever a shorter name leaves behind it can be
    // seen. The file was stored with the old name and has to be saved again.
    e.form.ScoreTable[3].SetName("LONGNAMEXY");
    e.saved();
    std::uint8_t oldThird[23];
    e.form.ScoreTable[3].store(oldThird);
    e.fake.window.answers = {std::string(" Bob ")};
    // A quarter is exact in binary, so the eight date bytes can be written out by hand below.
    e.fake.clock.date = 46100.25;
    e.form.EnterHighScore();
    ASSERT_EQ(e.fake.window.dialogs.size(), 1u);
    EXPECT_EQ(e.form.ScoreTable[3].Name(), " Bob ");
    EXPECT_EQ(e.form.ScoreTable[4].Name(), "LONGNAMEXY");
    const std::vector<std::uint8_t>& file = e.file();
    ASSERT_EQ(file.size(), 230u);
    // Entry 3 starts at byte 46: the length is byte 46, the name 47 to 56, the date 57 to 64 and
    // the score 65 to 68.
    EXPECT_EQ(file[2 * 23], 5);
    // The five characters of the new name cover "LONGN" and leave "AMEXY" standing.
    EXPECT_EQ(std::string(file.begin() + 2 * 23 + 1, file.begin() + 2 * 23 + 11), " Bob AMEXY");
    // 46100.25 is 0x40E6828800000000; 8000 is 0x1F40.
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 2 * 23 + 11, file.begin() + 3 * 23),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0x88, 0x82, 0xE6, 0x40, 0x40, 0x1F, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 3 * 23, file.begin() + 4 * 23),
              std::vector<std::uint8_t>(oldThird, oldThird + 23))
        << "the old third entry moved down whole";
}

// The result is ranked into the table as the file holds it at the save: another game's entry,
// saved while the dialog was up, stays, and the place may have moved down or gone.
TEST(Ranking, AResultIsRankedIntoTheTableAnotherGameSavedMeanwhile) {
    struct Case {
        const char* what;
        int otherScore;  // the other game's result, saved during the dialog
        std::vector<std::string> names;  // the table after the save; empty: as the other game left it
    };
    // The result of 8500 has place 3 when the dialog opens. A 9500 saved meanwhile pushes it to
    // place 4. Against another 8500 the later save wins the higher place, since a result goes in
    // front of its equal.
    const Case cases[] = {
        {"the other above", 9500, {"E1", "Other", "E2", "New", "E3", "E4", "E5", "E6", "E7", "E8"}},
        {"the other below", 7500, {"E1", "E2", "New", "E3", "Other", "E4", "E5", "E6", "E7", "E8"}},
        {"the other equal, and first", 8500, {"E1", "E2", "New", "Other", "E3", "E4", "E5", "E6", "E7", "E8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ending e(8500);
        e.setScores({10000, 9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000});
        e.fake.window.answers = {std::string("New")};
        std::vector<std::string> callsDuringDialog;
        // Plays the other game by changing the fake's bytes directly, so its access does not show
        // up in the recorded calls.
        e.fake.window.onDialog = [&] {
            callsDuringDialog = e.fake.files.calls;
            TScoreTable other;
            loadTable(other, e.file());
            TScoreEntry entry;
            entry.SetName("Other");
            entry.Score = c.otherScore;
            insertEntry(other, placeFor(other, c.otherScore), entry);
            e.fake.files.files[kScoreFileName] = storeTable(other);
        };
        e.fake.files.calls.clear();
        e.form.EnterHighScore();
        EXPECT_TRUE(callsDuringDialog.empty()) << "the dialog runs without the lock";
        // The read has to lie inside the lock: a save by another game between read and write would
        // be lost.
        EXPECT_EQ(e.fake.files.calls, (std::vector<std::string>{"lock", "read", "write", "unlock"}));
        EXPECT_EQ(namesOf(e.form.ScoreTable), c.names);
        EXPECT_EQ(e.file(), storeTable(e.form.ScoreTable));
        EXPECT_EQ(e.form.S.GameMode, gmRegistros);
    }
}

TEST(Ranking, AResultOtherGamesPushedOutOfTheTableIsNotSaved) {
    Ending e(1500);
    e.setScores({10000, 9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000});
    e.fake.window.answers = {std::string("New")};
    std::vector<std::uint8_t> theirs;
    e.fake.window.onDialog = [&] {
        TScoreTable other;
        loadTable(other, e.file());
        // 1500 has place 10 when the dialog opens, being above the 1000 there. With 1800 in that
        // slot it is below all ten, so the save stops after the read.
        other[10].Score = 1800;
        other[10].SetName("Other");
        theirs = e.fake.files.files[kScoreFileName] = storeTable(other);
    };
    e.fake.files.calls.clear();
    e.form.EnterHighScore();
    EXPECT_EQ(e.fake.files.calls, (std::vector<std::string>{"lock", "read", "unlock"}));
    EXPECT_EQ(e.file(), theirs);
    EXPECT_EQ(storeTable(e.form.ScoreTable), theirs) << "the records screen shows the file's table";
    EXPECT_EQ(e.form.S.GameMode, gmRegistros);
}

// A file that cannot be read at the save (nor, perhaps, at the start) is never written over: the
// records it holds are not those in memory. The new one is kept in memory, for the records screen.
TEST(Ranking, AFileThatCannotBeReadIsNotWrittenOverAndTheResultIsKeptInMemory) {
    const std::pair<FileStore::Result, const char*> failures[] = {
        {FileStore::Result::error, "Cannot read \"Registros.bin\": Input/output error"},
        {FileStore::Result::cannotOpen, "Cannot open \"Registros.bin\": Permission denied"},
    };
    for (const auto& [result, text] : failures) {
        SCOPED_TRACE(text);
        Ending e(8000);
        e.setScores({10000, 9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000});
        const std::vector<std::uint8_t> before = e.file();
        // Set after start-up and setScores, so the table in memory is good and only the read at
        // the save fails.
        e.fake.files.failingReads[kScoreFileName] = {result, text};
        e.fake.window.answers = {std::string("New")};
        e.fake.files.calls.clear();
        try {
            e.form.EnterHighScore();
            ADD_FAILURE() << "the refused save is reported";
        } catch (const GameError& error) {
            EXPECT_EQ(std::string(error.what()), std::string(text) + kNotSavedOver);
        }
        EXPECT_EQ(e.fake.files.writes, 0);
        EXPECT_EQ(e.file(), before);
        EXPECT_FALSE(e.fake.files.locked) << "the lock goes with the refusal";
        EXPECT_EQ(e.fake.files.calls, (std::vector<std::string>{"lock", "read", "unlock"}));
        EXPECT_EQ(namesOf(e.form.ScoreTable),
                  (std::vector<std::string>{"E1", "E2", "New", "E3", "E4", "E5", "E6", "E7", "E8", "E9"}));
        EXPECT_EQ(e.form.S.GameMode, gmJuego) << "as after a failed save: GAME OVER, then the title";
    }
}

// A name needs one to ten bytes, at least one of them above the blank. Blanks at either end count
// towards the ten. Bytes from 0x80 up must be accepted even where char is signed and they compare
// as negative.
TEST(Ranking, AcceptableNames) {
    const std::pair<const char*, bool> names[] = {
        {"", false},         {"   ", false},       {"\t\r\n\x1f ", false},   {"a", true},
        {" Bob ", true},     {"\x7f", true},       {"\xe9\xe8", true},       {"ABCDEFGHIJ", true},
        {"ABCDEFGHIJK", false}, {"          x", false}, {"x          ", false},
    };
    for (const auto& [name, ok] : names) EXPECT_EQ(acceptableName(name), ok) << '"' << name << '"';
}

}  // namespace
}  // namespace tam::test
