/*
 * Takes the display backend through its life: StartDisplay creates it and the pictures' surfaces,
 * frames fill, write and present, and StopDisplay takes it all down. initialized_ guards the
 * drawing calls, and changing_ makes DisplayReady refuse frames during a start or stop. Text is
 * opened by SurfaceCanvas when first asked for and must be closed by ReleaseCanvas, which
 * PresentFrame and StopDisplay call themselves.
 */
#include "shell/display.h"

#include <utility>

#include "shell/errors.h"
#include "shell/images.h"

namespace tam {

TextStyle TCanvas::style() const {
    TextStyle s;
    s.brushClear = Brush.Style == TBrushStyle::bsClear;
    s.brushColor = Brush.Color;
    s.color = Font.Color;
    s.height = Font.Height;
    s.bold = Font.Bold;
    s.italic = Font.Italic;
    s.name = Font.Name;
    return s;
}

void TCanvas::TextOut(int x, int y, const std::string& text) { backend_.textOut(style(), x, y, text); }

bool TDXDraw::DisplayReady() {
    if (!initialized_ || changing_) return false;
    if (backend_.surfacesUsable()) return true;
    // Lost surfaces are restored, with their palettes, and the test is made again.
    if (!backend_.restore()) return false;
    loadPalettes();
    return backend_.surfacesUsable();
}

void TDXDraw::FillSurface(std::uint32_t colorValue) {
    if (initialized_) backend_.fill(colorValue);
}

TCanvas& TDXDraw::SurfaceCanvas() {
    if (!canvas_) canvas_.emplace(backend_);
    // beginText runs once until the next ReleaseCanvas; further calls just hand back the same
    // canvas.
    if (!canvasInUse_ && initialized_) {
        backend_.beginText();
        canvasInUse_ = true;
    }
    return *canvas_;
}

void TDXDraw::ReleaseCanvas() {
    if (canvasInUse_) {
        backend_.endText();
        canvasInUse_ = false;
    }
}

void TDXDraw::PresentFrame() {
    if (!initialized_ || !backend_.surfacesUsable()) return;
    ReleaseCanvas();
    backend_.present();
    presented_ = true;
}

void TDXDraw::StartDisplay() {
    if (initialized_) StopDisplay();
    changing_ = true;
    try {
        if (OnInitializing) OnInitializing();
        std::string error;
        if (!backend_.create(error)) throw GameError(error.empty() ? "The display cannot be started" : error);
        images_.makeSurfaces(backend_);
        initialized_ = true;
        // Both flags are settled before OnInitialize, so its handler finds a running display. An
        // error thrown there leaves the display started, unlike one thrown inside the try.
        changing_ = false;
    } catch (...) {
        changing_ = false;
        throw;
    }
    if (OnInitialize) OnInitialize();
    loadPalettes();
}

void TDXDraw::StopDisplay() {
    if (!initialized_) return;
    changing_ = true;
    // The handler runs while everything still exists; then text ends and the picture surfaces go
    // before the backend that made them.
    if (OnFinalize) OnFinalize();
    ReleaseCanvas();
    images_.releaseSurfaces();
    backend_.destroy();
    initialized_ = false;
    changing_ = false;
}

void TDXDraw::loadPalettes() {
    if (!backend_.palettized()) return;
    backend_.loadPalette(BasePalette);
    backend_.loadPalette(LivePalette);
}

void TDXDraw::ApplyPalette() {
    if (!initialized_) return;
    // The wait precedes the palette test, so a display without palettes waits too.
    backend_.waitVerticalBlank();
    if (backend_.palettized()) backend_.loadPalette(LivePalette);
}

}  // namespace tam
