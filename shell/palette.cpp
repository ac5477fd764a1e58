// The palette built from the pictures, and the frame-rate readout.
#include <string>

#include "shell/datetime.h"
#include "shell/form.h"

namespace tam {

namespace {

// A palette entry whose place is settled before any picture is read. The table below fills both
// ends, 0..7 and 248..255, which leaves 8..247, 240 entries, for picture colours.
struct FixedEntry {
    int index;
    Color color;
};
constexpr FixedEntry kFixed[] = {
    {0, {0, 0, 0}},       {1, {128, 0, 0}},     {2, {0, 128, 0}},     {3, {128, 128, 0}},
    {4, {0, 0, 128}},     {5, {128, 0, 128}},   {6, {0, 128, 128}},   {7, {192, 192, 192}},
    {248, {128, 128, 128}}, {249, {255, 0, 0}}, {250, {0, 255, 0}},   {251, {255, 255, 0}},
    {252, {0, 0, 255}},   {253, {255, 0, 255}}, {254, {0, 255, 255}}, {255, {255, 255, 255}},
};

}  // namespace

void buildImagePalette(TDXImageList& list) {
    auto& table = list.ColorTable;
    bool used[256] = {};
    for (auto& entry : table) entry[0] = entry[1] = entry[2] = entry[3] = 0;
    // Bytes go in blue, green, red, zero order, the bgra layout that loadPalette takes. The used
    // flag is needed because a free entry and a black one hold the same zeros.
    const auto put = [&](int i, Color c) {
        table[i][0] = c.b;
        table[i][1] = c.g;
        table[i][2] = c.r;
        table[i][3] = 0;
        used[i] = true;
    };
    for (const FixedEntry& f : kFixed) put(f.index, f.color);
    // Must equal the length of kFixed, since put does not count.
    int inUse = 16;
    // A colour already present uses no new entry: pure red matches 249. A new one takes the lowest
    // free index, so the first goes to 8.
    const auto take = [&](Color c) {
        for (int i = 0; i < 256; ++i)
            if (used[i] && table[i][0] == c.b && table[i][1] == c.g && table[i][2] == c.r) return;
        for (int i = 0; i < 256; ++i)
            if (!used[i]) {
                put(i, c);
                ++inUse;
                return;
            }
        // No free entry: the colour is dropped.
    };
    for (const auto& item : list.Items) {
        if (!item->picturePresent()) continue;
        const BitmapInfo& pic = item->picture();
        // Places past the end of a short table count as black, which entry 0 already holds.
        if (item->StoredAsDib) {
            // The list's own form always carries a 256-entry table when it has 8 bits or fewer.
            if (pic.bitsPerPixel <= 8)
                for (std::size_t i = 0; i < 256; ++i)
                    take(i < pic.colorTable.size() ? pic.colorTable[i] : clBlack);
        } else {
            for (const Color& c : pic.colorTable) take(c);
        }
        // Earlier items have first claim on the free entries; once all 256 are taken, later
        // pictures could add nothing.
        if (inUse >= 256) break;
    }
}

void TfrmDirectx::BuildImagePalette() { buildImagePalette(IMageList); }

void TfrmDirectx::ApplyPalette() { DXDraw.ApplyPalette(); }

void TfrmDirectx::VelocidadFrame() {
    if (!optFPS.Checked()) return;
    // Unticking returns before the canvas is taken, so no path leaves it unreleased.
    if (platform.clock.elapsed() > S.FpsShownSince + kTenSeconds) {
        optFPS.SetChecked(false);
        return;
    }
    TCanvas& canvas = DXDraw.SurfaceCanvas();
    setScreenFont(canvas, -16, clYellow);
    canvas.TextOut(580, 0, "FPS: " + std::to_string(DXTimer.TickRate()));
    DXDraw.ReleaseCanvas();
}

}  // namespace tam
