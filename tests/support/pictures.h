// Stored pictures of the game's sizes, all black, for tests that need image items with surfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tam::test {

// A 24-bit Windows bitmap file of the given size; pixel(x, y) gives 0xRRGGBB, black by default.
inline std::vector<std::uint8_t> bitmapFile(int w, int h,
                                            const std::function<std::uint32_t(int, int)>& pixel = {}) {
    const int row = (w * 3 + 3) & ~3;
    std::vector<std::uint8_t> b(54 + static_cast<std::size_t>(row * h), 0);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, static_cast<std::uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    b[26] = 1;
    b[28] = 24;
    if (pixel)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t c = pixel(x, y);
                // Rows run bottom-up, pixels blue, green, red.
                const std::size_t at = 54 + static_cast<std::size_t>((h - 1 - y) * row + x * 3);
                b[at] = c & 0xFF, b[at + 1] = (c >> 8) & 0xFF, b[at + 2] = (c >> 16) & 0xFF;
            }
    return b;
}

// Adds "<Name>.bmp" for the 16 pictures, at the sizes of the game's own.
inline void addGamePictures(std::map<std::string, std::vector<std::uint8_t>>& files) {
    static const struct {
        const char* name;
        int w, h;
    } kSizes[] = {
        {"Star", 128, 64},     {"Explosion1", 192, 32}, {"spread1", 10, 10}, {"barra", 116, 26},
        {"Horizontal", 640, 12}, {"Vertical", 12, 480}, {"Explosion2", 384, 64}, {"cuadro1", 61, 29},
        {"cuadro", 60, 30},    {"nocortado", 60, 30},   {"Explosion", 219, 30}, {"Solido", 60, 30},
        {"presenta", 346, 90}, {"NombreJuego", 500, 168}, {"vida", 16, 16},  {"spread", 10, 10},
    };
    for (const auto& s : kSizes) files[std::string(s.name) + ".bmp"] = bitmapFile(s.w, s.h);
}

}  // namespace tam::test
