/*
 * Builds complete BMP files in memory from pixel arrays: 24-bit, 8-bit and 4-bit without
 * compression, and 8-bit with RLE8. The header records the size of the pixel data, so that size is
 * worked out first, from the stride or by encoding the stream, and the pixels are appended after
 * the headers. Rows are written from the bottom of the picture up, as the positive height in the
 * header announces. encodeRle8 returns the bare stream, which bmpRle8 wraps into a file.
 */
#include "assets/generator/bmp.h"

#include <stdexcept>

#include "assets/generator/bytes.h"

namespace tam::gen {

namespace {

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1;
// 72 / 0.0254 = 2834.6, rounded up.
constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch

std::vector<std::uint8_t> headers(int width, int height, int bitsPerPixel, std::uint32_t compression,
                                  const std::vector<Color8>& table, std::uint32_t imageSize) {
    const auto tableBytes = static_cast<std::uint32_t>(table.size() * 4);
    // File header, info header and colour table come before the pixels: with 256 colours, 54 +
    // 1024 = 1078 bytes.
    const std::uint32_t offset = 14 + 40 + tableBytes;
    std::vector<std::uint8_t> out;
    out.reserve(offset + imageSize);
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + imageSize);
    put32(out, 0);  // reserved
    put32(out, offset);
    // The info header starts here with its own size; the colour table follows it directly.
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));  // positive: bottom-up rows
    // The number of planes, which the format fixes at 1.
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(bitsPerPixel));
    put32(out, compression);
    put32(out, imageSize);
    put32(out, kPixelsPerMetre);
    put32(out, kPixelsPerMetre);
    put32(out, static_cast<std::uint32_t>(table.size()));
    put32(out, 0);
    // Table entries are stored blue first, with a fourth byte that is reserved.
    for (const Color8& c : table) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    return out;
}

// Rows must fill whole groups of 4 bytes. Five pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
// groups, so 16 bytes.
int stride(int width, int bitsPerPixel) {
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

}  // namespace

std::vector<std::uint8_t> bmp24(const Pixels24& p) {
    const int rowBytes = stride(p.width, 24);
    auto out = headers(p.width, p.height, 24, kBiRgb, {}, static_cast<std::uint32_t>(rowBytes * p.height));
    for (int y = p.height - 1; y >= 0; --y) {
        const std::uint8_t* row = &p.rgb[static_cast<std::size_t>(y * p.width * 3)];
        for (int x = 0; x < p.width; ++x) {
            // The source holds red, green, blue; the file wants the reverse.
            out.push_back(row[x * 3 + 2]);
            out.push_back(row[x * 3 + 1]);
            out.push_back(row[x * 3]);
        }
        // Fills up to the stride: five pixels make 15 bytes and get one zero.
        for (int pad = p.width * 3; pad < rowBytes; ++pad) out.push_back(0);
    }
    return out;
}

std::vector<std::uint8_t> bmpIndexed(const IndexedPixels& p, const std::vector<Color8>& table,
                                     int bitsPerPixel) {
    // The table must be full, 16 or 256 colours, because the header states its length and the
    // pixel offset follows from it.
    if ((bitsPerPixel != 8 && bitsPerPixel != 4) || table.size() != (1u << bitsPerPixel))
        throw std::logic_error("unsupported indexed bitmap");
    const int rowBytes = stride(p.width, bitsPerPixel);
    auto out = headers(p.width, p.height, bitsPerPixel, kBiRgb, table,
                       static_cast<std::uint32_t>(rowBytes * p.height));
    for (int y = p.height - 1; y >= 0; --y) {
        const std::uint8_t* row = &p.index[static_cast<std::size_t>(y * p.width)];
        int written = 0;
        if (bitsPerPixel == 8) {
            for (int x = 0; x < p.width; ++x) out.push_back(row[x]);
            written = p.width;
        } else {
            for (int x = 0; x < p.width; x += 2) {
                // The left pixel goes into the upper half of the byte: indices 3 and 10 become
                // 0x3A. Indices above 15 lose their upper bits, and an odd width leaves the last
                // lower half zero.
                const std::uint8_t hi = row[x] & 0x0F;
                const std::uint8_t lo = x + 1 < p.width ? (row[x + 1] & 0x0F) : 0;
                out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
            }
            written = (p.width + 1) / 2;
        }
        for (int pad = written; pad < rowBytes; ++pad) out.push_back(0);
    }
    return out;
}

// Encodes the rows one by one, so no run crosses a row end. A row 7 7 7 7 1 2 3 becomes 4 7, then
// 0 3 1 2 3 0, then the end mark.
std::vector<std::uint8_t> encodeRle8(const IndexedPixels& p) {
    std::vector<std::uint8_t> out;
    for (int y = p.height - 1; y >= 0; --y) {
        const std::uint8_t* row = &p.index[static_cast<std::size_t>(y * p.width)];
        const int w = p.width;
        // Counts equal pixels from i, up to 255 because the count is one byte: 300 equal pixels
        // become runs of 255 and 45.
        auto runAt = [&](int i) {
            int n = 1;
            while (i + n < w && n < 255 && row[i + n] == row[i]) ++n;
            return n;
        };
        int i = 0;
        while (i < w) {
            const int run = runAt(i);
            if (run >= 2) {  // encoded run
                out.push_back(static_cast<std::uint8_t>(run));
                out.push_back(row[i]);
                i += run;
                continue;
            }
            // Gather pixels up to the next run of three or more.
            int j = i;
            while (j < w && j - i < 255 && !(j + 2 < w && row[j] == row[j + 1] && row[j] == row[j + 2])) ++j;
            // At least 1, since the pixel at i differs from its neighbour here, so the outer loop
            // moves on. Pairs met on the way stay in the literal; a run of three or more ends it.
            const int literal = j - i;
            if (literal >= 3) {  // absolute run, padded to a 16-bit boundary
                out.push_back(0);
                out.push_back(static_cast<std::uint8_t>(literal));
                for (int k = 0; k < literal; ++k) out.push_back(row[i + k]);
                if (literal % 2) out.push_back(0);
            } else {  // 0 x 1 and 0 x 2 are escapes: single pixels go as runs of one
                for (int k = 0; k < literal; ++k) {
                    out.push_back(1);
                    out.push_back(row[i + k]);
                }
            }
            i = j;
        }
        out.push_back(0);
        out.push_back(y == 0 ? 1 : 0);  // end of bitmap after the top row, else end of line
    }
    return out;
}

std::vector<std::uint8_t> bmpRle8(const IndexedPixels& p, const std::vector<Color8>& table) {
    if (table.size() != 256) throw std::logic_error("RLE8 needs a 256-entry table");
    // Encoded before the headers are made, because its length is known only afterwards and goes
    // into them.
    const auto stream = encodeRle8(p);
    auto out = headers(p.width, p.height, 8, kBiRle8, table, static_cast<std::uint32_t>(stream.size()));
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

}  // namespace tam::gen
