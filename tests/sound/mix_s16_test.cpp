// The mixer's own 16-bit mix against SDL_MixAudioFormat, which it stands in for: byte for byte.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

#include "platform/sdl/mix_s16.h"

namespace tam::test {
namespace {

// Runs detail::mixS16 and SDL_MixAudioFormat on equal copies of a destination, with the same
// source and volume, and requires equal bytes. The parameterized test varies length and alignment
// over random samples; the last test takes all 65536 sample values at each volume from 0 to
// SDL_MIX_MAXVOLUME. The samples are copied into byte buffers in host order while SDL is told
// AUDIO_S16LSB, so the comparison needs a little-endian host.
static_assert(SDL_BYTEORDER == SDL_LIL_ENDIAN, "the mixer's own mix stands in for SDL's on little-endian hosts");

constexpr int kVolumes[] = {0, 1, 2, 63, 64, 127, 128};
// SDL divides sample times volume by 128 and truncates toward zero: -1 at volume 64 gives 0, where
// an arithmetic shift would give -1.
constexpr std::int16_t kEdges[] = {-32768, -32767, -1, 0, 1, 32766, 32767};

// Random samples, one in four an edge value, so that sums clip both ways and products of -1 and 1
// show how the division rounds.
std::vector<std::uint8_t> randomSamples(std::size_t bytes, std::mt19937& random) {
    std::vector<std::uint8_t> out(bytes);
    // Of the 28 picks, 0 to 27, the first seven index kEdges: 7 / 28 is the one in four.
    std::uniform_int_distribution<int> sample(-32768, 32767), pick(0, 27);
    for (std::size_t at = 0; at + 1 < bytes; at += 2) {
        const int p = pick(random);
        const auto s = static_cast<std::int16_t>(p < 7 ? kEdges[p] : sample(random));
        std::memcpy(out.data() + at, &s, 2);
    }
    // The loop writes whole samples, so an odd size leaves one byte over: of 5 bytes it fills 0 to
    // 3.
    if (bytes % 2) out.back() = static_cast<std::uint8_t>(random());
    return out;
}

struct Span {
    std::size_t bytes;
    std::size_t srcOffset, dstOffset;  // from 16-byte-aligned storage
};

std::ostream& operator<<(std::ostream& out, const Span& s) {
    return out << s.bytes << " bytes, source at +" << s.srcOffset << ", destination at +" << s.dstOffset;
}

class MixS16 : public ::testing::TestWithParam<Span> {};

// Every volume over the span; the whole destination buffer is compared, so a write past the span
// fails too.
TEST_P(MixS16, GivesSdlsBytesAtEveryVolume) {
    const Span span = GetParam();
    constexpr std::size_t kGuard = 64;
    // Seeded from the span, so a failing case repeats with the same samples.
    std::mt19937 random(static_cast<unsigned>(span.bytes * 131 + span.srcOffset * 7 + span.dstOffset));
    for (const int volume : kVolumes) {
        SCOPED_TRACE(::testing::Message() << "volume " << volume);
        alignas(16) std::uint8_t src[2 * 2048 + 2 * kGuard], ours[2 * 2048 + 2 * kGuard],
            sdls[2 * 2048 + 2 * kGuard];
        const std::size_t room = sizeof src;
        // Keeps at least kGuard bytes beyond the span in a buffer of 4224: the tightest case, 4094
        // bytes at +14, needs 4172.
        ASSERT_LE(span.bytes + std::max(span.srcOffset, span.dstOffset) + kGuard, room);
        const std::vector<std::uint8_t> from = randomSamples(room, random);
        const std::vector<std::uint8_t> to = randomSamples(room, random);
        std::memcpy(src, from.data(), room);
        std::memcpy(ours, to.data(), room);
        std::memcpy(sdls, to.data(), room);
        detail::mixS16(ours + span.dstOffset, src + span.srcOffset, span.bytes, volume);
        SDL_MixAudioFormat(sdls + span.dstOffset, src + span.srcOffset, AUDIO_S16LSB,
                           static_cast<Uint32>(span.bytes), volume);
        ASSERT_EQ(std::memcmp(src, from.data(), room), 0) << "the source was written";
        for (std::size_t i = 0; i < room; ++i) ASSERT_EQ(ours[i], sdls[i]) << "byte " << i;
        // Two mixes that both did nothing would also agree. Volume 0 and short spans are exempt,
        // as there the destination may rightly stay unchanged.
        if (volume > 0 && span.bytes >= 16) {
            EXPECT_NE(std::memcmp(ours, to.data(), room), 0) << "nothing was mixed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spans, MixS16,
    ::testing::Values(Span{0, 0, 0}, Span{2, 0, 0}, Span{14, 0, 0}, Span{16, 0, 0}, Span{18, 0, 0},
                      Span{2 * 2048, 0, 0},  // one device buffer, stereo
                      Span{19, 0, 0},        // an odd last byte, which SDL leaves alone
                      Span{18, 1, 0}, Span{18, 0, 3}, Span{2 * 2048, 1, 5}, Span{2 * 2048, 2, 6},
                      Span{14, 6, 10}, Span{2 * 2048 - 2, 14, 2}));

// Every source sample at every volume, onto edge and middle destination values.
TEST(MixS16All, EverySampleAtEveryVolumeOntoEachDestinationGivesSdlsBytes) {
    std::vector<std::uint8_t> src(2 * 65536);
    // The counter is an int, since a 16-bit one could not pass 32767 to end the loop.
    for (int s = -32768; s <= 32767; ++s) {
        const auto v = static_cast<std::int16_t>(s);
        std::memcpy(src.data() + 2 * (s + 32768), &v, 2);
    }
    for (const std::int16_t under : {std::int16_t{-32768}, std::int16_t{-12345}, std::int16_t{-1},
                                     std::int16_t{0}, std::int16_t{1}, std::int16_t{20000},
                                     std::int16_t{32767}}) {
        std::vector<std::uint8_t> base(src.size());
        for (std::size_t at = 0; at < base.size(); at += 2) std::memcpy(base.data() + at, &under, 2);
        for (int volume = 0; volume <= SDL_MIX_MAXVOLUME; ++volume) {
            // Mixing adds in place, so each volume starts from fresh copies.
            std::vector<std::uint8_t> ours = base, sdls = base;
            detail::mixS16(ours.data(), src.data(), src.size(), volume);
            SDL_MixAudioFormat(sdls.data(), src.data(), AUDIO_S16LSB, static_cast<Uint32>(src.size()), volume);
            const auto [at, _] = std::mismatch(ours.begin(), ours.end(), sdls.begin());
            // Turns the byte offset back into the sample: byte 65537 gives 65537 / 2 - 32768 = 0.
            ASSERT_EQ(at, ours.end()) << "sample " << (at - ours.begin()) / 2 - 32768 << " onto " << under
                                      << " at volume " << volume;
        }
    }
}

// The 32-bit sum's term: onto silence, every sample at every volume gives what SDL's mix gives
// (which cannot clip there); onto any sum it adds that same term, unclipped; on the finer scale of
// the player's volumes, the product truncated toward zero or rounded to the nearest (halves up). Misaligned spans and their tails too.
TEST(AddS16, AddsSdlsTermUnclippedAndTheFinerScaleTruncated) {
    std::vector<std::uint8_t> src(2 * 65536 + 1);
    for (int s = -32768; s <= 32767; ++s) {
        const auto v = static_cast<std::int16_t>(s);
        std::memcpy(src.data() + 1 + 2 * (s + 32768), &v, 2);
    }
    const std::uint8_t* from = src.data() + 1;
    const std::size_t bytes = 2 * 65536 - 6;  // a tail past the vectors
    const std::size_t n = bytes / 2;
    std::mt19937 random(5);
    std::uniform_int_distribution<std::int32_t> base(-2000000, 2000000);
    struct Scale {
        int gain, shift;
        bool nearest;
    };
    std::vector<Scale> scales;
    for (int volume = 1; volume <= SDL_MIX_MAXVOLUME; volume += 9) scales.push_back({volume, 7, false});
    scales.push_back({SDL_MIX_MAXVOLUME, 7, false});
    for (int gain : {1, 3, 255, 4096, 20000, 32767}) {
        scales.push_back({gain, 15, false});
        scales.push_back({gain, 15, true});
    }
    for (const Scale scale : scales) {
        SCOPED_TRACE(::testing::Message() << "gain " << scale.gain << " / 2^" << scale.shift
                                          << (scale.nearest ? ", to the nearest" : ", toward zero"));
        std::vector<std::int32_t> onSilence(n + 1, 0), onSums(n + 1);
        for (auto& v : onSums) v = base(random);
        const std::vector<std::int32_t> sums = onSums;
        detail::addS16(onSilence.data() + 1, from, bytes, scale.gain, scale.shift, scale.nearest);
        detail::addS16(onSums.data() + 1, from, bytes, scale.gain, scale.shift, scale.nearest);
        ASSERT_EQ(onSilence[0], 0) << "written before the span";
        ASSERT_EQ(onSums[0], sums[0]) << "written before the span";
        std::vector<std::uint8_t> sdls(bytes, 0);
        if (scale.shift == 7)
            SDL_MixAudioFormat(sdls.data(), from, AUDIO_S16LSB, static_cast<Uint32>(bytes), scale.gain);
        for (std::size_t i = 0; i < n; ++i) {
            std::int16_t s;
            std::memcpy(&s, from + 2 * i, 2);
            const double exact = double(s) * scale.gain / (1 << scale.shift);
            const auto term = static_cast<std::int32_t>(scale.nearest ? std::floor(exact + 0.5) : std::trunc(exact));
            ASSERT_EQ(onSilence[i + 1], term) << "sample " << s;
            ASSERT_EQ(onSums[i + 1], sums[i + 1] + term) << "sample " << s;
            if (scale.shift == 7) {
                std::int16_t sdl;
                std::memcpy(&sdl, sdls.data() + 2 * i, 2);
                ASSERT_EQ(onSilence[i + 1], sdl) << "sample " << s;
            }
        }
    }
}

}  // namespace
}  // namespace tam::test
