/*
 * Runs the self-playing demo on a faked clock, input, sound and display, and checks flags, sprites
 * and drawn texts after single ticks and frames. A tick with DemoPending set builds a random level
 * and clears the flag; later frames move ball and paddle, replace a cleared layout, and in the end
 * hand over to the title or to a real game. DemoTest starts past that first tick, and its helpers
 * look up the sprites afresh, force a miss, or play frames until the mode changes. The set-up
 * leaves some flags true, so tests clear them first where a hand-over has to set them.
 */
#include <gtest/gtest.h>

#include <map>

#include "gameplay/levels.h"
#include "tests/attract/screen_fixture.h"

namespace tam::test {
namespace {

constexpr const char* kPrompt = "Press mouse, joystick button 1 or Z to start";

// The totals differ by the '2' cells, which become sprites but are left out of BricksLeft: a row
// holding "1223" adds 4 to sprites and 2 to breakable.
struct LayoutCount {
    int sprites = 0;    // every brick, solid ones included
    int breakable = 0;  // what BricksLeft counts
};
LayoutCount layoutOf(int level) {
    LayoutCount n;
    // Rows are numbered from 1 to 8 here, so row 0 of the table is not read.
    for (int r = 1; r <= 8; ++r)
        for (char c : LevelTable[level][r]) {
            if (c == '1' || c == '2' || c == '3') ++n.sprites;
            if (c == '1' || c == '3') ++n.breakable;
        }
    return n;
}

// The demo entered as the records screen leaves it.
class DemoTest : public ScreenTest {
protected:
    double demoStart = 0;

    void SetUp() override {
        ScreenTest::SetUp();
        // The best score is kept as low as 50 so that a demo soon beats it, which lets a test show
        // that the best record still stays as it was.
        form->ScoreTable[1] = scoreEntry("CHAMP", 50, encodeDate(2025, 6, 1));
        fake.clock.date = timeOfDay(12, 0, 0, 0);
        S().GameMode = gmDemo;
        S().DemoPending = S().LogoPending = true;
        S().JuegoPending = false;
        S().PresentaPhase = true;
        demoStart = S().DemoStart = fake.clock.date;
        tick();  // IniciaDemo
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // demo that did not start.
        ASSERT_FALSE(S().DemoPending);
        clearRecords();
    }

