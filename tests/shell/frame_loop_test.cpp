/*
 * Follows a tick from the timer to the screen. The timer is tested alone with made-up millisecond
 * counts, the rest through a form whose idle() runs one tick. A tick looks at GameMode: while that
 * mode's pending flag is set it runs the start routine, which clears the flag and presents
 * nothing, and later ticks draw and present frames. Other tests cover a display that is lost or
 * cannot start, an error inside a tick, and closing.
 */
#include <gtest/gtest.h>

#include "shell/datetime.h"
#include "shell/errors.h"
#include "shell/timer.h"
#include "tests/shell/form_fixture.h"

namespace tam::test {
namespace {

TEST(FrameTimer, TicksOncePerIntervalAndMeasuresTickRateOverWholeWindows) {
    TDXTimer timer;
    std::vector<int> lags;
    timer.OnTimer = [&](int lag) { lags.push_back(lag); };
    EXPECT_FALSE(timer.idle(5)) << "a disabled timer never ticks";
    timer.SetEnabled(true, 100);
    EXPECT_FALSE(timer.idle(100)) << "less than Interval since the last tick";
    EXPECT_TRUE(timer.idle(101));
    EXPECT_TRUE(timer.idle(105));
    // Each lag is the time since the previous tick, or since enabling: 101 - 100 = 1 and 105 - 101
    // = 4.
    EXPECT_EQ(lags, (std::vector<int>{1, 4}));
    // 1 + 1 + 30 ticks in the window that closes at 1100: 32 ticks in 1000 ms.
    for (std::uint32_t t = 130; t <= 1100; t += 33) timer.idle(t);
    // The loop's last tick comes at 1087, which is 987 ms after the timer was enabled at 100.
    EXPECT_EQ(timer.TickRate(), 0) << "the window is not complete before 1000 ms";
    timer.idle(1101);
    // This tick is the 33rd, 1001 ms after enabling: 32.97 per second, reported as 33.
    EXPECT_EQ(timer.TickRate(), 33);
    // The next window: 3 ticks in 1500 ms gives 2.
    timer.idle(1900);
    timer.idle(2300);
    timer.idle(2601);
    EXPECT_EQ(timer.TickRate(), 2);
}

// The millisecond counter is 32 bits wide and starts again at 0. From 0xFFFFFFFF to 2 is 3 ms in
// unsigned arithmetic; comparing the two values directly would hold up ticks until the counter
// caught up.
TEST(FrameTimer, GoesOnAcrossTheCounterWrap) {
    TDXTimer timer;
    int ticks = 0;
    timer.OnTimer = [&](int) { ++ticks; };
    timer.SetEnabled(true, 0xFFFFFFFEu);
    EXPECT_TRUE(timer.idle(0xFFFFFFFFu));
    EXPECT_TRUE(timer.idle(2u));
    EXPECT_EQ(ticks, 2);
}

TEST_F(FormTest, StartsOnTheTitleAndShowsItsFirstPictureOnTheSecondTick) {
    EXPECT_TRUE(form->DXTimer.Enabled());
    EXPECT_EQ(fake.window.cursorHides, 2) << "FormCreate and the display start hide the pointer";
    tick();
    EXPECT_FALSE(form->S.LogoPending) << "the first tick runs IniciaLogo";
    EXPECT_EQ(fake.display.presents, 0) << "a start routine presents nothing";
    tick();
    EXPECT_EQ(fake.display.presents, 1);
}

// Which routine a tick runs for each mode: the start routine clears its own flag only.
TEST_F(FormTest, DispatchesEachModeToItsStartRoutineThenItsFrame) {
    struct Row {
        std::uint8_t mode;
        // A pointer to member lets a row name its flag without naming a state object; s.*flag
        // reads it.
        bool GameState::*flag;
    };
    const Row rows[] = {{gmLogo, &GameState::LogoPending},
                        {gmDemo, &GameState::DemoPending},
                        {gmJuego, &GameState::JuegoPending},
                        {gmRegistros, &GameState::RegistrosPending}};
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.mode));
        GameState& s = form->S;
        // All four flags are raised again for each row, so clearing a wrong one, or more than one,
        // would be seen.
        s.LogoPending = s.DemoPending = s.JuegoPending = s.RegistrosPending = true;
        s.GameMode = row.mode;
        s.RegistrosStart = s.DemoStart = fake.clock.now();  // the timed screens stay a while
        // The same form goes through all rows and the count keeps growing, so only the difference
        // is checked.
        const int presents = fake.display.presents;
        tick();
        for (const Row& other : rows) EXPECT_EQ(s.*other.flag, other.flag != row.flag);
        EXPECT_EQ(fake.display.presents, presents);
        tick();
        EXPECT_EQ(fake.display.presents, presents + 1) << "the frame routine presents";
        EXPECT_EQ(s.GameMode, row.mode);
    }
}

