// RIFF WAVE files with PCM samples.
#pragma once

#include <cstdint>
#include <vector>

namespace tam::gen {

struct WaveFormat {
    int channels = 1;
    int rate = 22050;
    int bits = 16;  // 8: unsigned, 16: signed
};

// Interleaved samples in [-1, 1], frames × channels of them; rounded to the sample size, 8-bit ones
// with dither.
std::vector<std::uint8_t> wavFile(const WaveFormat& format, const std::vector<double>& interleaved);

}  // namespace tam::gen
