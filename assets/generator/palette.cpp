/*
 * Builds the shared colour table once and maps drawn canvases onto its entries. build places the
 * fixed colours at both ends and fills the middle with ramps, each a run of neighbouring indexes
 * that a Ramp describes. Callers turn ramps into index lists with entriesOf, or into a small table
 * with sixteenFrom, and pass these to quantize, which picks the closest permitted entry for each
 * pixel.
 */
#include "assets/generator/palette.h"

#include <cmath>

namespace tam::gen {

namespace {

Ramp addRamp(std::vector<Color8>& table, int& next, int count, const std::vector<Rgb>& stops) {
    Ramp r{next, count};
    for (int i = 0; i < count; ++i) {
        // Dividing by count - 1 puts the first and last stops exactly on the end entries; a single
        // entry takes the first stop instead of dividing by zero.
        const Rgb c = ramp(stops, count == 1 ? 0.0 : static_cast<double>(i) / (count - 1));
        Color8 e{toByte(c.r), toByte(c.g), toByte(c.b)};
        // Keep every entry distinct so that no two indexes mean the same colour.
        auto taken = [&](const Color8& k) {
            for (const Color8& t : table)
                if (t == k) return true;
            return false;
        };
        while (taken(e)) e.b = static_cast<std::uint8_t>(e.b == 255 ? 254 : e.b + 1);
        // Stored at once, so that the following entries are compared with this one too.
        table[static_cast<std::size_t>(next++)] = e;
    }
    return r;
}

SharedPalette build() {
    SharedPalette p;
    p.table.assign(256, Color8{0, 0, 0});
    const Color8 fixed[16] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                              {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                              {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                              {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (int i = 0; i < 8; ++i) p.table[static_cast<std::size_t>(i)] = fixed[i];
    for (int i = 0; i < 8; ++i) p.table[static_cast<std::size_t>(248 + i)] = fixed[8 + i];
    // Free entries must not collide with the fixed ones either: mark 8..247 as unused meanwhile.
    for (int i = 8; i < 248; ++i) p.table[static_cast<std::size_t>(i)] = Color8{1, 2, 3};
    // The ramp sizes must add up to the 240 free entries: 48 + 40 + 32 + 56 + 32 + 16 + 16.
    int next = 8;
    p.greys = addRamp(
        p.table, next, 48,
        {rgb8(16, 17, 20), rgb8(60, 62, 68), rgb8(120, 122, 130), rgb8(190, 192, 200), rgb8(250, 250, 252)});
    p.cobalt = addRamp(
        p.table, next, 40,
        {rgb8(8, 12, 40), rgb8(20, 40, 120), rgb8(40, 90, 210), rgb8(120, 170, 255), rgb8(220, 235, 255)});
    p.green = addRamp(
        p.table, next, 32,
        {rgb8(6, 28, 10), rgb8(20, 90, 30), rgb8(60, 170, 60), rgb8(150, 230, 130), rgb8(230, 255, 220)});
    p.fire = addRamp(p.table, next, 56,
                     {rgb8(40, 6, 2), rgb8(120, 18, 4), rgb8(210, 60, 8), rgb8(255, 130, 20),
                      rgb8(255, 200, 70), rgb8(255, 245, 200)});
    p.starBlue = addRamp(
        p.table, next, 32,
        {rgb8(12, 16, 34), rgb8(50, 70, 140), rgb8(120, 150, 230), rgb8(200, 215, 255), rgb8(245, 248, 255)});
    p.starWarm = addRamp(p.table, next, 16,
                         {rgb8(36, 26, 8), rgb8(140, 100, 40), rgb8(230, 190, 110), rgb8(255, 240, 200)});
    p.crimson = addRamp(
        p.table, next, 16,
        {rgb8(40, 4, 10), rgb8(120, 10, 24), rgb8(210, 30, 50), rgb8(255, 110, 130), rgb8(255, 220, 228)});
    return p;  // next is 248 here
}

// Weighted squared distance: an error of 10 costs 400 in green, 300 in blue and 200 in red. Only
// the order matters, so no root is taken. Ties go to the earlier candidate, and the list must not
// be empty.
int nearest(const std::vector<Color8>& table, const std::vector<int>& candidates, double r, double g,
            double b) {
    int best = candidates.front();
    double bestD = 1e300;
    for (int i : candidates) {
        const Color8& c = table[static_cast<std::size_t>(i)];
        const double dr = c.r - r, dg = c.g - g, db = c.b - b;
        const double d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
        if (d < bestD) bestD = d, best = i;
    }
    return best;
}

}  // namespace

// With first 8 and count 48, t = 0.5 gives 23.5, which rounds to 24, so entry 32.
int Ramp::at(double t) const {
    return first + static_cast<int>(std::lround(clamp01(t) * (count - 1)));
}

const SharedPalette& sharedPalette() {
    static const SharedPalette palette = build();
    return palette;
}

std::vector<Color8> sixteenFrom(const Ramp& ramp, double lo, double hi) {
    const auto& table = sharedPalette().table;
    // Black comes first because quantize writes index 0 for keyed pixels. The 15 picks include
    // both lo and hi; over a whole 16-entry ramp they skip one entry, the one at offset 7.
    std::vector<Color8> out{Color8{0, 0, 0}};
    for (int i = 0; i < 15; ++i)
        out.push_back(table[static_cast<std::size_t>(ramp.at(lo + (hi - lo) * i / 14.0))]);
    return out;
}

std::vector<int> entriesOf(std::initializer_list<Ramp> ramps) {
    std::vector<int> out;
    for (const Ramp& r : ramps)
        for (int i = 0; i < r.count; ++i) out.push_back(r.first + i);
    return out;
}

IndexedPixels quantize(const Canvas& canvas, const std::vector<Color8>& table, Keying keying,
                       double visibleAlpha, double dither, const std::vector<int>& allowed) {
    // A list from the caller is used as it stands. Entry 0 is left out only of the default list
    // below, so with blackKey the caller's list must not contain it.
    std::vector<int> candidates = allowed;
    if (candidates.empty())
        for (int i = keying == Keying::blackKey ? 1 : 0; i < static_cast<int>(table.size()); ++i)
            candidates.push_back(i);
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    IndexedPixels out;
    out.width = canvas.width();
    out.height = canvas.height();
    out.index.resize(static_cast<std::size_t>(out.width * out.height));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            std::uint8_t& o = out.index[static_cast<std::size_t>(y * out.width + x)];
            if (keying == Keying::blackKey && canvas.alpha(x, y) < visibleAlpha) {
                o = 0;
                continue;
            }
            const Rgb& c = canvas.color(x, y);
            // The offset is centred on zero: a dither of 4 shifts values by -1.875 to +1.875. All
            // three channels get the same shift, so it varies brightness rather than tint.
            const double d = dither * ((bayer[y % 4][x % 4] + 0.5) / 16.0 - 0.5);
            o = static_cast<std::uint8_t>(nearest(table, candidates, clamp01(c.r) * 255 + d,
                                                  clamp01(c.g) * 255 + d, clamp01(c.b) * 255 + d));
        }
    return out;
}

}  // namespace tam::gen
