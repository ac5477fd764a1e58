// The pixel kernels against their plain forms, byte for byte: the SSE2 blend against the blend a
// channel at a time, the short copies and fills against memcpy and std::fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <QImage>

#include "platform/raster/pixels.h"

namespace tam::raster {
namespace {

constexpr int kGuard = 8;  // pixels on each side that no kernel may touch
constexpr std::uint32_t kCoverEdges[] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x808080, 0x01FE7F};

std::vector<std::uint32_t> randomPixels(std::size_t n, std::mt19937& random) {
    std::vector<std::uint32_t> out(n);
    for (auto& p : out) p = static_cast<std::uint32_t>(random());
    return out;
}

// Coverage as a text's is (alpha byte 0), one in three an edge value.
std::vector<std::uint32_t> randomCoverage(std::size_t n, std::mt19937& random) {
    std::vector<std::uint32_t> out(n);
    for (auto& c : out) {
        const auto pick = random() % 21;
        c = pick < 7 ? kCoverEdges[pick] : static_cast<std::uint32_t>(random()) & 0xFFFFFF;
    }
    return out;
}

// Every length up to a few SSE2 blocks past the tail, at every start within one; the whole buffer is
// compared, so a write past the span fails too.
TEST(BlendPixels, GivesThePlainBlendsBytesAtEveryLengthAndStart) {
    std::mt19937 random(23);
    for (const std::uint32_t colour : {0x000000u, 0xFFFFFFu, 0x00FF00u, 0x123456u, 0xFEDCBAu}) {
        for (int n = 0; n <= 21; ++n) {
            for (int start = 0; start < 4; ++start) {
                SCOPED_TRACE(testing::Message() << "colour " << std::hex << colour << std::dec << ", " << n
                                                << " pixels from +" << start);
                const std::size_t size = static_cast<std::size_t>(n + start + 2 * kGuard);
                const auto background = randomPixels(size, random);
                const auto coverage = randomCoverage(size, random);
                auto fast = background, plain = background;
                blendPixels(fast.data() + kGuard + start, coverage.data() + kGuard + start, colour, n);
                blendPixelsPlain(plain.data() + kGuard + start, coverage.data() + kGuard + start, colour, n);
                EXPECT_EQ(fast, plain);
            }
        }
    }
}

// The plain blend itself, at its edges: no coverage leaves the pixel, full coverage is the colour,
// and the alpha byte stays as it was.
TEST(BlendPixels, NoCoverageLeavesThePixelAndFullCoverageIsTheColour) {
    std::uint32_t pixels[3] = {0xAA123456, 0x55123456, 0x00FFFFFF};
    const std::uint32_t coverage[3] = {0x000000, 0xFFFFFF, 0x00FF00};
    blendPixelsPlain(pixels, coverage, 0x00ABCDEF, 3);
    EXPECT_EQ(pixels[0], 0xAA123456u);
    EXPECT_EQ(pixels[1], 0x55ABCDEFu);
    EXPECT_EQ(pixels[2], 0x00FFCDFFu);
}

TEST(CopyPixels, GivesMemcpysBytesAtEveryShortLength) {
    std::mt19937 random(5);
    for (int n = 0; n <= 24; ++n) {
        SCOPED_TRACE(n);
        const auto source = randomPixels(static_cast<std::size_t>(n + 2 * kGuard), random);
        const auto before = randomPixels(source.size(), random);
        auto fast = before, plain = before;
        copyPixels(fast.data() + kGuard, source.data() + kGuard, n);
        std::memcpy(plain.data() + kGuard, source.data() + kGuard, static_cast<std::size_t>(n) * 4);
        EXPECT_EQ(fast, plain);
    }
}

TEST(FillPixels, GivesStdFillsPixelsAtEveryShortLength) {
    std::mt19937 random(7);
    for (int n = 0; n <= 24; ++n) {
        SCOPED_TRACE(n);
        const auto before = randomPixels(static_cast<std::size_t>(n + 2 * kGuard), random);
        auto fast = before, plain = before;
        fillPixels(fast.data() + kGuard, n, 0xFF102030);
        std::fill_n(plain.data() + kGuard, n, 0xFF102030);
        EXPECT_EQ(fast, plain);
    }
}

// A part blown up by its rows of blocks (stores of a block at a time for 2, 3 and 4) is what the
// whole-frame blow-up has there, at every width from one pixel, and nothing beside it is touched.
TEST(ScaleRectInto, GivesTheWholeBlowUpInThePartAndTouchesNothingElse) {
    std::mt19937 random(11);
    QImage from(64, 16, QImage::Format_RGB32);
    for (int y = 0; y < from.height(); ++y)
        for (int x = 0; x < from.width(); ++x) from.setPixel(x, y, 0xFF000000u | static_cast<std::uint32_t>(random()));
    for (int factor = 1; factor <= 5; ++factor) {
        QImage whole(from.width() * factor, from.height() * factor, QImage::Format_RGB32);
        scaleInto(from, whole, factor);
        for (int width = 1; width <= 20; ++width) {
            const QRect part(3 + width % 5, 2 + width % 3, width, 1 + width % 4);
            const QPoint at(kGuard, kGuard);
            QImage to(whole.width() + 2 * kGuard, whole.height() + 2 * kGuard, QImage::Format_RGB32);
            to.fill(0xFF5A5A5Au);
            scaleRectInto(from, part, factor, to, at);
            const QRect scaled(at + part.topLeft() * factor, part.size() * factor);
            for (int y = 0; y < to.height(); ++y)
                for (int x = 0; x < to.width(); ++x) {
                    const QPoint p(x, y);
                    const QRgb want = scaled.contains(p) ? whole.pixel(p - at) : 0xFF5A5A5Au;
                    ASSERT_EQ(to.pixel(p), want) << "factor " << factor << ", width " << width << " at " << x << "," << y;
                }
        }
    }
}

}  // namespace
}  // namespace tam::raster
