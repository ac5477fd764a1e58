// Play: the start of a game and its frame.
#include "attract/score_table.h"
#include "playfield/ball.h"
#include "playfield/paddle.h"
#include "playfield/roster.h"
#include "shell/datetime.h"
#include "shell/form.h"

namespace tam {

// State is reset before any sprite is created, and the theme starts last, once MusicOn and
// ThemeIndex have their new values.
void TfrmDirectx::IniciaJuego() {
    S.GameOverHandled = false;
    S.Score = 0;
    S.LastBrickHitTime = platform.clock.elapsed();
    S.Lives = InitialLives;
    S.Level = 1;
    StopTheme();
    S.ThemeIndex = 1;
    S.MusicOn = optSonido.Checked();
    S.Paused = false;
    optPausa.SetChecked(false);
    S.BallSpeed = 2.5;
    S.BallLost = false;
    S.PaddleExploding = false;
    S.PaddleGone = false;
    S.ExtraLifeBlink = false;
    S.LivesVisible = false;
    S.BestRecord = ScoreTable[1];
    // Must come before the create calls below, or sprites from an earlier mode or game would share
    // the engine with the new ones.
    SpriteEngine.RemoveAll();
    TVidaSprite& life = SpriteEngine.create<TVidaSprite>();
    life.X = 15;
    life.Y = 1;
    SpriteEngine.create<TPlayerSprite>();
    SpriteEngine.create<TBarraHorizontalSprite>();
    SpriteEngine.create<TBarraVerticalIzqSprite>();
    SpriteEngine.create<TBarraVerticalDerSprite>();
    SpriteEngine.create<TBolitaSprite>();
    CargarAventura();
    CrearEstrellas();
    S.JuegoPending = false;
    if (S.MusicOn) StartTheme();
}

namespace {
constexpr std::uint32_t kStepSpacingMs = 28;  // steps are more than this apart
}

// The earliest tick at which Juego can step without sleeping, or nothing while no step is due. The
// extra 1 matches the strict comparison in Juego: after a step at tick 1000, a difference of 28 is
// still too short, so the answer is 1029.
std::optional<std::uint32_t> TfrmDirectx::nextStepTick() const {
    if (closed_ || S.GameMode != gmJuego || S.JuegoPending || S.Paused) return std::nullopt;
    return S.LastStepTick + kStepSpacingMs + 1;
}

void TfrmDirectx::Juego() {
    Clock& clock = platform.clock;
    // A cleared level is followed by the next within the same frame, before input and stepping.
    // The theme runs 1 to 4 and the level 1 to 12, both wrapping to 1, but the speed does not
    // wrap: twelve clears from 2.5 bring level 1 back at about 3.7.
    if (S.BricksLeft == 0) {
        if (S.MusicOn) StopTheme();
        S.ThemeIndex = S.ThemeIndex + 1;
        if (S.ThemeIndex > 4) S.ThemeIndex = 1;
        if (S.MusicOn && !S.Paused) StartTheme();
        S.BallSpeed = S.BallSpeed + 0.1;
        S.Level = S.Level + 1;
        if (S.Level > 12) S.Level = 1;
        CargarAventura();
    }
    DXInput.UpdateInput(platform.input);
    S.BrickHitThisStep = false;
    if (!S.Paused) {
        // Sleeps until the counter turns past the spacing and only then reads it again, so the pace
        // is that of polling without the spinning; the difference is unsigned, so it holds across
        // the wrap.
        for (;;) {
            const std::uint32_t since = clock.tickCount() - S.LastStepTick;
            if (since > kStepSpacingMs) break;
            clock.sleepUntilTick(S.LastStepTick + kStepSpacingMs + 1);
        }
        // Taken from the clock, not advanced by a fixed 29, so a late frame delays the following
        // ones and is not made up by a burst of steps.
        S.LastStepTick = clock.tickCount();
        steppedTick = S.LastStepTick;
        SpriteEngine.StepAll(16);
        SpriteEngine.PurgeDead();
    } else {
        // Moves along with the clock during a pause, so paused time does not count as time since
        // the last brick was hit.
        S.LastBrickHitTime = clock.elapsed();
        if (DXInput.held(StateButton1)) optPausaClick();
    }
    DXDraw.FillSurface(0);
    SpriteEngine.RenderAll();
    VelocidadFrame();
    TCanvas& canvas = DXDraw.SurfaceCanvas();
    if (S.Paused) {
        canvas.Font.Color = clRed;
        canvas.Font.Height = -30;
        if (S.PauseTextVisible) canvas.TextOut(280, 210, "PAUSA");
        const double now = clock.elapsed();
        if (now > S.PauseBlinkTime + kHalfSecond) {
            S.PauseTextVisible = !S.PauseTextVisible;
            S.PauseBlinkTime = now;
        }
    }
    setScreenFont(canvas, -16, clLime);
    canvas.TextOut(60, 0, "Points: " + std::to_string(S.Score));
    double now = clock.elapsed();
    // Shown during the second half of each clock second, so the label blinks without any state of
    // its own.
    if (millisecondOf(now) >= 500) canvas.TextOut(200, 0, "Best record:");
    bestRecordLine(S.BestRecord, platform.window, line);
    canvas.TextOut(310, 0, line);
    if (S.ExtraLifeBlink) {
        if (now > S.ExtraLifeTime + seconds(3.5)) {
            S.ExtraLifeBlink = false;
        } else if (now > S.LivesBlinkTime + kHalfSecond) {
            S.LivesVisible = !S.LivesVisible;
            S.LivesBlinkTime = now;
        }
    } else {
        S.LivesVisible = true;
    }
    if (S.LivesVisible) canvas.TextOut(30, 0, "X" + std::to_string(S.Lives));
    DXDraw.ReleaseCanvas();

    now = clock.elapsed();
    // Tested before the other two cases, so the game over screen ends once more than five seconds
    // have passed since LifeLostTime.
    if (S.PaddleGone && now > S.LifeLostTime + kFiveSeconds && S.Lives == 0) {
        S.LogoPending = true;
        S.JuegoPending = true;
        S.DemoPending = true;
        S.GameMode = gmLogo;
    } else if (S.PaddleGone && S.Lives > 0) {
        S.Lives = S.Lives - 1;
        // With 2 lives left the count drops to 1, and a new ball and paddle clear the flags. From
        // 1 it drops to 0 and PaddleGone stays set, so following frames reach the GAME OVER branch
        // instead.
        if (S.Lives != 0) {
            SpriteEngine.create<TBolitaSprite>();
            SpriteEngine.create<TPlayerSprite>();
            S.PaddleGone = false;
            S.PaddleExploding = false;
            S.BallLost = false;
        }
    } else if (S.Lives <= 0 && S.PaddleGone) {
        TCanvas& over = DXDraw.SurfaceCanvas();
        setScreenFont(over, -30, clRed);
        over.TextOut(240, 210, "GAME OVER");
        DXDraw.ReleaseCanvas();
        if (!S.GameOverHandled) EnterHighScore();
    }
    DXDraw.PresentFrame();
}

}  // namespace tam
