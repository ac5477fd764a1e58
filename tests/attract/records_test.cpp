/*
 * Drives the screen that lists the ten best scores and checks its start tick, the texts of a frame
 * and the two ways out of it. RecordsTest fills the table, sets the clock and flags as at a switch
 * and runs the start tick, which clears RegistrosPending; the frames after it draw the list and
 * the header. The end of the screen is measured from RegistrosStart, so the tests place their
 * frames relative to switchedAt.
 */
#include <gtest/gtest.h>

#include "tests/attract/screen_fixture.h"

namespace tam::test {
namespace {

constexpr const char* kPrompt = "Press mouse, joystick button 1 or Z to start";

// The records screen entered as the title leaves it: RegistrosStart set at the switch.
class RecordsTest : public ScreenTest {
protected:
    double switchedAt = 0;

    void SetUp() override {
        ScreenTest::SetUp();
        // The added 0.75 makes the first date six in the evening. The expected rows are built from
        // the plain day, so the time must not change the text.
        const double d1 = encodeDate(2025, 3, 9) + 0.75, d2 = encodeDate(2024, 11, 30), d3 = encodeDate(2023, 1, 2);
        TScoreTable& t = form->ScoreTable;
        // The names cover leading blanks, an empty name, a full ten characters and a trailing
        // blank, all of which must be drawn as stored.
        t[1] = scoreEntry("  Ann", 9000, d1);
        t[2] = scoreEntry("BOB", 5000, d2);
        t[3] = scoreEntry("", 1200, d3);
        t[4] = scoreEntry("ABCDEFGHIJ", 1100, d3);
        t[5] = scoreEntry("trail ", 1000, d2);
        // Entries 6 to 9 get the scores 994 down to 991, which keeps the table in falling order.
        for (int i = 6; i <= 9; ++i) t[i] = scoreEntry("NO OWNER", 1000 - i, d1);
        t[10] = scoreEntry("z", 0, d2);
        // The header's label and prompt blink with the time of day and are visible at 700 ms, as
        // the test of the full frame needs.
        fake.clock.date = timeOfDay(12, 0, 0, 700);
        S().GameMode = gmRegistros;
        S().RegistrosPending = S().LogoPending = S().DemoPending = true;
        S().JuegoPending = false;
        switchedAt = fake.clock.date;
        S().RegistrosStart = switchedAt;
        tick();  // IniciaRegistros
        ASSERT_FALSE(S().RegistrosPending);
        clearRecords();
    }

