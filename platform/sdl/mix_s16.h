// The audio callback's mix of one channel into the device's buffer, for 16-bit signed samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tam::detail {

// Adds `bytes` of little-endian 16-bit samples from `src`, scaled by `volume` (0..128), to `dst`,
// clipping each sum to 16 bits: sample for sample what SDL_MixAudioFormat does with AUDIO_S16LSB,
// an odd last byte left alone as it leaves it. Either pointer may be misaligned; the two ranges must
// not overlap unless they are the same.
void mixS16(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes, int volume);

// Adds `bytes` / 2 16-bit samples in the host's order from `src` (which may be misaligned) to the 32-bit
// sums in `dst`, each times gain / 2^shift and truncated toward zero: with shift 7 and a gain of
// 0..128 the very term SDL_MixAudioFormat adds, without its clip. `nearest` rounds to the nearest
// instead (halves up), which a fine scale wants: truncation takes a steady half step off a quiet
// voice. gain is at most 32767, shift 1..16.
void addS16(std::int32_t* dst, const std::uint8_t* src, std::size_t bytes, int gain, int shift, bool nearest = false);

}  // namespace tam::detail
