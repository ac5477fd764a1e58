// The title screen, and the top lines that the attract screens share.
#include "attract/score_table.h"
#include "playfield/roster.h"
#include "shell/datetime.h"
#include "shell/form.h"

namespace tam {

// The title and the records start alike: the best record, no music, walls and stars.
void TfrmDirectx::startAttractField() {
    // Copied from the first entry, so the header shows the best record as it stood when the screen
    // began.
    S.BestRecord = ScoreTable[1];
    S.MusicOn = false;
    StopTheme();
    SpriteEngine.RemoveAll();
    SpriteEngine.create<TBarraHorizontalSprite>();
    SpriteEngine.create<TBarraVerticalIzqSprite>();
    SpriteEngine.create<TBarraVerticalDerSprite>();
    CrearEstrellas();
}

void TfrmDirectx::IniciaLogo() {
    startAttractField();
    S.LogoStart = platform.clock.elapsed();
    S.LogoPending = false;
}

// Polls the input and, when the button is held, has already switched to the game. Callers must
// return at once on true, or the rest of their frame could change S.GameMode again.
bool TfrmDirectx::startButtonHeld() {
    DXInput.UpdateInput(platform.input);
    if (!DXInput.held(StateButton1)) return false;
    S.JuegoPending = true;
    S.GameMode = gmJuego;
    return true;
}

// Centred on the surface, rippling with the title's wave.
void TfrmDirectx::drawWavePicture(const char* name) {
    const TPictureCollectionItem& picture = IMageList.Find(name);
    const int w = picture.patternWidth(), h = picture.patternHeight();
    // A wave has 256 places, so the phase is kept below 256: unsigned, it wraps with the count.
    const auto phase = static_cast<int>((4u * static_cast<unsigned>(S.LogoFrameCount)) % 256u);
    picture.DrawWave(DXDraw.backend(), 320 - w / 2, 240 - h / 2, w, h, 0, 2, 80, phase);
}

void TfrmDirectx::Logo() {
    if (startButtonHeld()) return;
    SpriteEngine.StepAll(16);
    SpriteEngine.PurgeDead();
    DXDraw.FillSurface(0);
    SpriteEngine.RenderAll();
    const double now = platform.clock.elapsed();
    if (now < S.LogoStart + kFiveSeconds) {
        S.PresentaPhase = true;
        drawWavePicture("presenta");
    } else {
        if (S.PresentaPhase) {
            S.PresentaPhase = false;
            S.TitleStart = now;
        } else if (now > S.TitleStart + kTenSeconds) {
            S.GameMode = gmRegistros;
            S.LogoPending = true;
            S.DemoPending = true;
            S.RegistrosPending = true;
            S.RegistrosStart = now;
        }
        drawWavePicture("NombreJuego");
    }
    S.LogoFrameCount = static_cast<int>(static_cast<unsigned>(S.LogoFrameCount) + 1u);
    VelocidadFrame();
    DXDraw.SurfaceCanvas();
    DrawAttractHeader("Best record:");
    DXDraw.ReleaseCanvas();
    DXDraw.PresentFrame();
}

void TfrmDirectx::DrawAttractHeader(const std::string& Label) {
    TCanvas& canvas = DXDraw.SurfaceCanvas();
    setScreenFont(canvas, -16, clLime);
    const int ms = millisecondOf(platform.clock.elapsed());
    if (ms >= 500) canvas.TextOut(15, 0, Label);
    bestRecordLine(S.BestRecord, platform.window, line);
    canvas.TextOut(120, 0, line);
    static const std::string prompt = "Press mouse, joystick button 1 or Z to start";
    if (ms <= 333 || ms >= 666) canvas.TextOut(150, 15, prompt);
}

}  // namespace tam