    // The text of a row is number, name, score and day with one blank between them, so the empty
    // name of entry 3 leaves two blanks after "3.".
    std::vector<std::string> rows() const {
        const double d1 = encodeDate(2025, 3, 9), d2 = encodeDate(2024, 11, 30), d3 = encodeDate(2023, 1, 2);
        return {"1.   Ann 9000 " + dayText(d1),       "2. BOB 5000 " + dayText(d2),
                "3.  1200 " + dayText(d3),            "4. ABCDEFGHIJ 1100 " + dayText(d3),
                "5. trail  1000 " + dayText(d2),      "6. NO OWNER 994 " + dayText(d1),
                "7. NO OWNER 993 " + dayText(d1),     "8. NO OWNER 992 " + dayText(d1),
                "9. NO OWNER 991 " + dayText(d1),     "10. z 0 " + dayText(d2)};
    }
};

TEST_F(ScreenTest, IniciaRegistrosBuildsTheScreenAndLeavesItsStartTime) {
    // A sprite left over from play, which the start has to clear away: the list below holds walls
    // and stars but no ball.
    form->SpriteEngine.create<TBolitaSprite>();
    TScoreEntry first = scoreEntry("NEW", 12345, encodeDate(2026, 1, 1));
    // This byte lies behind the three letters of the name. Comparing stored bytes then shows that
    // the whole entry was copied, not just its visible name.
    first.NameChars[9] = 'q';
    form->ScoreTable[1] = first;
    // Higher than entry 1, so the best record must be replaced by the table's first entry even
    // though its score is lower.
    S().BestRecord = scoreEntry("", 99999, 0);  // overtaken during a game
    S().ThemeIndex = 2;
    form->DXWaveList.Find("Tema2").SetLooped(true);
    S().MusicOn = true;
    S().GameMode = gmRegistros;
    S().RegistrosPending = true;
    S().RegistrosStart = 12.5;
    tick();
    EXPECT_EQ(storedBytes(S().BestRecord), storedBytes(first));
    EXPECT_FALSE(S().MusicOn);
    EXPECT_FALSE(form->DXWaveList.Find("Tema2").Looped());
    EXPECT_EQ(spriteKinds(), (std::vector<std::string>{"top", "left", "right", "stars", "stars", "stars"}));
    EXPECT_FALSE(S().RegistrosPending);
    EXPECT_EQ(S().RegistrosStart, 12.5) << "whoever switched here set it";
    EXPECT_EQ(display.presents, 0);
    EXPECT_EQ(display.fills, 0);
    EXPECT_TRUE(display.texts.empty());
}

TEST_F(RecordsTest, ListsTheTableUnderItsHeadingThenDrawsTheHeader) {
    tick();
    std::vector<std::string> expected = {"The best 10 records:@50,30"};
    const std::vector<std::string> r = rows();
    // Rows are 35 apart: row 1 is at 85 and row 10 at 400.
    for (int i = 1; i <= 10; ++i) expected.push_back(r[i - 1] + "@50," + std::to_string(50 + 35 * i));
    expected.push_back("Best record:@15,0");
    // The header puts the score before the name, the rows put it after.
    expected.push_back("9000   Ann " + dayText(encodeDate(2025, 3, 9)) + "@120,0");
    expected.push_back(std::string(kPrompt) + "@150,15");
    EXPECT_EQ(placedTexts(), expected);
    // The style checks index into the texts, so a wrong number of them has to stop the test here.
    // Index 0 is the heading, 1 to 10 are the rows and 11 to 13 the header.
    ASSERT_EQ(display.texts.size(), expected.size());
    const auto large = [](const TextStyle& s, Color c) {
        return s.brushClear && s.color == c && s.height == -30 && s.bold && s.italic && s.name == "Times New Roman";
    };
    EXPECT_TRUE(large(display.texts[0].style, clLime)) << "the heading";
    for (int i = 1; i <= 10; ++i) EXPECT_TRUE(large(display.texts[static_cast<std::size_t>(i)].style, clYellow)) << i;
    for (std::size_t i = 11; i < display.texts.size(); ++i) EXPECT_TRUE(greenHeaderStyle(display.texts[i].style)) << i;
    EXPECT_EQ(display.texts[10].y, 400);
    // Sprites first, one canvas use, then the frame is shown.
    EXPECT_EQ(firstEntry(), "fill");
    EXPECT_EQ(count("begin"), 1);
    const std::vector<std::string> tail = lastEntries(2);
    EXPECT_EQ(tail, (std::vector<std::string>{"end", "present"}));
}

TEST_F(RecordsTest, TheRowsAndHeadingDoNotBlinkButTheHeaderDoes) {
    // At 400 ms into a second the blinking label and prompt are off, which takes the 14 texts down
    // to 12.
    frameAt(timeOfDay(12, 0, 1, 400));
    const std::vector<std::string> texts = placedTexts();
    ASSERT_EQ(texts.size(), 12u) << "heading, ten rows and the best-record line only";
    EXPECT_EQ(texts[0], "The best 10 records:@50,30");
    // The last six characters are the position, which identifies the remaining header text as the
    // best-record line.
    EXPECT_EQ(texts[11].substr(texts[11].size() - 6), "@120,0");
}

TEST_F(RecordsTest, HandsOverToTheDemoAfterFifteenSecondsFromTheSwitch) {
    S().PresentaPhase = false;
    S().DemoPending = S().LogoPending = false;  // the switch from the title set them; the hand-over sets them again
    // However late the start routine ran, the 15 s count from the switch.
    struct Frame {
        double ms;  // after RegistrosStart + 15 s
        std::uint8_t mode;
    };
    // The first frame is one second after the switch. At exactly 15 seconds the list still stays,
    // and 1 ms later the demo takes over.
    const Frame frames[] = {{-14000, gmRegistros}, {-1, gmRegistros}, {0, gmRegistros}, {1, gmDemo}};
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.ms);
        clearRecords();
        const int presents = display.presents;
        const double at = switchedAt + kFifteenSeconds + f.ms / kMsPerDay;
        frameAt(at);
        EXPECT_EQ(S().GameMode, f.mode);
        EXPECT_EQ(display.presents, presents + 1) << "every frame is presented, the last one too";
        EXPECT_EQ(count("text The best 10 records:"), 1);
        if (f.mode == gmDemo) {
            // The demo's two minutes count from the frame that switched, not from the tick that
            // builds its level.
            EXPECT_EQ(S().DemoStart, at);
        }
    }
    EXPECT_TRUE(S().DemoPending);
    EXPECT_TRUE(S().LogoPending);
    EXPECT_TRUE(S().PresentaPhase);
    EXPECT_FALSE(S().JuegoPending);
    EXPECT_FALSE(S().RegistrosPending);
    tick();
    EXPECT_FALSE(S().DemoPending) << "the next tick starts the demo";
    EXPECT_EQ(S().GameMode, gmDemo);
}

TEST_F(RecordsTest, Button1HeldStartsAGameWithoutDrawing) {
    // The button is checked before the time: with both due in one frame the game starts, and
    // DemoStart keeps its 0.
    fake.input.keys = {'Z'};
    const int presents = display.presents;
    frameAt(switchedAt + kFifteenSeconds + seconds(1));  // even when the screen is due to end
    EXPECT_EQ(S().GameMode, gmJuego);
    EXPECT_TRUE(S().JuegoPending);
    EXPECT_TRUE(display.log.empty());
    EXPECT_EQ(display.presents, presents);
    EXPECT_EQ(S().DemoStart, 0) << "no hand-over to the demo";
}

}  // namespace
}  // namespace tam::test
