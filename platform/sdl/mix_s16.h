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

}  // namespace tam::detail
