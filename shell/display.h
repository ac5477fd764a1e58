// The display: back surface, canvas, presentation and palette over the platform's backend.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "shell/platform.h"

namespace tam {

class TDXImageList;

enum class TBrushStyle { bsSolid, bsClear };

// The text canvas of the back surface. It is created on first use and kept, so its settings
// carry over from one frame to the next.
class TCanvas {
public:
    explicit TCanvas(DisplayBackend& backend) : backend_(backend) {}

    struct {
        TBrushStyle Style = TBrushStyle::bsSolid;
        tam::Color Color = {255, 255, 255};
    } Brush;
    struct {
        tam::Color Color = clBlack;
        int Height = -11;
        bool Bold = false, Italic = false;
        std::string Name = "MS Sans Serif";
    } Font;

    void TextOut(int x, int y, const std::string& text);
    TextStyle style() const;

private:
    DisplayBackend& backend_;
};

class TDXDraw {
public:
    TDXDraw(DisplayBackend& backend, TDXImageList& images) : backend_(backend), images_(images) {}

    bool Enabled = true;
    bool Initialized() const { return initialized_; }

    std::function<void()> OnInitializing, OnInitialize, OnFinalize;

    std::uint8_t BasePalette[256][4] = {};
    std::uint8_t LivePalette[256][4] = {};

    bool DisplayReady();
    void FillSurface(std::uint32_t colorValue);
    TCanvas& SurfaceCanvas();
    void ReleaseCanvas();
    void PresentFrame();
    void StartDisplay();
    void StopDisplay();
    void ApplyPalette();

    // A frame was presented since the last call (the headless host asks).
    bool takePresented() { return std::exchange(presented_, false); }
    DisplayBackend& backend() { return backend_; }

private:
    void loadPalettes();

    DisplayBackend& backend_;
    TDXImageList& images_;
    std::optional<TCanvas> canvas_;
    bool canvasInUse_ = false;
    bool initialized_ = false;
    bool changing_ = false;  // being started or stopped
    bool presented_ = false;
};

}  // namespace tam
