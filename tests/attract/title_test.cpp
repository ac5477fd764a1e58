/*
 * Checks the title screen on a fake clock, fake input and a recording display: first its wave
 * shifts, then its frames. A tick with LogoPending set runs IniciaLogo, which prepares the visit
 * and draws nothing; the frames after it show one picture, then a second, and hand over to the
 * records, or to the game when Button 1 is held. LogoStart, TitleStart, PresentaPhase and
 * LogoFrameCount carry the state between frames, so tests set some of them directly to reach a
 * case. clearRecords comes before a frame whose drawing is checked, so that the lists hold that
 * frame alone.
 */
#include <gtest/gtest.h>

#include "tests/attract/screen_fixture.h"

namespace tam::test {
namespace {

constexpr const char* kPrompt = "Press mouse, joystick button 1 or Z to start";

// Shift of row r: the nearest whole number to A * sin(2 pi k / 256), k = (phase + floor(r * 256 / L)) mod 256.
TEST(WaveShifts, FollowTheSineAtEachRowsPlaceOnTheWave) {
    struct Row {
        int row, amplitude, waveLength, phase, shift;
        const char* why;
    };
    // Row 43 with phase 2, traced: 43 * 256 / 80 is 137.6, cut to 137; k is 139, the sine gives
    // -0.53, and the nearest whole number is -1. Row 3 with phase 1 tells cutting from rounding:
    // 9.6 rounded to 10 would make k 11, 0.53 and a shift of 1.
    const Row rows[] = {
        {0, 2, 80, 0, 0, "top row, no phase"},
        {3, 2, 80, 0, 0, "k 9: 0.44"},
        {3, 2, 80, 1, 0, "k 10 (0.49): the place 9.6 is cut, not rounded to 10"},
        {4, 2, 80, 0, 1, "k 12: 0.58"},
        {10, 2, 80, 2, 1, "k 34: 1.48"},
        {10, 2, 80, 3, 2, "k 35: 1.51"},
        {20, 2, 80, 0, 2, "a quarter of the wave"},
        {40, 2, 80, 0, 0, "half the wave: no '-0' shift"},
        {43, 2, 80, 1, 0, "k 138: -0.49"},
        {43, 2, 80, 2, -1, "k 139: -0.53"},
        {45, 2, 80, 0, -1, "k 144: -0.77"},
        {60, 2, 80, 0, -2, "three quarters"},
        {70, 2, 80, 0, -1, "k 224: -1.41"},
        {79, 2, 80, 0, 0, "k 252: -0.20"},
        {80, 2, 80, 0, 0, "one wavelength down: 256 wraps to 0"},
        {85, 2, 80, 0, 1, "272 wraps to 16"},
        {140, 2, 80, 0, -2, "448 wraps to 192"},
        {167, 2, 80, 0, 1, "the title picture's last row: 534 wraps to 22 (1.03)"},
        {0, 2, 80, 280, 1, "a phase past one cycle: k 24"},
        {0, 2, 80, 4000, -1, "a large phase: k 160"},
        {60, 2, 80, 128, 2, "half a cycle on: 192 + 128 wraps to 64"},
        {16, 10, 64, 0, 10, "other amplitude and wavelength: k 64"},
        {3, 10, 64, 0, 3, "k 12: 2.90"},
        {48, 10, 64, 0, -10, "k 192"},
    };
    for (const Row& r : rows) {
        // One row more than the row's index is asked for, so the shift under test is the last
        // element.
        const std::vector<int> shifts = waveShifts(r.row + 1, r.amplitude, r.waveLength, r.phase);
        // ASSERT, not EXPECT: the next line indexes the vector and must not run on a short one.
        ASSERT_EQ(shifts.size(), static_cast<std::size_t>(r.row + 1));
        EXPECT_EQ(shifts[static_cast<std::size_t>(r.row)], r.shift)
            << "row " << r.row << " phase " << r.phase << ": " << r.why;
    }
    // A picture without rows gives no shifts.
    EXPECT_TRUE(waveShifts(0, 2, 80, 4).empty());
}

class TitleTest : public ScreenTest {
protected:
    // Dates count in days, so 0.25 puts the entry six hours into its day.
    TScoreEntry best = scoreEntry("Zed", 4321, encodeDate(2025, 7, 14) + 0.25);
    // LogoStart of the current visit, the base for frame times; a test that starts another visit
    // must read it again.
    double logoStart = 0;

