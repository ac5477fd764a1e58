// Windows bitmap files: uncompressed 24, 8 and 4 bits per pixel, and 8-bit run-length encoded.
#pragma once

#include <cstdint>
#include <vector>

#include "assets/generator/raster.h"

namespace tam::gen {

struct Color8 {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Color8&, const Color8&) = default;
};

// Palette indexes, row-major from the top.
struct IndexedPixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> index;
};

std::vector<std::uint8_t> bmp24(const Pixels24& pixels);
// bitsPerPixel 8 or 4; the colour table has 2^bitsPerPixel entries.
std::vector<std::uint8_t> bmpIndexed(const IndexedPixels& pixels, const std::vector<Color8>& table,
                                     int bitsPerPixel);
// 8 bits per pixel, 256-entry table, BI_RLE8.
std::vector<std::uint8_t> bmpRle8(const IndexedPixels& pixels, const std::vector<Color8>& table);

// The BI_RLE8 stream of the rows, bottom row first; each row ends with end-of-line, the last
// one with end-of-bitmap instead.
std::vector<std::uint8_t> encodeRle8(const IndexedPixels& pixels);

}  // namespace tam::gen
