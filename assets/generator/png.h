// PNG files of 8-bit RGBA pixels, written without compression (stored deflate blocks), so that the
// generator needs no zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tam::gen {

// Straight (not premultiplied) RGBA, row-major from the top.
struct Pixels32 {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

std::vector<std::uint8_t> pngFile(const Pixels32& pixels);

// The checksums of the chunks and of the zlib stream.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);
std::uint32_t adler32(const std::uint8_t* data, std::size_t size);

}  // namespace tam::gen