TEST_F(FormTest, AModeOutsideTheTableDoesNothing) {
    form->S.GameMode = 7;
    // tick() itself asserts that idle() ran, so the timer does tick here and it is the dispatch
    // that finds nothing to do.
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_TRUE(form->S.LogoPending);
    EXPECT_EQ(fake.display.presents, 0);
    EXPECT_EQ(fake.display.fills, 0);
    EXPECT_EQ(fake.input.reads, 0);
}

TEST_F(FormTest, NothingHappensWhileTheDisplayIsNotReady) {
    fake.display.usable = false;
    fake.display.restorable = false;
    tick();
    tick();
    EXPECT_TRUE(form->S.LogoPending);
    EXPECT_EQ(fake.input.reads, 0) << "input is not read";
    EXPECT_EQ(fake.display.presents, 0);
    // Lost surfaces that can be restored get their palettes again and the tick goes on.
    fake.display.restorable = true;
    // Set before the restore, because the palette loads counted below are expected on a palettized
    // display.
    fake.display.isPalettized = true;
    tick();
    EXPECT_FALSE(form->S.LogoPending);
    EXPECT_EQ(fake.display.paletteLoads, 2) << "BasePalette, then LivePalette";
}

TEST_F(FormTest, AnErrorInATickIsShownAndTheLoopGoesOn) {
    form->S.ThemeIndex = 9;  // no such theme: StopTheme's index check fails in IniciaLogo
    tick();
    ASSERT_EQ(fake.window.boxes.size(), 1u);
    EXPECT_TRUE(fake.window.boxes[0].error);
    EXPECT_EQ(fake.window.boxes[0].title, kApplicationTitle);
    EXPECT_EQ(fake.window.boxes[0].text, "Range check error");
    // The flag is still up, so the following tick tries the same start routine again and fails
    // again, until the index is valid.
    EXPECT_TRUE(form->S.LogoPending) << "the rest of the step was skipped";
    tick();
    EXPECT_EQ(fake.window.boxes.size(), 2u) << "the next idle call ticks again";
    form->S.ThemeIndex = 1;
    tick();
    EXPECT_FALSE(form->S.LogoPending);
}

// Builds its own form because createFails has to be set before FormCreate runs, and the fixture
// has already run it by the time a test body starts.
TEST(FormCreateFailure, ADisplayThatCannotStartLeavesTheTimerOffAndTheWindowUsable) {
    FakePlatform fake;
    fake.display.createFails = true;
    TfrmDirectx form(fake.platform);
    fake.window.onClose = [&] { form.FormClose(); };
    form.FormCreate();
    ASSERT_EQ(fake.window.boxes.size(), 1u);
    EXPECT_EQ(fake.window.boxes[0].text, "no display here");
    EXPECT_FALSE(form.DXTimer.Enabled());
    EXPECT_FALSE(form.idle());
    form.FormKeyDown(VK_F1, {});
    EXPECT_EQ(fake.window.boxes.size(), 2u) << "the keys still work";
    form.FormKeyDown(VK_ESCAPE, {});
    EXPECT_TRUE(form.closed());
}

TEST_F(FormTest, ClosingStopsTheThemeTheDisplayAndTheTimer) {
    form->optJuegoNuevoClick();
    // Starts the looping theme, so closing has something to stop.
    tick();  // IniciaJuego: Tema1 loops
    ASSERT_TRUE(wave("Tema1").Looped());
    form->Salir1Click();
    EXPECT_TRUE(form->closed());
    EXPECT_FALSE(wave("Tema1").Looped());
    EXPECT_FALSE(form->DXTimer.Enabled());
    EXPECT_FALSE(form->DXDraw.Initialized());
    EXPECT_FALSE(form->DXDraw.Enabled);
    EXPECT_EQ(fake.display.destroys, 1);
    EXPECT_FALSE(form->idle());
}

TEST_F(FormTest, TheFrameProtocolDrawsInItsOrder) {
    // Uses up the start routine, which neither fills nor presents. The counts of one below
    // therefore belong to the single frame drawn after it.
    tick();
    form->optFPSClick();
    fake.display.texts.clear();
    tick();
    EXPECT_EQ(fake.display.fills, 1);
    ASSERT_FALSE(fake.display.texts.empty());
    EXPECT_EQ(fake.display.texts[0].text.rfind("FPS: ", 0), 0u) << "the readout comes before the screen's texts";
    EXPECT_EQ(fake.display.textBegins, fake.display.textEnds) << "every canvas use is released";
    EXPECT_EQ(fake.display.presents, 1);
}

}  // namespace
}  // namespace tam::test
