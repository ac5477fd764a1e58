// The master limiter between the mixer's 32-bit sum and the device's 16-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tam::detail {

// No sample leaves the limiter louder than this: 1 dB below full scale.
constexpr int kLimiterCeiling = 29204;
// How far ahead the limiter looks, which is also how late everything is heard: about 3 ms at 44.1 kHz.
constexpr int kLimiterDelayFrames = 128;
// How fast the gain comes back after a peak: it closes 63 % of its distance to unity in this time.
constexpr double kLimiterReleaseSeconds = 0.100;

// A look-ahead peak limiter working on blocks of frames. Each block's peak sets the gain it needs;
// the gain at every block edge is the lowest any block in the next kLimiterDelayFrames needs, eased
// down by a moving average over the same span (so it is already there when the peak comes, and has
// sloped there with no step), and eased back up exponentially. Inside a block the gain moves in a
// straight line between its edges. Where no block needs less than unity the output is the input,
// delayed, sample for sample.
class Limiter {
public:
    // blockFrames must divide kLimiterDelayFrames.
    Limiter(int rate, int channels, int blockFrames);

    // Where the caller puts the next `frames` frames of interleaved samples, and then has them out,
    // kLimiterDelayFrames later, with process(out, frames). frames is a whole number of blocks.
    std::int32_t* input(std::size_t frames);
    void process(std::int16_t* out, std::size_t frames);
    // Both at once, from samples elsewhere.
    void process(const std::int32_t* in, std::int16_t* out, std::size_t frames);

    // The gain at the edge of the next block out; 1 when the limiter does nothing.
    float gain() const { return knot_; }
    // Nothing but silence in the delay and unity gain: what comes out next is the input as it is.
    bool idle() const;

private:
    // Takes in the block at `in` and puts out the block look-ahead blocks before it.
    void block(const std::int32_t* in, const std::int32_t* held, std::int16_t* out);
    bool passThrough(std::int16_t* out, std::size_t samples);

    int channels_, blockFrames_, ahead_;  // ahead_: the look-ahead in blocks
    std::size_t blockSamples_;
    float release_;  // per block: what is left of the distance to unity
    std::vector<std::int32_t> line_;   // the delay's frames, then the input's
    std::vector<float> frameOf_;       // each sample of a block: its frame's number in the block
    std::vector<float> need_, eased_;  // rings of ahead_ per-edge gains: the needed, the eased
    std::size_t at_ = 0;               // the oldest block in the rings
    float lastBlockNeed_ = 1, knot_ = 1;
    bool unity_ = true;  // every gain above at unity
    std::size_t quietBlocks_ = 0;  // blocks of silence in a row last taken in
};

}  // namespace tam::detail