    void SetUp() override {
        ScreenTest::SetUp();
        // Entry 1 has to be in place before the tick, because IniciaLogo copies it to BestRecord,
        // which the header prints.
        form->ScoreTable[1] = best;
        fake.clock.date = timeOfDay(12, 0, 0, 0);
        tick();  // IniciaLogo
        ASSERT_FALSE(S().LogoPending);
        logoStart = S().LogoStart;
        // As a visit after a whole cycle finds them.
        S().DemoPending = S().RegistrosPending = S().JuegoPending = false;
        // Drops what the setup recorded, so a test starts with empty lists.
        clearRecords();
    }

    std::string bestLine() const { return "4321 Zed " + dayText(best.Date); }
};

TEST_F(ScreenTest, IniciaLogoBuildsTheTitleAndDrawsNothing) {
    // The sprite list expected below has no such sprite, so IniciaLogo must clear the engine
    // before it builds its own.
    form->SpriteEngine.create<TBolitaSprite>();  // left over from an earlier screen
    TScoreEntry first = scoreEntry("Ann", 777, encodeDate(2024, 2, 29));
    first.NameChars[7] = 'x';  // a leftover byte behind the name travels with the entry
    form->ScoreTable[1] = first;
    // The index and the looped wave \"Tema3\" belong together: the stop is looked up through
    // ThemeIndex.
    S().ThemeIndex = 3;
    form->DXWaveList.Find("Tema3").SetLooped(true);
    S().MusicOn = true;
    sounds.clear();
    tick();
    // Comparing the stored bytes also catches the byte behind the name, which a comparison of the
    // name as text could miss.
    EXPECT_EQ(storedBytes(S().BestRecord), storedBytes(first)) << "all 23 bytes of entry 1";
    EXPECT_FALSE(S().MusicOn);
    EXPECT_FALSE(form->DXWaveList.Find("Tema3").Looped()) << "the theme of ThemeIndex is stopped";
    EXPECT_EQ(spriteKinds(), (std::vector<std::string>{"top", "left", "right", "stars", "stars", "stars"}));
    EXPECT_EQ(S().LogoStart, fake.clock.date);
    EXPECT_FALSE(S().LogoPending);
    EXPECT_EQ(display.presents, 0);
    EXPECT_EQ(display.fills, 0);
    EXPECT_TRUE(display.draws.empty());
    EXPECT_TRUE(display.texts.empty());
}

// Presenta while now < LogoStart + 5 s; then NombreJuego until the first frame strictly more
// than 10 s after the first second-phase frame, which is still drawn and presented.
TEST_F(TitleTest, ShowsPresentaThenNombreJuegoThenHandsOverToTheRecords) {
    // Tells which start a frame's time is counted from; TitleStart is known only once the second
    // phase has begun.
    enum From { fromLogoStart, fromTitleStart };
    struct Frame {
        From from;
        double span;  // days, added as the screen adds them
        double ms;
        const char* picture;
        std::uint8_t mode;
    };
    // The order matters: the third frame sets titleStart, and the rows after it count from there.
    // Both limits are tried 1 ms before and exactly on them, and the second also 1 ms after, since
    // a frame exactly 10 s on still stays in the title.
    const Frame frames[] = {
        {fromLogoStart, 0, 1, "presenta", gmLogo},
        {fromLogoStart, kFiveSeconds, -1, "presenta", gmLogo},
        {fromLogoStart, kFiveSeconds, 0, "NombreJuego", gmLogo},
        {fromTitleStart, 0, 1000, "NombreJuego", gmLogo},
        {fromTitleStart, kTenSeconds, -1, "NombreJuego", gmLogo},
        {fromTitleStart, kTenSeconds, 0, "NombreJuego", gmLogo},
        {fromTitleStart, kTenSeconds, 1, "NombreJuego", gmRegistros},
    };
    double titleStart = 0;
    for (const Frame& f : frames) {
        const double base = f.from == fromTitleStart ? titleStart : logoStart;
        // Adds the span to the base first, as the screen does, so that both sums round to the same
        // double. Otherwise a frame meant to fall exactly on a limit could land a hair to one side
        // of it.
        const double at = base + f.span + f.ms / kMsPerDay;
        SCOPED_TRACE(testing::Message() << f.picture << " at " << (f.span * 86400000 + f.ms) << " ms");
        clearRecords();
        const int presents = display.presents;
        frameAt(at);
        ASSERT_EQ(display.waves.size(), 1u);
        const LogDisplay::Wave& w = display.waves[0];
        EXPECT_EQ(w.image, f.picture);
        if (w.image == "presenta") {
            EXPECT_TRUE(S().PresentaPhase);
            // Both boxes are centred on 640 x 480: 147 + 346 + 147 is 640 and 195 + 90 + 195 is
            // 480; for the other picture 70 + 500 + 70 and 156 + 168 + 156.
            EXPECT_EQ(std::vector<int>({w.dx, w.dy, w.w, w.h}), std::vector<int>({147, 195, 346, 90}));
        } else {
            EXPECT_FALSE(S().PresentaPhase);
            EXPECT_EQ(std::vector<int>({w.dx, w.dy, w.w, w.h}), std::vector<int>({70, 156, 500, 168}));
        }
        if (f.from == fromLogoStart && w.image == "NombreJuego") {
            EXPECT_EQ(S().TitleStart, at) << "the first second-phase frame starts the 10 s";
            titleStart = S().TitleStart;
        } else if (f.from == fromTitleStart) {
            EXPECT_EQ(S().TitleStart, titleStart) << "later frames leave it";
        }
        // In the last row the mode has already changed although the picture was still drawn, so
        // the change takes effect with the next tick.
        EXPECT_EQ(S().GameMode, f.mode);
        EXPECT_EQ(display.presents, presents + 1);
        EXPECT_EQ(lastEntry(), "present");
    }
    // SetUp left these flags false, so the true ones were set by the handover: it prepares the
    // next title visit as well as the demo and the records.
    EXPECT_TRUE(S().LogoPending);
    EXPECT_TRUE(S().DemoPending);
    EXPECT_TRUE(S().RegistrosPending);
    EXPECT_FALSE(S().JuegoPending);
    EXPECT_EQ(S().RegistrosStart, fake.clock.date);
    EXPECT_EQ(count("text " + bestLine()), 1) << "the last title frame has its header";
    tick();
    EXPECT_FALSE(S().RegistrosPending) << "the next tick starts the records";
}

// No frame could run for more than 5 s after IniciaLogo: presenta is never shown.
TEST_F(ScreenTest, AFirstFrameLaterThanFiveSecondsSkipsPresenta) {
    // PresentaPhase decides whether the first second-phase frame stamps TitleStart: true means the
    // phase is just beginning, false leaves the old value to run on.
    struct Row {
        bool presentaPhase;
        double titleStartBefore;  // seconds before IniciaLogo
        std::uint8_t mode;        // after the first frame
        bool titleStartIsNow;
    };
    const Row rows[] = {
        {true, 60, gmLogo, true},        // the second phase starts at once
        {false, 60, gmRegistros, false},  // the old TitleStart is long past: the records follow at once
        {false, 3, gmLogo, false},        // 9 s after the old TitleStart: the 10 s run on from it
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.presentaPhase << " " << r.titleStartBefore);
        // The second and third rows end in the records, so mode and pending flag are set again for
        // the row that follows.
        S().GameMode = gmLogo;
        S().LogoPending = true;
        S().PresentaPhase = r.presentaPhase;
        // Starting 100 s after the clock's last value keeps time running forward from row to row.
        const double start = fake.clock.date + seconds(100);
        const double oldTitleStart = start - seconds(r.titleStartBefore);
        S().TitleStart = oldTitleStart;
        frameAt(start);  // IniciaLogo
        ASSERT_EQ(S().LogoStart, start);
        clearRecords();
        frameAt(start + seconds(6));
        ASSERT_EQ(display.waves.size(), 1u);
        EXPECT_EQ(display.waves[0].image, "NombreJuego");
        EXPECT_FALSE(S().PresentaPhase);
        EXPECT_EQ(S().GameMode, r.mode);
        // With the flag false the old TitleStart counts: 60 + 6 s is past the 10 s, 3 + 6 s is
        // not.
        EXPECT_EQ(S().TitleStart, r.titleStartIsNow ? start + seconds(6) : oldTitleStart);
        EXPECT_EQ(lastEntry(), "present");
        if (r.mode == gmLogo && !r.titleStartIsNow) {
            // One millisecond beyond the 10 s, because the handover needs strictly more than that.
            frameAt(oldTitleStart + kTenSeconds + 1 / kMsPerDay);
            EXPECT_EQ(S().GameMode, gmRegistros) << "10 s after the old TitleStart";
        }
    }
}

TEST_F(TitleTest, EveryFirstPhaseFrameSetsPresentaPhase) {
    S().PresentaPhase = false;
    frameAt(logoStart + seconds(1));
    EXPECT_TRUE(S().PresentaPhase);
    // Exactly 5 s is already the second phase. TitleStart is stamped here only because the frame
    // before set the flag back to true.
    frameAt(logoStart + kFiveSeconds);
    EXPECT_FALSE(S().PresentaPhase);
    EXPECT_EQ(S().TitleStart, logoStart + kFiveSeconds);
}

// The wave's phase is 4 x LogoFrameCount, which counts drawn title frames across visits.
TEST_F(TitleTest, TheWaveMovesOnByFourEveryDrawnFrameAndNeverRestarts) {
    // The count is 1 before anything is drawn, so the first frame has phase 4, not 0.
    ASSERT_EQ(S().LogoFrameCount, 1);
    for (int n = 1; n <= 3; ++n) {
        clearRecords();
        tick();
        ASSERT_EQ(display.waves.size(), 1u);
        // The phase comes from the count as it was before the frame raised it: frame 2 draws with
        // 8 and leaves 3.
        EXPECT_EQ(display.waves[0].shifts, waveShifts(90, 2, 80, 4 * n)) << "frame " << n;
        EXPECT_EQ(S().LogoFrameCount, n + 1);
    }
    // Small amplitudes round many phases to like shifts; if these two were equal, the loop could
    // not show that the wave moves.
    EXPECT_NE(waveShifts(90, 2, 80, 8), waveShifts(90, 2, 80, 12)) << "the phases tell frames apart";
    // A frame left by Button 1 is not drawn and does not count.
    fake.input.keys = {'Z'};
    tick();
    EXPECT_EQ(S().LogoFrameCount, 4);
    fake.input.keys.clear();
    // A later visit goes on from where the last one stopped.
    S().GameMode = gmLogo;
    S().LogoPending = true;
    tick();
    EXPECT_EQ(S().LogoFrameCount, 4) << "IniciaLogo leaves it";
    clearRecords();
    frameAt(S().LogoStart + kFiveSeconds + seconds(1));
    ASSERT_EQ(display.waves.size(), 1u);
    EXPECT_EQ(display.waves[0].image, "NombreJuego");
    // The count stood at 4, which gives 16, and the taller picture needs 168 rows instead of 90.
    EXPECT_EQ(display.waves[0].shifts, waveShifts(168, 2, 80, 16));
    EXPECT_EQ(S().LogoFrameCount, 5);
}

// However long the title has run, the phase stays one of the wave's 256 places: the count goes past
// 2^29 frames (where 4 x count leaves int) and past the largest int without a jump.
TEST_F(TitleTest, TheWavePhaseStaysInItsRangePastAnyNumberOfFrames) {
    std::vector<int> phases;
    // The phase is read itself, because phases a full cycle of 256 apart give the same shifts and
    // would hide one out of range.
    form->IMageList.waveObserver = [&](const WaveDrawing& w) { phases.push_back(w.phase); };
    struct Case {
        int count;
        int phase;  // 4 x count modulo 256
    };
    // 4 * (2^29 + 1) is 2^31 + 4, which leaves 4; 4 * (2^31 - 1) is 2^33 - 4, which leaves 252;
    // the smallest int leaves 0. That last one is written as a subtraction because its positive
    // counterpart does not fit in int.
    for (const Case c : {Case{(1 << 29) + 1, 4}, Case{0x7fffffff, 252}, Case{-0x7fffffff - 1, 0}}) {
        phases.clear();
        S().LogoFrameCount = c.count;
        tick();
        ASSERT_EQ(phases.size(), 1u);
        EXPECT_EQ(phases[0], c.phase) << "count " << c.count;
    }
    S().LogoFrameCount = 0x7fffffff;
    tick();
    EXPECT_EQ(S().LogoFrameCount, -0x7fffffff - 1) << "the count wraps, and with it the phase goes on from 252 to 0";
}

// Fill, sprites, picture, frame-rate readout, header, present; the canvas is released first.
TEST_F(TitleTest, AFrameDrawsSpritesPictureReadoutAndHeaderInThatOrder) {
    form->optFPSClick();
    // 1.7 s after the start is still the first phase, and at 700 ms the label and the prompt both
    // show, so the log holds the full header.
    frameAt(timeOfDay(12, 0, 1, 700));
    const std::vector<std::string>& log = display.log;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "fill");
    const auto wave = std::find(log.begin(), log.end(), "wave presenta");
    ASSERT_NE(wave, log.end());
    // The sprite range starts one past the fill, so the wave must not be the first entry or the
    // range would run backwards.
    ASSERT_NE(wave, log.begin());
    std::vector<std::string> sprites(log.begin() + 1, wave);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    for (const std::string& d : sprites) EXPECT_EQ(d.rfind("draw ", 0), 0u) << d;
    for (const char* name : {"draw Horizontal", "draw Vertical", "draw Star"})
        EXPECT_NE(std::find(sprites.begin(), sprites.end(), name), sprites.end()) << name;
    const std::vector<std::string> rest(wave + 1, log.end());
    // The readout and the header each open and close the canvas themselves, hence two begin and
    // end pairs.
    const std::vector<std::string> expected = {
        "begin", "text FPS: 0", "end", "begin", "text Best record:", "text " + bestLine(), "text " + std::string(kPrompt),
        "end", "present"};
    EXPECT_EQ(rest, expected);
}

