/*
 * Plays the game's form on a fake platform, one timer tick at a time, and checks the state,
 * sprites, sounds and texts that result. A Game starts the form up, startGame takes it from the
 * title into play, and frame runs one tick and hands back what it drew. The tests mostly write a
 * situation into the form's state or the fake clock and let the next frame react. Blinking and
 * delays follow the clock's date while the step pace follows its tick counter, so a test that sets
 * the date often has to adjust LastStepTick too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "playfield/ball.h"
#include "playfield/paddle.h"
#include "playfield/roster.h"
#include "shell/datetime.h"
#include "shell/form.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

using Text = FakeDisplay::Text;

// A form on the fake platform after start-up, and the steps of play.
struct Game {
    // The close callback captures this, so a Game must stay where it was built: a copy's callback
    // would still close the first one's form.
    Game() {
        fake.window.onClose = [this] { form.FormClose(); };
        form.FormCreate();
    }
    // One timer tick, a millisecond after the last.
    void tick() {
        // Moves the date and the tick counter together. Tests that want a frame at an exact moment
        // therefore set the clock one millisecond early.
        fake.clock.advanceMs(1);
        // A failed ASSERT returns from tick alone, and the calling test runs on. It also needs a
        // function returning void, which is why frame leaves the check to tick.
        ASSERT_TRUE(form.idle());
    }
    // The click only requests the game; the following tick builds it and clears JuegoPending.
    void startGame() {
        form.optJuegoNuevoClick();
        tick();
        ASSERT_FALSE(S().JuegoPending);
    }
    // One play frame; the texts it drew.
    std::vector<Text> frame() {
        // Emptied first so that the result holds this frame's texts and none from earlier ones.
        fake.display.texts.clear();
        tick();
        return fake.display.texts;
    }
    // One frame `ms` after the last, late enough that it does not wait for the step pace.
    std::vector<Text> frameAfter(double ms) {
        // The tick inside frame adds the last millisecond.
        fake.clock.advanceMs(ms - 1);
        // With the last step put 100 ticks back the frame is past the 29 ms pace. Otherwise it
        // would sleep, and the sleep would move the clock beyond the moment the test chose.
        S().LastStepTick = fake.clock.ticks - 100;
        return frame();
    }
    // Searches in list order, which is creation order, and also accepts types derived from T. The
    // pointer is good until that sprite is freed; nullptr means there is none.
    template <typename T>
    T* first() {
        for (int i = 0; i < form.SpriteEngine.Count(); ++i)
            if (auto* s = dynamic_cast<T*>(&form.SpriteEngine.Items(i))) return s;
        return nullptr;
    }
    TWaveCollectionItem& wave(const char* name) { return form.DXWaveList.Find(name); }
    // Goes by the wave's looped flag, which is expected to be off again once a theme is stopped or
    // the game is paused.
    bool playing(const char* theme) { return wave(theme).Looped(); }
    GameState& S() { return form.S; }

    // Declared before the form, which is built on its platform: members are constructed in this
    // order and destroyed in reverse, so the platform outlives the form.
    FakePlatform fake;
    TfrmDirectx form{fake.platform};
};

// The result points into the given vector. Passing a temporary, as in find(g.frame(), "X4"), is
// fine for a null check within the same expression, but the pointer must not be kept.
const Text* find(const std::vector<Text>& texts, const std::string& text) {
    for (const Text& t : texts)
        if (t.text == text) return &t;
    return nullptr;
}

TEST(Play, IniciaJuegoStartsLevelOneWithItsSpritesInOrderAndTheFirstTheme) {
    for (const bool soundOn : {true, false}) {
        SCOPED_TRACE(soundOn ? "sound on" : "sound off");
        Game g;
        g.tick();
        g.tick();  // the title runs: its sprites are in the engine
        if (!soundOn) g.form.optSonidoClick();
        // What an earlier game may have left behind.
        g.S().ThemeIndex = 3;
        // Set even with the sound off, so the later comparison with soundOn shows that the start
        // works the flag out anew.
        g.S().MusicOn = true;
        if (soundOn) g.form.StartTheme();
        // These leftovers differ from the values of a fresh game, so each check below fails if the
        // start forgets to reset that field.
        g.S().Score = 4200;
        g.S().Lives = 0;
        g.S().Level = 9;
        g.S().BallSpeed = 3.3;
        g.S().Paused = true;
        g.form.optPausa.SetChecked(true);
        g.S().BallLost = g.S().PaddleExploding = g.S().PaddleGone = g.S().ExtraLifeBlink = g.S().LivesVisible = true;
        g.S().GameOverHandled = true;
        g.S().BestRecord.SetName("");
        // The start has to replace this from entry 1 of the score table: the name becomes "Top",
        // set on the next line, and the score that entry's 1000.
        g.S().BestRecord.Score = 99999;
        g.form.ScoreTable[1].SetName("Top");
        // Cleared after StartTheme, so the last event checked below can come from the new game
        // alone.
        for (FakeVoice* v : g.fake.sound.made) v->events.clear();
        const int presents = g.fake.display.presents;
        g.fake.display.texts.clear();

        g.startGame();
        EXPECT_EQ(g.S().Score, 0);
        EXPECT_EQ(g.S().Lives, 3);
        EXPECT_EQ(g.S().Level, 1);
        EXPECT_EQ(g.S().ThemeIndex, 1);
        EXPECT_EQ(g.S().BallSpeed, 2.5);
        EXPECT_EQ(g.S().MusicOn, soundOn);
        EXPECT_FALSE(g.S().Paused || g.form.optPausa.Checked());
        EXPECT_FALSE(g.S().BallLost || g.S().PaddleExploding || g.S().PaddleGone || g.S().ExtraLifeBlink || g.S().LivesVisible);
        EXPECT_FALSE(g.S().GameOverHandled);
        EXPECT_DOUBLE_EQ(g.S().LastBrickHitTime, g.fake.clock.now());
        EXPECT_EQ(g.S().BestRecord.Name(), "Top");
        EXPECT_EQ(g.S().BestRecord.Score, 1000);

        const TSpriteEngine& engine = g.form.SpriteEngine;
        // Six single sprites (lives icon, paddle, three walls, ball), 80 bricks and three star
        // layers make 89. A title sprite left behind would raise the count.
        ASSERT_EQ(engine.Count(), 6 + 80 + 3) << "nothing of the title is left";
        // The order is checked because it has effects: the engine moves sprites in list order, and
        // of two with equal Z the earlier one is drawn on top.
        EXPECT_TRUE(engine.Items(0).is<TVidaSprite>());
        EXPECT_EQ(engine.Items(0).X, 15);
        EXPECT_EQ(engine.Items(0).Y, 1);
        EXPECT_TRUE(engine.Items(1).is<TPlayerSprite>());
        EXPECT_TRUE(engine.Items(2).is<TBarraHorizontalSprite>());
        EXPECT_TRUE(engine.Items(3).is<TBarraVerticalIzqSprite>());
        EXPECT_TRUE(engine.Items(4).is<TBarraVerticalDerSprite>());
        EXPECT_TRUE(engine.Items(5).is<TBolitaSprite>());
        for (int i = 6; i < 86; ++i) EXPECT_TRUE(engine.Items(i).is<TEnemySprite>()) << i;
        for (int i = 86; i < 89; ++i) EXPECT_TRUE(engine.Items(i).is<TScrollBackground>()) << i;
        EXPECT_EQ(g.S().BricksLeft, 80);

        EXPECT_FALSE(g.playing("Tema3")) << "the old theme stops";
        EXPECT_EQ(g.playing("Tema1"), soundOn);
        // The looped flag alone could be off while a voice still sounds, so the voices themselves
        // are looked at.
        for (const char* other : {"Tema2", "Tema3", "Tema4"})
            for (FakeVoice* v : g.fake.sound.voicesOf(g.wave(other))) EXPECT_FALSE(v->isPlaying) << other;
        const auto voices = g.fake.sound.voicesOf(g.wave("Tema1"));
        ASSERT_FALSE(voices.empty());
        if (soundOn) {
            EXPECT_EQ(g.wave("Tema1").Volume(), -500);
            ASSERT_FALSE(voices[0]->events.empty());
            EXPECT_EQ(voices[0]->events.back(), "play-looped");
        } else {
            for (FakeVoice* v : voices) EXPECT_FALSE(v->isPlaying);
        }
        EXPECT_EQ(g.fake.display.presents, presents) << "the start draws nothing";
        EXPECT_TRUE(g.fake.display.texts.empty());
    }
}

TEST(Play, TheTopLineShowsPointsBestRecordAndLives) {
    Game g;
    g.startGame();
    struct Case {
        int ms;
        bool label;
    };
    // The label belongs to the second half of each second: 499 is the last millisecond without it
    // and 500 the first with it.
    for (const Case c : {Case{0, false}, Case{499, false}, Case{500, true}, Case{999, true}}) {
        SCOPED_TRACE(c.ms);
        g.fake.clock.date = encodeDate(2026, 1, 1) + encodeTime(12, 0, 7, c.ms) - 1.0 / kMsPerDay;
        // Keeps the frame from sleeping. A wait for the pace would carry 499 ms past 500 and turn
        // the label on.
        g.S().LastStepTick = g.fake.clock.ticks - 100;
        const std::vector<Text> texts = g.frame();
        struct Expect {
            std::string text;
            int x;
        };
        std::vector<Expect> expect = {{"Points: 0", 60}, {"1000 NO OWNER 01/01/2026", 310}, {"X3", 30}};
        if (c.label) expect.push_back({"Best record:", 200});
        // The loop below looks for expected texts and would not notice an extra one. The count
        // does, for example a label drawn at 0 ms.
        EXPECT_EQ(texts.size(), expect.size());
        for (const Expect& e : expect) {
            SCOPED_TRACE(e.text);
            const Text* t = find(texts, e.text);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->x, e.x);
            EXPECT_EQ(t->y, 0);
            EXPECT_EQ(t->style.color, clLime);
            EXPECT_EQ(t->style.height, -16);
            EXPECT_TRUE(t->style.bold && t->style.italic && t->style.brushClear);
            EXPECT_EQ(t->style.name, "Times New Roman");
        }
    }
}

TEST(Play, WhilePausedNothingMovesAndPausaBlinks) {
    Game g;
    g.startGame();
    g.frame();
    g.form.optPausaClick();
    TBolitaSprite* ball = g.first<TBolitaSprite>();
    TScrollBackground* stars = g.first<TScrollBackground>();
    ASSERT_TRUE(ball && stars);
    // Taken after the pause click, as the values that must hold through the paused frames.
    const double ballX = ball->X, ballY = ball->Y, starsY = stars->Y;
    const std::uint32_t lastStep = g.S().LastStepTick;
    const double pausedAt = g.fake.clock.now();

    // Shown at once, then it changes at the first frame more than half a second after the last change.
    struct Step {
        double atMs;
        bool shown;
    };
    // The half second runs from the first paused frame at 100, not from the click. At 600 exactly
    // 500 ms have passed, which is not more, so the text stays; 700 hides it. At 1200 it is again
    // 500 ms since the change, and 1300 shows it.
    for (const Step s : {Step{100, true}, Step{400, true}, Step{600, true}, Step{700, false}, Step{1000, false},
                         Step{1200, false}, Step{1300, true}}) {
        SCOPED_TRACE(s.atMs);
        g.fake.clock.date = pausedAt + (s.atMs - 1) / kMsPerDay;
        const std::vector<Text> texts = g.frame();
        const Text* pausa = find(texts, "PAUSA");
        ASSERT_EQ(pausa != nullptr, s.shown);
        if (pausa) {
            EXPECT_EQ(pausa->x, 280);
            EXPECT_EQ(pausa->y, 210);
            EXPECT_EQ(pausa->style.color, clRed);
            EXPECT_EQ(pausa->style.height, -30);
            // Face and style are those the previous frame's top line left on the canvas.
            EXPECT_EQ(pausa->style.name, "Times New Roman");
            EXPECT_TRUE(pausa->style.bold && pausa->style.italic && pausa->style.brushClear);
        }
        EXPECT_EQ(ball->X, ballX);
        EXPECT_EQ(ball->Y, ballY);
        EXPECT_EQ(stars->Y, starsY);
        EXPECT_EQ(g.S().LastStepTick, lastStep);
        // The hit time is carried along with the clock in each paused frame, so the time since the
        // last brick hit does not grow during a pause.
        EXPECT_DOUBLE_EQ(g.S().LastBrickHitTime, g.fake.clock.now()) << "a pause does not count";
    }

    // Button 1 resumes; that frame still does not step, the next one does.
    g.fake.input.keys = {'Z'};
    g.frame();
    EXPECT_FALSE(g.S().Paused);
    EXPECT_FALSE(g.form.optPausa.Checked());
    EXPECT_EQ(g.S().LastStepTick, lastStep);
    g.fake.input.keys.clear();
    g.frame();
    EXPECT_NE(g.S().LastStepTick, lastStep);
    EXPECT_NE(stars->Y, starsY);
}

TEST(Play, AClearedLevelBringsTheNextLayoutThemeAndSpeed) {
    Game g;
    g.startGame();
    TBolitaSprite* ball = g.first<TBolitaSprite>();
    int theme = 1;
    for (int cleared = 1; cleared <= 12; ++cleared) {
        SCOPED_TRACE(cleared);
        // The old bricks are still in the engine at this point; the frame goes by the counter and
        // has to remove them itself.
        g.S().BricksLeft = 0;
        g.frame();
        // Themes count from 1 to 4 and wrap: 1 gives 2, 4 gives 1.
        const int next = theme % 4 + 1;
        EXPECT_EQ(g.S().ThemeIndex, next);
        EXPECT_FALSE(g.playing(ThemeNames[theme]));
        EXPECT_TRUE(g.playing(ThemeNames[next]));
        EXPECT_EQ(g.fake.sound.voicesOf(g.wave(ThemeNames[next])).front()->events.back(), "play-looped");
        theme = next;
        // Twelve layouts in a ring: the 11th clearing leads to level 12, the 12th back to level 1.
        EXPECT_EQ(g.S().Level, cleared % 12 + 1);
        // The speed keeps growing when the levels wrap, to 2.5 + 1.2 = 3.7 after twelve. Compared
        // with a tolerance because repeated additions of 0.1 round.
        EXPECT_NEAR(g.S().BallSpeed, 2.5 + 0.1 * cleared, 1e-9);
        EXPECT_EQ(g.first<TBolitaSprite>(), ball) << "the ball flies on";
        // Only the new layout's bricks are left, none of them dead.
        int breakable = 0;
        for (int i = 0; i < g.form.SpriteEngine.Count(); ++i) {
            const TSprite& s = g.form.SpriteEngine.Items(i);
            EXPECT_FALSE(s.Dead());
            // Adds 1 for a brick of either type; the sum must match the counter, or a level could
            // end too early or not at all.
            breakable += s.is<TEnemySprite>() || s.is<TNormalSprite>();
        }
        EXPECT_EQ(breakable, g.S().BricksLeft);
        EXPECT_GT(g.S().BricksLeft, 0);
    }
    EXPECT_EQ(g.S().Level, 1);
    EXPECT_NEAR(g.S().BallSpeed, 3.7, 1e-9);

    // Paused: the layout and the theme number change, the theme waits for the resume.
    g.form.optPausaClick();
    g.S().BricksLeft = 0;
    g.frame();
    EXPECT_EQ(g.S().ThemeIndex, 2);
    EXPECT_EQ(g.S().Level, 2);
    for (const char* name : {"Tema1", "Tema2", "Tema3", "Tema4"}) EXPECT_FALSE(g.playing(name)) << name;
    g.form.optPausaClick();
    EXPECT_TRUE(g.playing("Tema2"));

    // Sound off: the number changes, nothing plays.
    g.form.optSonidoClick();
    g.S().BricksLeft = 0;
    g.frame();
    EXPECT_EQ(g.S().ThemeIndex, 3);
    for (const char* name : {"Tema1", "Tema2", "Tema3", "Tema4"}) EXPECT_FALSE(g.playing(name)) << name;
}

// Steps are at least 29 ms apart on the tick counter, and no more when a frame comes sooner; the
// wait is one sleep, to the moment the counter passes.
TEST(Play, EngineStepsKeepTheirPaceAlsoAcrossTheCounterWrap) {
    struct Case {
        const char* what;
        std::uint32_t ticks, lastStep;
    };
    // In the third case the step falls due at 0xFFFFFFFF - 10 + 29, which wraps to 18, so the wait
    // itself crosses the end of the counter.
    const Case cases[] = {
        {"from program start", 5, 0},
        {"up to the wrap", 0xFFFFFFFFu - 150, 0xFFFFFFFFu - 160},
        {"waiting across the wrap", 0xFFFFFFFFu - 5, 0xFFFFFFFFu - 10},
        {"the last step at the wrap", 10, 0xFFFFFFFFu},
    };
    // Milliseconds from the last step to the start of the next frame.
    const std::uint32_t gaps[] = {1, 28, 29, 30, 1, 27, 100, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Game g;
        g.startGame();
        g.fake.clock.ticks = c.ticks;
        g.S().LastStepTick = c.lastStep;
        TScrollBackground* stars = g.first<TScrollBackground>();
        std::uint32_t previous = c.lastStep;
        bool first = true;
        for (const std::uint32_t gap : gaps) {
            SCOPED_TRACE(gap);
            // The first frame uses the ticks of the case as they stand. Later ones add the gap
            // less the millisecond that frame adds.
            if (!first) g.fake.clock.advanceMs(gap - 1);
            const double starsY = stars->Y;
            const int sleeps = g.fake.clock.sleeps;
            // What the frame loop is told: a frame from that tick on does not wait.
            const std::optional<std::uint32_t> due = g.form.nextStepTick();
            ASSERT_TRUE(due.has_value());
            // Unsigned subtraction copes with the wrap: at or after the due tick the difference is
            // small, before it the result wraps to a huge number. With the last step at 0 and the
            // counter at 5, 6 - 29 gives 0xFFFFFFE9, so the frame must wait.
            const bool inTime = g.fake.clock.ticks + 1 - *due < 0x80000000u;
            g.frame();
            EXPECT_EQ(g.fake.clock.sleeps == sleeps, inTime) << "told " << *due;
            EXPECT_EQ(g.S().LastStepTick, g.fake.clock.ticks) << "the counter is read again after the wait";
            // Also modulo 2^32, so it is the true distance when the counter wrapped in between.
            const std::uint32_t since = g.S().LastStepTick - previous;
            EXPECT_EQ(since, first ? 29u : std::max(29u, gap));
            EXPECT_EQ(g.fake.clock.sleeps - sleeps, since > gap ? 1 : 0) << "one sleep, and none when it is time";
            EXPECT_NE(stars->Y, starsY) << "it stepped";
            previous = g.S().LastStepTick;
            first = false;
        }
    }
}

// Only a game that goes on has a step for the frame loop to sleep through to.
TEST(Play, TheNextStepIsToldOnlyWhileAGameGoesOnUnpaused) {
    Game g;
    EXPECT_FALSE(g.form.nextStepTick()) << "the title";
    g.startGame();
    g.frame();
    ASSERT_TRUE(g.form.nextStepTick());
    EXPECT_EQ(*g.form.nextStepTick(), g.S().LastStepTick + 29);
    g.form.optPausaClick();
    EXPECT_FALSE(g.form.nextStepTick()) << "paused";
    g.form.optPausaClick();
    EXPECT_TRUE(g.form.nextStepTick());
}

TEST(Play, AfterAnExtraLifeTheLivesCounterBlinksForThreeAndAHalfSeconds) {
    Game g;
    g.startGame();
    g.frame();
    // What the ball does with the extra life.
    g.S().Lives = 4;
    g.S().ExtraLifeBlink = true;
    // The first time ends the blinking, the second paces its changes; both start together.
    g.S().ExtraLifeTime = g.S().LivesBlinkTime = g.fake.clock.now();
    g.S().LivesVisible = false;
    const double at = g.fake.clock.now();
    struct Step {
        double s;
        bool shown;
    };
    // A frame 0.4 s after a change keeps the counter as it is, one 0.8 s after it flips it: hidden
    // at 0, shown at 0.8, hidden at 1.6. At 3.6 it is still hidden, though the three and a half
    // seconds are over; from 4.0 on it stays visible.
    const Step steps[] = {{0.0, false}, {0.4, false}, {0.8, true},  {1.2, true},  {1.6, false}, {2.0, false},
                          {2.4, true},  {2.8, true},  {3.2, false}, {3.6, false}, {4.0, true},  {4.4, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.s);
        g.fake.clock.date = at + (s.s * 1000 - 1) / kMsPerDay;
        g.S().LastStepTick = g.fake.clock.ticks - 100;
        EXPECT_EQ(find(g.frame(), "X4") != nullptr, s.shown);
    }
    EXPECT_FALSE(g.S().ExtraLifeBlink);
}

TEST(Play, ALostBallBringsTheNextOneAndTheLastEndsInGameOver) {
    Game g;
    g.startGame();
    g.frame();
    g.S().PaddleGone = g.S().PaddleExploding = g.S().BallLost = true;
    g.S().ExplosionStart = g.fake.clock.now();  // the old paddle's explosion runs on meanwhile
    const int count = g.form.SpriteEngine.Count();
    g.frame();
    EXPECT_EQ(g.S().Lives, 2);
    // The new ball and paddle are appended, in that order, and nothing is taken out in the same
    // frame.
    ASSERT_EQ(g.form.SpriteEngine.Count(), count + 2);
    EXPECT_TRUE(g.form.SpriteEngine.Items(count).is<TBolitaSprite>());
    EXPECT_TRUE(g.form.SpriteEngine.Items(count + 1).is<TPlayerSprite>());
    EXPECT_FALSE(g.S().PaddleGone || g.S().PaddleExploding || g.S().BallLost);

    g.S().Lives = 1;
    // With one life left the same flag leads to the end: the life is taken, no sprites are added,
    // and the flag stays set.
    g.S().PaddleGone = true;
    const double lifeLost = g.fake.clock.now();
    g.S().LifeLostTime = lifeLost;
    const int before = g.form.SpriteEngine.Count();
    EXPECT_EQ(find(g.frame(), "GAME OVER"), nullptr) << "the game is over from the next frame";
    EXPECT_EQ(g.S().Lives, 0);
    EXPECT_EQ(g.form.SpriteEngine.Count(), before);
    EXPECT_TRUE(g.S().PaddleGone);

    const std::vector<Text> over = g.frame();
    const Text* text = find(over, "GAME OVER");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->x, 240);
    EXPECT_EQ(text->y, 210);
    EXPECT_EQ(text->style.color, clRed);
    EXPECT_EQ(text->style.height, -30);
    EXPECT_EQ(text->style.name, "Times New Roman");
    EXPECT_TRUE(text->style.bold && text->style.italic && text->style.brushClear);
    EXPECT_NE(find(over, "X0"), nullptr);
    EXPECT_TRUE(g.S().GameOverHandled) << "ranked: 0 points take no place";
    EXPECT_TRUE(g.fake.window.dialogs.empty());

    // The title follows at the first frame more than five seconds after the life was lost.
    g.fake.clock.date = lifeLost + kFiveSeconds - 2.0 / kMsPerDay;
    g.S().LastStepTick = g.fake.clock.ticks - 100;
    g.frame();
    EXPECT_EQ(g.S().GameMode, gmJuego);
    g.frameAfter(2);
    EXPECT_EQ(g.S().GameMode, gmLogo);
    // The modes are marked as still to be started, so a new game after the title sets itself up
    // from scratch.
    EXPECT_TRUE(g.S().LogoPending && g.S().JuegoPending && g.S().DemoPending);
}

}  // namespace
}  // namespace tam::test
