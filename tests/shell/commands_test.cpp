/*
 * Gives the form its commands, through the key handler or the menu handlers, and checks the game
 * state, the menu marks, the message boxes and the theme's wave on a fake platform. Starting a
 * game takes two steps: the command only raises a flag, and the next tick runs the start routine,
 * so tests that need play call optJuegoNuevoClick and then tick. Time moves only when a test moves
 * the fake clock.
 */
#include <gtest/gtest.h>

#include "shell/datetime.h"
#include "tests/shell/form_fixture.h"

namespace tam::test {
namespace {

// The key handler: the first matching test acts, letters need Ctrl and nothing else is tested.
TEST_F(FormTest, KeysRunTheirCommandsInOrder) {
    struct Row {
        std::uint16_t key;
        TShiftState shift;
        const char* expect;  // "close", "about", "sound", "pause", "fps", "new", "none"
    };
    // The flags stand for shift, alt and ctrl, in that order.
    const TShiftState none{}, ctrl{false, false, true}, ctrlShift{true, false, true}, ctrlAlt{false, true, true},
        shiftOnly{true, false, false}, alt{false, true, false};
    // Extra modifiers do not spoil a Ctrl letter: Ctrl+Shift+S and Ctrl+Alt+S still switch the
    // sound. F1 and Escape work whatever the modifiers, while Alt+J or Ctrl+X does nothing.
    const Row rows[] = {
        {VK_F1, none, "about"},   {VK_F1, ctrlShift, "about"}, {'S', ctrl, "sound"},     {'S', ctrlShift, "sound"},
        {'S', ctrlAlt, "sound"},  {'S', none, "none"},         {'S', shiftOnly, "none"}, {'P', ctrl, "pause"},
        {'F', ctrl, "fps"},       {'J', ctrl, "new"},          {'J', alt, "none"},       {'X', ctrl, "none"},
        {VK_ESCAPE, ctrl, "close"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(1, static_cast<char>(row.key)) + " -> " + row.expect);
        // A new platform and form for each row, so marks and boxes from one key cannot count for
        // the next. The fixture's own form is not used here.
        FakePlatform f;
        TfrmDirectx form(f.platform);
        f.window.onClose = [&] { form.FormClose(); };
        form.FormCreate();
        // Starting outside gmJuego makes the new-game command show up as a change of mode.
        form.S.GameMode = gmRegistros;
        form.FormKeyDown(row.key, row.shift);
        const std::string what = row.expect;
        // The checks below run for every row, so a key is also shown to have none of the other
        // effects.
        EXPECT_EQ(f.window.closes, what == "close" ? 1 : 0);
        EXPECT_EQ(f.window.boxes.size(), what == "about" ? 1u : 0u);
        // The sound mark starts set, so this command clears it; the pause and readout marks start
        // clear.
        EXPECT_EQ(form.optSonido.Checked(), what != "sound");
        EXPECT_EQ(form.optPausa.Checked(), what == "pause");
        EXPECT_EQ(form.optFPS.Checked(), what == "fps");
        EXPECT_EQ(form.S.GameMode, what == "new" ? gmJuego : gmRegistros);
    }
}

TEST_F(FormTest, TheAboutBoxHasItsTitleAndFourLines) {
    form->FormKeyDown(VK_F1, {});
    ASSERT_EQ(fake.window.boxes.size(), 1u);
    const auto& box = fake.window.boxes[0];
    EXPECT_FALSE(box.error);
    EXPECT_EQ(box.title, "About...");
    // Newlines only separate the lines, so three of them make four lines.
    EXPECT_EQ(std::count(box.text.begin(), box.text.end(), '\n'), 3);
    EXPECT_TRUE(box.text.ends_with("\nDone for Directx 7.0 or superior"));
}

// Each key-down message counts as a full command, with no filter for a key held down: three in a
// row pause, resume and pause again.
TEST_F(FormTest, AutoRepeatedCtrlPPausesAndResumesInTurn) {
    form->optJuegoNuevoClick();
    tick();
    for (bool expect : {true, false, true}) {
        form->FormKeyDown('P', {false, false, true});
        EXPECT_EQ(form->S.Paused, expect);
        EXPECT_EQ(form->optPausa.Checked(), expect);
        EXPECT_EQ(fake.window.checks[MenuId::optPausa], expect) << "the window shows the mark";
    }
}

TEST_F(FormTest, PauseOutsidePlayOnlyFlipsTheCheckMark) {
    tick();
    form->optPausaClick();
    EXPECT_TRUE(form->optPausa.Checked());
    EXPECT_FALSE(form->S.Paused);
    // Losing activation on the title does the same; the next game clears the mark.
    form->MiExit();
    EXPECT_FALSE(form->optPausa.Checked());
    // Sets the mark once more, so the new game has something to clear.
    form->MiExit();
    form->optJuegoNuevoClick();
    tick();
    EXPECT_FALSE(form->optPausa.Checked());
    EXPECT_FALSE(form->S.Paused);
}

TEST_F(FormTest, PausingPlayStopsTheThemeAndResumingStartsItAgain) {
    form->optJuegoNuevoClick();
    tick();
    ASSERT_TRUE(wave("Tema1").Looped());
    // Moves the clock away from the start of the game, so the check of PauseBlinkTime can tell the
    // moment of pausing from the moment play began.
    fake.clock.advanceMs(500);
    form->MiExit();  // switching to another program pauses play
    EXPECT_TRUE(form->S.Paused);
    EXPECT_DOUBLE_EQ(form->S.PauseBlinkTime, fake.clock.now());
    EXPECT_TRUE(form->S.PauseTextVisible);
    EXPECT_FALSE(wave("Tema1").Looped());
    // During play a second loss of activation does not resume, unlike on the title, where each one
    // flips the mark.
    form->MiExit();
    EXPECT_TRUE(form->S.Paused) << "a paused game stays paused";
    std::vector<std::string>& events = fake.sound.voicesOf(wave("Tema1")).front()->events;
    // Leaves only what the resume itself does to this voice.
    events.clear();
    form->optPausaClick();
    EXPECT_FALSE(form->S.Paused);
    EXPECT_TRUE(wave("Tema1").Looped());
    EXPECT_EQ(wave("Tema1").Volume(), -500);
    // The index size() - 2 below needs at least two events.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back(), "play-looped");
    EXPECT_EQ(events[events.size() - 2], "stop") << "stopped and started from its beginning";
}

// Three things are kept apart: the menu mark is the player's choice, MusicOn follows it during
// play, and the theme loops only if MusicOn is set and the game is not paused. Switching sound on
// during a pause therefore changes the first two, and the loop waits for the resume.
TEST_F(FormTest, SoundSwitchedOnWhilePausedWaitsForTheResume) {
    form->optSonidoClick();  // sound off on the title: mark off, screen silent
    EXPECT_FALSE(form->optSonido.Checked());
    EXPECT_FALSE(form->S.MusicOn);
    form->optJuegoNuevoClick();
    tick();
    EXPECT_FALSE(form->S.MusicOn);
    EXPECT_FALSE(wave("Tema1").Looped()) << "no theme with sound off";
    form->optPausaClick();
    form->optSonidoClick();
    EXPECT_TRUE(form->optSonido.Checked());
    EXPECT_TRUE(form->S.MusicOn);
    EXPECT_FALSE(wave("Tema1").Looped()) << "the theme stays silent while paused";
    form->optPausaClick();
    EXPECT_TRUE(wave("Tema1").Looped());
    form->optSonidoClick();
    EXPECT_FALSE(form->S.MusicOn);
    EXPECT_FALSE(wave("Tema1").Looped());
}

TEST_F(FormTest, SoundOnTheTitleKeepsTheScreenSilentAndCountsForTheNextGame) {
    tick();
    // Two clicks switch the option off and on again. The second must not start music on the title;
    // the option is only taken up when the next game starts.
    form->optSonidoClick();
    form->optSonidoClick();
    EXPECT_TRUE(form->optSonido.Checked());
    EXPECT_FALSE(form->S.MusicOn);
    EXPECT_FALSE(wave("Tema1").Looped());
    form->optJuegoNuevoClick();
    tick();
    EXPECT_TRUE(form->S.MusicOn);
    EXPECT_TRUE(wave("Tema1").Looped());
}

TEST_F(FormTest, NewGameDuringPlayStartsAFreshGameAtTheNextTick) {
    form->optJuegoNuevoClick();
    tick();
    // The first tick ran the start routine; this one is a frame of play.
    tick();
    form->optPausaClick();
    form->FormKeyDown('J', {false, false, true});
    // The mode is gmJuego already, so this flag is the only sign of the request until the tick
    // acts on it and also ends the pause.
    EXPECT_TRUE(form->S.JuegoPending);
    EXPECT_EQ(form->S.GameMode, gmJuego);
    tick();
    EXPECT_FALSE(form->S.JuegoPending);
    EXPECT_FALSE(form->S.Paused);
}

TEST_F(FormTest, TheReadoutShowsForTenSecondsAndCtrlFTogglesIt) {
    tick();
    form->optFPSClick();
    // Read before the clock moves again, so it equals the time the readout was switched on.
    const double on = fake.clock.now();
    fake.display.texts.clear();
    tick();
    ASSERT_FALSE(fake.display.texts.empty());
    const auto& text = fake.display.texts[0];  // the readout comes before the screen's texts
    EXPECT_EQ(text.text, "FPS: 0") << "no measuring window has completed yet";
    EXPECT_EQ(text.x, 580);
    EXPECT_EQ(text.y, 0);
    EXPECT_EQ(text.style.color, clYellow);
    EXPECT_EQ(text.style.height, -16);
    EXPECT_TRUE(text.style.bold && text.style.italic && text.style.brushClear);
    EXPECT_EQ(text.style.name, "Times New Roman");
    // Up to ten seconds after switching on it is drawn; the first frame after that clears it.
    fake.clock.date = on + kTenSeconds - 1.0 / kMsPerDay;
    tick();  // a millisecond later: exactly ten seconds
    EXPECT_TRUE(form->optFPS.Checked());
    // Dates count days, so 1e-9 is about 0.09 ms. With the millisecond that tick adds, the frame
    // falls just past the limit.
    fake.clock.date = on + kTenSeconds - 1.0 / kMsPerDay + 1e-9;
    fake.display.texts.clear();
    tick();
    EXPECT_FALSE(form->optFPS.Checked());
    EXPECT_FALSE(fake.window.checks[MenuId::optFPS]);
    // rfind with position 0 returns 0 only for a text that begins with the prefix.
    for (const auto& t : fake.display.texts) EXPECT_NE(t.text.rfind("FPS: ", 0), 0u) << t.text;
    // Twice: off at once; a third time: a fresh ten seconds.
    form->optFPSClick();
    form->optFPSClick();
    EXPECT_FALSE(form->optFPS.Checked());
    // Separates the third click in time from the earlier ones, so an old start time would be
    // noticed.
    fake.clock.advanceMs(5000);
    form->optFPSClick();
    EXPECT_DOUBLE_EQ(form->S.FpsShownSince, fake.clock.now());
}

TEST_F(FormTest, TheReadoutShowsTheTimersTickRate) {
    tick();
    form->optFPSClick();
    // The rate stays 0 until a window of 1000 ms is full. 1100 ticks pass the end of the first
    // window and stay short of the second.
    for (int i = 0; i < 1100; ++i) tick();  // one tick per millisecond
    fake.display.texts.clear();
    tick();
    ASSERT_FALSE(fake.display.texts.empty());
    EXPECT_EQ(fake.display.texts.front().text, "FPS: 1000");
}

}  // namespace
}  // namespace tam::test
