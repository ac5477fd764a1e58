// One 256-colour table shared by every indexed picture, so that a palettized display can show them
// all through a single palette: the 16 fixed system colours in entries 0-7 and 248-255, and ramps
// for the pictures in between.
#pragma once

#include <vector>

#include "assets/generator/bmp.h"
#include "assets/generator/raster.h"

namespace tam::gen {

struct Ramp {
    int first = 0, count = 0;
    int at(double t) const;  // the entry at t in [0, 1] along the ramp
};

struct SharedPalette {
    std::vector<Color8> table;  // 256 entries, no two alike
    Ramp greys, cobalt, green, fire, starBlue, starWarm, crimson;
};

const SharedPalette& sharedPalette();

// A 16-entry table: black, then 15 entries of the shared palette spread along a ramp from lo to hi.
std::vector<Color8> sixteenFrom(const Ramp& ramp, double lo, double hi);

// Maps a canvas to the nearest entries of a table. With blackKey, weakly covered pixels take entry 0
// (black) and visible ones never do. dither adds a 4 x 4 ordered dither of that many 255ths.
// Only the entries listed in `allowed` are used for visible pixels (all of them when it is empty),
// which keeps a picture's colours on its own ramps.
IndexedPixels quantize(const Canvas& canvas, const std::vector<Color8>& table, Keying keying,
                       double visibleAlpha = 0.3, double dither = 0.0, const std::vector<int>& allowed = {});

// The entries of some ramps of the shared palette.
std::vector<int> entriesOf(std::initializer_list<Ramp> ramps);

}  // namespace tam::gen
