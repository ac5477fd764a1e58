// The demo: the autopilot plays a random level, silently, for at most two minutes.
#include "attract/score_table.h"
#include "playfield/ball.h"
#include "playfield/paddle.h"
#include "playfield/roster.h"
#include "shell/datetime.h"
#include "shell/form.h"

namespace tam {

// Prepares one run for Demo: flags left over from an earlier run are cleared and the sprites
// rebuilt before the level is loaded.
void TfrmDirectx::IniciaDemo() {
    S.MusicOn = false;
    StopTheme();
    S.Level = 1 + Random.next(12);
    S.BallSpeed = 4.0;
    S.BestRecord = ScoreTable[1];
    S.PaddleGone = false;
    S.BallLost = false;
    S.PaddleExploding = false;
    // Sprites of the previous screen would otherwise be stepped and drawn along with the new ones.
    SpriteEngine.RemoveAll();
    SpriteEngine.create<TPlayerSprite>();
    SpriteEngine.create<TBarraHorizontalSprite>();
    SpriteEngine.create<TBarraVerticalIzqSprite>();
    SpriteEngine.create<TBarraVerticalDerSprite>();
    SpriteEngine.create<TBolitaSprite>();
    CargarAventura();
    CrearEstrellas();
    S.DemoPending = false;
}

void TfrmDirectx::Demo() {
    // While the button is held, nothing moves or is drawn, and the time limit below is not
    // checked.
    if (startButtonHeld()) return;
    // A cleared level gives way to the next before the step; after level 12, 13 wraps to 1.
    if (S.BricksLeft == 0) {
        S.Level = S.Level + 1;
        if (S.Level > 12) S.Level = 1;
        CargarAventura();
    }
    S.BrickHitThisStep = false;
    SpriteEngine.StepAll(16);
    SpriteEngine.PurgeDead();
    DXDraw.FillSurface(0);
    SpriteEngine.RenderAll();
    VelocidadFrame();
    // The header is drawn after the sprites, so it lies over them.
    DXDraw.SurfaceCanvas();
    DrawAttractHeader("Best Record:");
    DXDraw.ReleaseCanvas();
    DXDraw.PresentFrame();
    const double now = platform.clock.elapsed();
    if (now > S.DemoStart + kTwoMinutes) {
        S.GameMode = gmLogo;
        S.LogoPending = true;
        S.DemoPending = true;
        S.PresentaPhase = true;
        S.LogoStart = now;
    }
    // Losing the paddle ends the demo early, after its last frame was presented. If the time runs
    // out in the same frame, both blocks run and the mode is still gmLogo.
    if (S.PaddleGone) {
        S.LogoPending = true;
        S.JuegoPending = true;
        S.DemoPending = true;
        S.GameMode = gmLogo;
    }
}

}  // namespace tam
