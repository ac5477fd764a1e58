#include "assets/generator/wav.h"

#include <cmath>
#include <stdexcept>

#include "assets/generator/bytes.h"
#include "assets/generator/rng.h"

namespace tam::gen {

namespace {

void putTag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

}  // namespace

std::vector<std::uint8_t> wavFile(const WaveFormat& f, const std::vector<double>& samples) {
    if (f.bits != 8 && f.bits != 16) throw std::logic_error("unsupported sample size");
    const int bytesPerSample = f.bits / 8;
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * bytesPerSample);
    const std::uint32_t pad = dataBytes % 2;  // chunks are word-aligned
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes + pad);
    putTag(out, "RIFF");
    put32(out, 4 + (8 + 16) + (8 + dataBytes + pad));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, static_cast<std::uint32_t>(f.channels));
    put32(out, static_cast<std::uint32_t>(f.rate));
    put32(out, static_cast<std::uint32_t>(f.rate * f.channels * bytesPerSample));
    put16(out, static_cast<std::uint32_t>(f.channels * bytesPerSample));
    put16(out, static_cast<std::uint32_t>(f.bits));
    putTag(out, "data");
    put32(out, dataBytes);
    // Eight bits leave a quiet decay a few steps tall, where plain rounding turns it into a buzz that
    // follows the tone; triangular dither of one step either way turns that error into a steady
    // hiss. Exact silence stays silent, and the seed is fixed so the bytes never change.
    Rng dither(0xD17E);
    for (double s : samples) {
        s = s < -1 ? -1 : (s > 1 ? 1 : s);
        if (f.bits == 8) {
            const double noise = s == 0 ? 0.0 : dither.uniform() - dither.uniform();
            const long v = std::lround(s * 127.0 + noise) + 128;
            out.push_back(static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)));
        } else {
            const long v = std::lround(s * 32767.0);
            put16(out, static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))));
        }
    }
    if (pad) out.push_back(0);
    return out;
}

}  // namespace tam::gen