// The label shows for ms >= 500; the prompt except from 334 to 665; the line always; in this order.
TEST_F(ScreenTest, TheHeaderBlinksByTheMillisecondsOfTheClock) {
    struct Row {
        int ms;
        bool label, prompt;
    };
    // The rows sit on both sides of each limit: 333 and 334, 499 and 500, 665 and 666.
    const Row rows[] = {{0, false, true},    {333, false, true}, {334, false, false}, {499, false, false},
                        {500, true, false},  {665, true, false}, {666, true, true},   {999, true, true}};
    S().BestRecord = scoreEntry("", 250, encodeDate(2025, 12, 24));
    // An empty name leaves its two separating spaces side by side.
    const std::string line = "250  " + dayText(encodeDate(2025, 12, 24));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ms);
        fake.clock.date = timeOfDay(23, 59, 58, r.ms);
        clearRecords();
        TCanvas& canvas = form->DXDraw.SurfaceCanvas();
        // What another text of the frame left on the canvas.
        canvas.Brush.Style = TBrushStyle::bsSolid;
        // Colour, size and typeface unlike the header's, so the style check fails if the header
        // relies on what it finds.
        canvas.Font = {clYellow, -30, false, false, "Arial"};
        form->DrawAttractHeader("Label:");
        form->DXDraw.ReleaseCanvas();
        std::vector<std::string> expected;
        if (r.label) expected.push_back("Label:@15,0");
        expected.push_back(line + "@120,0");
        if (r.prompt) expected.push_back(std::string(kPrompt) + "@150,15");
        EXPECT_EQ(placedTexts(), expected);
        for (const auto& t : display.texts) EXPECT_TRUE(greenHeaderStyle(t.style)) << t.text;
    }
}

