/*
 * Ends a game with a chosen score and checks what EnterHighScore does to the score table, its
 * file, the name dialog and the screen state. Ending starts the form on a fake platform, then
 * clears the flags and the write count, so that what a test finds later comes from the call under
 * test. A test sets the scores, queues the dialog's answers and calls EnterHighScore, which takes
 * the answers in turn. Entries are numbered from 1 to 10, and place 11 means that the score is not
 * listed.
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
    explicit Ending(int score) {
        form.FormCreate();
        form.S.GameMode = gmJuego;
        form.S.JuegoPending = false;
        form.S.LogoPending = form.S.DemoPending = form.S.RegistrosPending = false;
        form.S.Score = score;
        // Start-up has already saved the default table, so the count is reset to see the writes of
        // EnterHighScore alone.
        fake.files.writes = 0;
    }
    // Entries "E1".."E10" with these scores, each its own date.
    void setScores(const std::vector<int>& scores) {
        // Entries count from 1 and the vector from 0, so scores needs at least ten values.
        for (int k = 1; k <= 10; ++k) {
            form.ScoreTable[k].SetName("E" + std::to_string(k));
            form.ScoreTable[k].Score = scores[static_cast<std::size_t>(k - 1)];
            form.ScoreTable[k].Date = 45000 + k;
        }
    }
    const std::vector<std::uint8_t>& file() { return fake.files.files[kScoreFileName]; }

    // Must stay declared before form: members are built in this order and destroyed in reverse, so
    // the platform exists for as long as the form uses it.
    FakePlatform fake;
    TfrmDirectx form{fake.platform};
};

std::vector<std::string> namesOf(const TScoreTable& t) {
    std::vector<std::string> names;
    for (int k = 1; k <= 10; ++k) names.push_back(t[k].Name());
    return names;
}

TEST(Ranking, AResultTakesThePlaceOfTheFirstEntryItIsNotBelow) {
    const std::vector<int> falling = {10000, 9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000};
    const std::vector<int> flat(10, 1000);
    struct Case {
        const char* what;
        std::vector<int> scores;
        int score;
        int place;  // 11: none
    };
    // A tie goes to the new result: 8000 takes place 3 from the old 8000, and with ten entries of
    // 1000 another 1000 takes place 1.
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
        // Moves the clock on by six hours, so the new entry's date cannot be mistaken for the time
        // of start-up.
        e.fake.clock.date += 0.25;
        e.form.EnterHighScore();

        // The place is worked out from the copy, since the form's own table may already hold the
        // new entry.
        EXPECT_EQ(placeFor(before, c.score), c.place);
        EXPECT_TRUE(e.form.S.GameOverHandled);
        const GameState& S = e.form.S;
        // A score that is not listed asks for no name, writes no file and leaves the mode alone;
        // only GameOverHandled records that the ending was dealt with.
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
        // For place 3 the list becomes E1, E2, New, E3 and so on to E10, and dropping the last
        // name removes E10.
        expect.insert(expect.begin() + (c.place - 1), "New");
        expect.pop_back();
        EXPECT_EQ(namesOf(e.form.ScoreTable), expect);
        // Dates must move with their names: entry k now holds what entry k - 1 held. For place 10
        // nothing moves and the loop does not run.
        for (int k = c.place + 1; k <= 10; ++k) EXPECT_EQ(e.form.ScoreTable[k].Date, before[k - 1].Date) << k;
        EXPECT_EQ(e.form.ScoreTable[c.place].Score, c.score);
        EXPECT_EQ(e.form.ScoreTable[c.place].Date, e.fake.clock.now());
        EXPECT_EQ(e.fake.files.writes, 1);
        // Equal bytes show that the table was saved after the new entry went in, not before.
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
    // Runs while a dialog is up, which is the one moment at which the stopped timer can be seen;
    // it is on again once the call returns.
    e.fake.window.onDialog = [&] { timerDuringDialogs.push_back(e.form.DXTimer.Enabled()); };
    // An empty optional stands for Cancel. The answers are Cancel, blanks and control characters,
    // 11 characters, Cancel and 10 characters; the first four bring the dialog back, the fifth is
    // accepted.
    e.fake.window.answers = {std::nullopt, std::string(" \t\x01 "), std::string("ABCDEFGHIJK"), std::nullopt,
                             std::string("ABCDEFGHIJ")};
    ASSERT_TRUE(e.form.DXTimer.Enabled());
    e.form.EnterHighScore();

    const auto& dialogs = e.fake.window.dialogs;
    ASSERT_EQ(dialogs.size(), 5u);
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
    // A name that fills all ten characters leaves visible remains when a shorter one is written
    // over it.
    e.form.ScoreTable[3].SetName("LONGNAMEXY");
    std::uint8_t oldThird[23];
    e.form.ScoreTable[3].store(oldThird);
    e.fake.window.answers = {std::string(" Bob ")};
    e.fake.clock.date = 46100.25;
    e.form.EnterHighScore();
    ASSERT_EQ(e.fake.window.dialogs.size(), 1u);
    EXPECT_EQ(e.form.ScoreTable[3].Name(), " Bob ");
    EXPECT_EQ(e.form.ScoreTable[4].Name(), "LONGNAMEXY");
    const std::vector<std::uint8_t>& file = e.file();
    // Ten entries of 23 bytes: one length byte, ten name bytes, eight for the date and four for
    // the score, the last two with the low byte first.
    ASSERT_EQ(file.size(), 230u);
    EXPECT_EQ(file[2 * 23], 5);
    // The five characters of " Bob " replace "LONGN", and "AMEXY" stays behind them. The length
    // byte, 5, tells a reader where the name ends.
    EXPECT_EQ(std::string(file.begin() + 2 * 23 + 1, file.begin() + 2 * 23 + 11), " Bob AMEXY");
    // 46100.25 is 0x40E6828800000000; 8000 is 0x1F40.
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 2 * 23 + 11, file.begin() + 3 * 23),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0x88, 0x82, 0xE6, 0x40, 0x40, 0x1F, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 3 * 23, file.begin() + 4 * 23),
              std::vector<std::uint8_t>(oldThird, oldThird + 23))
        << "the old third entry moved down whole";
}

TEST(Ranking, AcceptableNames) {
    const std::pair<const char*, bool> names[] = {
        {"", false},         {"   ", false},       {"\t\r\n\x1f ", false},   {"a", true},
        {" Bob ", true},     {"\x7f", true},       {"\xe9\xe8", true},       {"ABCDEFGHIJ", true},
        {"ABCDEFGHIJK", false}, {"          x", false}, {"x          ", false},
    };
    // A name passes with 1 to 10 characters of which at least one is above the blank. Blanks count
    // towards the length, so one x with ten blanks is too long. Bytes such as 0xE9 pass, although
    // a signed char holds them as negative numbers.
    for (const auto& [name, ok] : names) EXPECT_EQ(acceptableName(name), ok) << '"' << name << '"';
}

}  // namespace
}  // namespace tam::test