    TBolitaSprite* ball() { return find<TBolitaSprite>(); }
    TPlayerSprite* paddle() { return find<TPlayerSprite>(); }
    // Returns the first sprite of type T in engine order, or null when there is none, as after the
    // paddle has vanished. The sprite belongs to the engine, so look it up again after a frame
    // that may have removed it.
    template <typename T>
    T* find() {
        for (int i = 0; i < form->SpriteEngine.Count(); ++i)
            if (auto* s = dynamic_cast<T*>(&form->SpriteEngine.Items(i))) return s;
        return nullptr;
    }
    int bricks() const {
        int n = 0;
        for (const std::string& k : spriteKinds()) n += k == "brick";
        return n;
    }
    // Sends the ball out at the bottom, away from the paddle.
    void missTheBall() {
        TBolitaSprite* b = ball();
        ASSERT_NE(b, nullptr);
        // The ball goes to the far side of the middle: with the paddle at 100 it is put at 600,
        // with the paddle at 400 at 20. From Y 470 it falls 24 a frame with no sideways motion, so
        // the paddle has no time to reach it. Both sprites must exist when this is called.
        b->X = paddle()->X < 320 ? 600 : 20;
        b->Y = 470;
        b->DX = 0;
        b->DY = 24;
    }
    // Frames 16 ms apart while the demo runs, at most n.
    int playFrames(int n) {
        // The frame in which the demo ends is counted too, and a result below n means that the
        // mode changed early.
        int played = 0;
        while (played < n && S().GameMode == gmDemo) {
            frameAfterMs(16);
            ++played;
        }
        return played;
    }
};

TEST_F(ScreenTest, IniciaDemoBuildsARandomLevelAtDemoSpeedSilently) {
    form->SpriteEngine.create<TVidaSprite>();
    const TScoreEntry first = scoreEntry("FIRST", 3000, encodeDate(2025, 1, 1));
    form->ScoreTable[1] = first;
    // This best record is higher than the table's first entry, so the check below shows that the
    // start copies entry 1 whatever the scores are.
    S().BestRecord = scoreEntry("", 8000, 2);
    S().Score = 4700;
    S().LastBrickHitTime = 17.25;
    S().ThemeIndex = 4;
    form->DXWaveList.Find("Tema4").SetLooped(true);
    S().MusicOn = true;
    // The speed, the three paddle and ball flags and the life sprite above all start with values
    // the demo must not keep, so a start that skips one of them fails.
    S().BallSpeed = 3.1;
    S().PaddleGone = S().BallLost = S().PaddleExploding = true;
    S().GameMode = gmDemo;
    S().DemoPending = true;
    S().DemoStart = 33.5;
    tick();
    const int level = S().Level;
    ASSERT_GE(level, 1);
    ASSERT_LE(level, 12);
    EXPECT_FALSE(S().MusicOn);
    EXPECT_FALSE(form->DXWaveList.Find("Tema4").Looped());
    EXPECT_EQ(S().BallSpeed, 4.0);
    EXPECT_EQ(storedBytes(S().BestRecord), storedBytes(first));
    EXPECT_FALSE(S().PaddleGone);
    EXPECT_FALSE(S().BallLost);
    EXPECT_FALSE(S().PaddleExploding);
    // Paddle, three walls, ball, the level's bricks, the stars; no life icon.
    std::vector<std::string> expected = {"paddle", "top", "left", "right", "ball"};
    expected.insert(expected.end(), static_cast<std::size_t>(layoutOf(level).sprites), "brick");
    expected.insert(expected.end(), 3, "stars");
    EXPECT_EQ(spriteKinds(), expected);
    EXPECT_EQ(S().BricksLeft, layoutOf(level).breakable);
    // Index 4 is the ball because the list just compared has the paddle and three walls before it.
    const auto& b = dynamic_cast<const TBolitaSprite&>(form->SpriteEngine.Items(4));
    EXPECT_EQ(std::vector<double>({b.X, b.Y, b.DX, b.DY}), std::vector<double>({400, 300, -16, 24}))
        << "the ball takes its speed from BallSpeed 4.0";
    EXPECT_EQ(S().Score, 4700);
    EXPECT_EQ(S().LastBrickHitTime, 17.25);
    EXPECT_EQ(S().ThemeIndex, 4);
    EXPECT_EQ(S().DemoStart, 33.5) << "the records screen set it";
    EXPECT_FALSE(S().DemoPending);
    // The start tick builds the screen without drawing; the first picture comes with the next
    // frame.
    EXPECT_EQ(display.presents, 0);
    EXPECT_EQ(display.fills, 0);
}

TEST_F(ScreenTest, TheDemoLevelIsAnyOfTheTwelve) {
    std::map<int, int> seen;
    // The seeds are fixed, so the result is the same in every run. 1200 draws over 12 levels
    // average 100 a level, and the limits below allow 61 to 139.
    for (std::uint32_t seed = 0; seed < 1200; ++seed) {
        form->Random.seed(seed * 7919u);
        form->IniciaDemo();
        ++seen[S().Level];
    }
    // Twelve different levels with 1 as the lowest and 12 as the highest leave no gap, so each
    // level has come up.
    ASSERT_EQ(seen.size(), 12u);
    EXPECT_EQ(seen.begin()->first, 1);
    EXPECT_EQ(seen.rbegin()->first, 12);
    for (const auto& [level, times] : seen) {
        EXPECT_GT(times, 60) << level;
        EXPECT_LT(times, 140) << level;
    }
}

TEST_F(DemoTest, AFrameDrawsTheFieldAndTheHeaderWithACapitalR) {
    // The header must go on showing 50, the score copied into BestRecord at the start, and not
    // this 777.
    form->ScoreTable[1].Score = 777;  // the table changes nothing until a screen starts
    // The label and the prompt blink with the time of day, and 800 ms into a second they are
    // visible; another time could leave them out of the expected list.
    frameAt(timeOfDay(12, 0, 0, 800));
    EXPECT_EQ(firstEntry(), "fill");
    const std::vector<std::string> tail = lastEntries(6);
    const std::vector<std::string> expected = {
        "begin", "text Best Record:", "text 50 CHAMP " + dayText(encodeDate(2025, 6, 1)), "text " + std::string(kPrompt),
        "end", "present"};
    EXPECT_EQ(tail, expected);
    for (const auto& t : display.texts) EXPECT_TRUE(greenHeaderStyle(t.style)) << t.text;
    ASSERT_FALSE(display.texts.empty());
    EXPECT_EQ(placedTexts()[0], "Best Record:@15,0");
    EXPECT_EQ(count("draw barra"), 1) << "the paddle is drawn";
    EXPECT_EQ(count("draw spread"), 1) << "the ball is drawn";
}

// When BricksLeft is 0 at the start of a frame, the next layout comes; ball and paddle go on.
TEST_F(DemoTest, AClearedLevelBringsTheNextLayout) {
    // Levels go up by one and wrap from 12 to 1.
    const std::pair<int, int> changes[] = {{12, 1}, {11, 12}, {5, 6}, {1, 2}};
    for (const auto& [from, to] : changes) {
        SCOPED_TRACE(from);
        // Setting Level does not touch the sprites, so the bricks of the layout before are still
        // standing when the frame starts and have to be removed by it.
        S().Level = from;
        S().BricksLeft = 0;
        TBolitaSprite* b = ball();
        ASSERT_NE(b, nullptr);
        b->X = 300, b->Y = 420, b->DX = 1, b->DY = -1;  // clear of every brick
        const double paddleX = paddle()->X;
        frameAfterMs(16);
        EXPECT_EQ(S().Level, to);
        EXPECT_EQ(bricks(), layoutOf(to).sprites) << "the old bricks are gone, the new ones stand";
        EXPECT_EQ(S().BricksLeft, layoutOf(to).breakable);
        ASSERT_EQ(ball(), b);
        EXPECT_EQ(b->X, 301) << "the same ball, moved on from where it was";
        EXPECT_EQ(b->Y, 419);
        // The paddle may still follow the ball during this frame, by at most 1.8 a millisecond: 16
        // * 1.8 = 28.8. The tiny extra absorbs rounding.
        EXPECT_NEAR(paddle()->X, paddleX, 16 * 1.8 + 1e-9) << "the paddle is not put back";
        EXPECT_EQ(S().BallSpeed, 4.0) << "the demo does not speed up";
        EXPECT_EQ(S().GameMode, gmDemo);
    }
}

TEST_F(DemoTest, EndsInTheFirstFrameMoreThanTwoMinutesAfterItsStart) {
    // SetUp left both flags true; cleared here, they prove that the time-out sets them.
    S().PresentaPhase = false;
    S().LogoPending = false;
    // The limit itself still belongs to the demo: at exactly two minutes the mode stays, 1 ms
    // later it changes. The times must rise, since the demo is over after the last one.
    const double ms[] = {-1, 0, 1};
    for (double m : ms) {
        SCOPED_TRACE(m);
        clearRecords();
        const double at = demoStart + kTwoMinutes + m / kMsPerDay;
        frameAt(at);
        EXPECT_EQ(lastEntry(), "present") << "the last frame is shown too";
        if (m <= 0) {
            EXPECT_EQ(S().GameMode, gmDemo);
            continue;
        }
        EXPECT_EQ(S().GameMode, gmLogo);
        EXPECT_TRUE(S().LogoPending);
        EXPECT_TRUE(S().DemoPending);
        EXPECT_TRUE(S().PresentaPhase);
        EXPECT_EQ(S().LogoStart, at);
        EXPECT_FALSE(S().JuegoPending);
    }
    tick();
    EXPECT_FALSE(S().LogoPending) << "the title starts at the next tick";
    clearRecords();
    tick();
    ASSERT_EQ(display.waves.size(), 1u);
    EXPECT_EQ(display.waves[0].image, "presenta");
}

// The autopilot misses: the paddle explodes for a second, and in the frame it vanishes the demo ends.
TEST_F(DemoTest, EndsWhenThePaddleHasGoneAfterAMiss) {
    S().LogoPending = false;
    // The ball is lost in the first frame and the paddle starts to explode in the second, so two
    // frames are needed before ExplosionStart can be read.
    missTheBall();
    frameAfterMs(16);
    ASSERT_TRUE(S().BallLost);
    frameAfterMs(16);
    ASSERT_TRUE(S().PaddleExploding);
    const double exploded = S().ExplosionStart;
    // 200 frames are 3.2 seconds, an upper bound that stops the loop if the explosion never ends.
    // One second is 62.5 frames of 16 ms, so about 63 are expected.
    const int played = playFrames(200);
    EXPECT_EQ(S().GameMode, gmLogo);
    EXPECT_GT(fake.clock.date, exploded + seconds(1));
    EXPECT_LE(fake.clock.date, exploded + seconds(1) + 16 / kMsPerDay);
    EXPECT_GT(played, 60);
    EXPECT_TRUE(S().PaddleGone);
    EXPECT_TRUE(S().LogoPending);
    // This tells a miss from a time-out, which goes to the title with JuegoPending left false.
    EXPECT_TRUE(S().JuegoPending);
    EXPECT_TRUE(S().DemoPending);
    EXPECT_EQ(paddle(), nullptr) << "the frame it vanished in";
    EXPECT_EQ(lastEntry(), "present");
    EXPECT_EQ(S().Lives, 0) << "the demo counts no lives";
    tick();
    EXPECT_FALSE(S().LogoPending);
    EXPECT_EQ(S().GameMode, gmLogo);
    clearRecords();
    tick();
    ASSERT_EQ(display.waves.size(), 1u);
    EXPECT_EQ(display.waves[0].image, "presenta");
}

TEST_F(DemoTest, TimeUpAndAMissInOneFrameMakeBothChanges) {
    S().PresentaPhase = false;
    S().LogoPending = false;
    missTheBall();
    frameAfterMs(16);
    frameAfterMs(16);
    ASSERT_TRUE(S().PaddleExploding);
    // Two minutes since the start and one second since the explosion are both exceeded by this
    // single jump, so both endings fall into one frame.
    const double at = demoStart + kTwoMinutes + seconds(1);
    frameAt(at);
    ASSERT_TRUE(S().PaddleGone);
    EXPECT_EQ(S().GameMode, gmLogo);
    EXPECT_TRUE(S().LogoPending);
    EXPECT_TRUE(S().DemoPending);
    // JuegoPending comes from the vanished paddle; PresentaPhase, cleared above, is set by the
    // time-out. Neither ending may undo the other's change.
    EXPECT_TRUE(S().JuegoPending);
    EXPECT_TRUE(S().PresentaPhase);
    EXPECT_EQ(S().LogoStart, at);
}

// No sound at all, with the sound option on and even switched off and on again meanwhile.
TEST_F(DemoTest, PlaysWithoutASoundAndLeavesTheBestRecordAlone) {
    ASSERT_TRUE(form->optSonido.Checked());
    const TScoreEntry best = S().BestRecord;
    // Adds up the events of all voices made so far, so a call on an old voice shows up as well as
    // one on a new voice.
    const auto voiceEvents = [this] {
        std::size_t n = 0;
        for (const FakeVoice* v : fake.sound.made) n += v->events.size();
        return n;
    };
    const std::size_t before = voiceEvents();
    form->FormKeyDown('S', TShiftState{false, false, true});
    form->FormKeyDown('S', TShiftState{false, false, true});
    ASSERT_TRUE(form->optSonido.Checked());
    int bounces = 0;
    double lastDY = ball()->DY;
    // 3000 frames of 16 ms are 48 seconds, well short of the two minutes, so here the demo can end
    // through a miss but not through its time limit.
    for (int i = 0; i < 3000 && S().GameMode == gmDemo; ++i) {
        frameAfterMs(16);
        if (const TBolitaSprite* b = ball()) {
            // A bounce off the paddle is a turn from down to up low on the field: DY going from 24
            // to -24 at Y 420 counts, the same turn at Y 200 does not, as a brick may have caused
            // it.
            if (b->DY < 0 && lastDY > 0 && b->Y > 380) ++bounces;
            lastDY = b->DY;
        }
    }
    EXPECT_GT(S().Score, 100) << "bricks were hit";
    EXPECT_GT(bounces, 0) << "the paddle sent the ball back";
    EXPECT_EQ(storedBytes(S().BestRecord), storedBytes(best)) << "a demo score above the best changes nothing";
    const std::string line = "50 CHAMP " + dayText(encodeDate(2025, 6, 1));
    for (const auto& t : display.texts) {
        if (t.x == 120) {
            ASSERT_EQ(t.text, line) << "the best-record line never changes in the demo";
        }
    }
    // If the autopilot has not missed by itself, a miss is forced, so that the explosion is
    // covered by the silence checks too.
    if (S().GameMode == gmDemo) {
        missTheBall();
        playFrames(200);
    }
    EXPECT_EQ(S().GameMode, gmLogo) << "and the paddle exploded";
    // The message is evaluated only when the check fails, and then the list has a front element.
    EXPECT_TRUE(sounds.empty()) << sounds.front().wave << " " << sounds.front().op;
    EXPECT_EQ(voiceEvents(), before);
}

TEST_F(DemoTest, Button1HeldStartsARealGame) {
    playFrames(10);
    fake.input.keys = {' '};
    clearRecords();
    const int presents = display.presents;
    frameAfterMs(16);
    EXPECT_EQ(S().GameMode, gmJuego);
    EXPECT_TRUE(S().JuegoPending);
    // The frame that sees the button switches the mode and draws nothing; the game is set up in
    // the tick after it.
    EXPECT_TRUE(display.log.empty());
    EXPECT_EQ(display.presents, presents);
    fake.input.keys.clear();
    tick();
    EXPECT_FALSE(S().JuegoPending);
    EXPECT_EQ(S().Level, 1);
    EXPECT_EQ(S().BallSpeed, 2.5);
    EXPECT_EQ(S().Lives, InitialLives);
    // A real game has life icons and puts one first, while the demo has none.
    EXPECT_EQ(spriteKinds().front(), "life");
}

}  // namespace
}  // namespace tam::test