TEST_F(TitleTest, Button1HeldStartsAGameWithoutDrawing) {
    struct Way {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing.
        void (*press)(FakeInput&);
    };
    const Way ways[] = {
        {"Z", [](FakeInput& in) { in.keys = {'Z'}; }},
        {"Space", [](FakeInput& in) { in.keys = {' '}; }},
        {"mouse button 1", [](FakeInput& in) { in.mouse.buttons[0] = true; }},
        {"joystick button 1", [](FakeInput& in) { in.joystick = {true, 0, 0, 1}; }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Taken before the press, to show that the frame left these values alone.
        const int presents = display.presents, frames = S().LogoFrameCount;
        const bool phase = S().PresentaPhase;
        clearRecords();
        way.press(fake.input);
        frameAt(logoStart + seconds(2));
        EXPECT_EQ(S().GameMode, gmJuego);
        EXPECT_TRUE(S().JuegoPending);
        EXPECT_TRUE(display.log.empty()) << "nothing is filled, drawn or presented";
        EXPECT_EQ(display.presents, presents);
        EXPECT_EQ(S().LogoFrameCount, frames);
        EXPECT_EQ(S().PresentaPhase, phase);
        // Input is released before the next tick; a button still held would blur which way is
        // under test and end the next title visit early.
        fake.input.keys.clear();
        fake.input.mouse = {};
        fake.input.joystick = {};
        tick();
        EXPECT_FALSE(S().JuegoPending) << "the next tick starts the game";
        EXPECT_EQ(S().Lives, InitialLives);
        // Back on the title for the next way.
        S().GameMode = gmLogo;
        S().LogoPending = true;
        tick();
        // The new visit has its own LogoStart, and the next way's frame is timed from it.
        logoStart = S().LogoStart;
    }
}

}  // namespace
}  // namespace tam::test
