// The high-score screen: the ten best records for 15 seconds, then the demo.
#include "attract/score_table.h"
#include "playfield/roster.h"
#include "shell/datetime.h"
#include "shell/form.h"

namespace tam {

// Clearing RegistrosPending marks the setup as done; Logo and EnterHighScore raise it again when
// they switch to this screen.
void TfrmDirectx::IniciaRegistros() {
    startAttractField();
    S.RegistrosPending = false;
}

void TfrmDirectx::Registros() {
    // By now startButtonHeld has set the mode to gmJuego, so this frame is neither stepped nor
    // presented.
    if (startButtonHeld()) return;
    SpriteEngine.StepAll(16);
    SpriteEngine.PurgeDead();
    DXDraw.FillSurface(0);
    SpriteEngine.RenderAll();
    VelocidadFrame();
    TCanvas& canvas = DXDraw.SurfaceCanvas();
    setScreenFont(canvas, -30, clLime);
    static const std::string heading = "The best 10 records:";
    canvas.TextOut(50, 30, heading);
    canvas.Font.Color = clYellow;
    for (int i = 1; i <= 10; ++i) {
        // The same string is refilled for every row and again by DrawAttractHeader, so each text
        // has to be drawn before the next is made.
        recordRow(i, ScoreTable[i], platform.window, line);
        canvas.TextOut(50, 50 + 35 * i, line);
    }
    DrawAttractHeader("Best record:");
    DXDraw.ReleaseCanvas();
    const double now = platform.clock.elapsed();
    if (now > S.RegistrosStart + kFifteenSeconds) {
        S.DemoPending = true;
        S.LogoPending = true;
        S.DemoStart = now;
        S.PresentaPhase = true;
        S.GameMode = gmDemo;
    }
    DXDraw.PresentFrame();
}

}  // namespace tam
