// The embedded pictures and recordings: their stored forms, what the game relies on in them, and
// that the generator makes the same bytes every time.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "assets/resources.h"
#include "shell/form.h"
#include "shell/images.h"

namespace tam {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t le32(ByteView b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t le16(ByteView b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

const QtResources& resources() {
    static const QtResources r;
    return r;
}

ByteView file(const std::string& name) {
    const ByteView bytes = resources().find(name);
    if (bytes.empty()) throw std::runtime_error("missing resource " + name);
    return bytes;
}

QImage decode(const std::string& name) {
    const ByteView b = file(name);
    QImage image;
    image.loadFromData(b.data(), static_cast<int>(b.size()), "BMP");
    return image;
}

bool isBlack(QRgb c) {
    return (c & 0xFFFFFF) == 0;
}

// ---------------------------------------------------------------------------------------------

struct PictureRow {
    const char* name;
    int width, height, bitsPerPixel;
    int compression;  // 0 BI_RGB, 1 BI_RLE8
    int colors;       // colour-table entries
    int patternWidth, patternHeight, patternCount;
};

constexpr PictureRow kPictures[] = {
    {"Star", 128, 64, 8, 1, 256, 16, 16, 32},       {"Explosion1", 192, 32, 8, 1, 256, 48, 32, 4},
    {"spread1", 10, 10, 24, 0, 0, 10, 10, 1},       {"barra", 116, 26, 24, 0, 0, 116, 26, 1},
    {"Horizontal", 640, 12, 8, 0, 256, 640, 12, 1}, {"Vertical", 12, 480, 8, 0, 256, 12, 480, 1},
    {"Explosion2", 384, 64, 24, 0, 0, 96, 64, 4},   {"cuadro1", 61, 29, 8, 0, 256, 61, 29, 1},
    {"cuadro", 60, 30, 24, 0, 0, 60, 30, 1},        {"nocortado", 60, 30, 8, 0, 256, 60, 30, 1},
    {"Explosion", 219, 30, 24, 0, 0, 60, 30, 3},    {"Solido", 60, 30, 8, 0, 256, 60, 30, 1},
    {"presenta", 346, 90, 24, 0, 0, 346, 90, 1},    {"NombreJuego", 500, 168, 24, 0, 0, 500, 168, 1},
    {"vida", 16, 16, 4, 0, 16, 16, 16, 1},          {"spread", 10, 10, 4, 0, 16, 10, 10, 1},
};

void PrintTo(const PictureRow& row, std::ostream* os) {
    *os << row.name;
}

// The items the image list draws with black left out.
std::vector<PictureRow> blackKeyed() {
    TDXImageList list;
    loadGameImages(list, resources());
    std::vector<PictureRow> rows;
    for (const PictureRow& row : kPictures) {
        const TPictureCollectionItem& item = list.Find(row.name);
        if (item.Transparent && item.TransparentColor == 0) rows.push_back(row);
    }
    return rows;
}

class PictureTable : public ::testing::TestWithParam<PictureRow> {};

TEST_P(PictureTable, HeadersMatchTheTable) {
    const PictureRow& row = GetParam();
    const ByteView b = file(std::string(row.name) + ".bmp");
    BitmapInfo info;
    ASSERT_TRUE(readBitmapInfo(b, info));
    EXPECT_EQ(info.width, row.width);
    EXPECT_EQ(info.height, row.height);
    EXPECT_EQ(info.bitsPerPixel, row.bitsPerPixel);
    EXPECT_EQ(info.compression, row.compression);
    EXPECT_EQ(static_cast<int>(info.colorTable.size()), row.colors);

    // The file's own bookkeeping: BITMAPINFOHEADER, bottom-up rows, sizes that add up.
    EXPECT_EQ(le32(b, 2), b.size());
    EXPECT_EQ(le32(b, 14), 40u);
    EXPECT_GT(static_cast<std::int32_t>(le32(b, 22)), 0) << "rows are stored bottom-up";
    const std::uint32_t offset = le32(b, 10);
    EXPECT_EQ(offset, 14u + 40u + 4u * static_cast<std::uint32_t>(row.colors));
    EXPECT_EQ(le32(b, 34), b.size() - offset) << "biSizeImage";
    if (row.compression == 0) {
        const std::size_t stride = ((row.width * row.bitsPerPixel + 31) / 32) * 4;
        EXPECT_EQ(b.size(), offset + stride * row.height);
    }
}

TEST_P(PictureTable, ImageListCutsThePatternsOfTheTable) {
    const PictureRow& row = GetParam();
    TDXImageList list;
    loadGameImages(list, resources());
    // Looked up in capitals: the list ignores letter case.
    std::string shouted = row.name;
    std::transform(shouted.begin(), shouted.end(), shouted.begin(), ::toupper);
    const TPictureCollectionItem& item = list.Find(shouted);
    ASSERT_TRUE(item.picturePresent());
    EXPECT_EQ(item.Name, row.name);
    EXPECT_EQ(item.patternWidth(), row.patternWidth);
    EXPECT_EQ(item.patternHeight(), row.patternHeight);
    EXPECT_EQ(item.PatternCount(), row.patternCount);
    EXPECT_EQ(item.StoredAsDib, row.compression == 1);
}

TEST_P(PictureTable, DecodesWithAStandardReader) {
    const PictureRow& row = GetParam();
    const QImage image = decode(std::string(row.name) + ".bmp");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), row.width);
    EXPECT_EQ(image.height(), row.height);
}

// Pictures drawn with black left out: a fair share must be visible, and where the shape does not
// reach, pure black.
INSTANTIATE_TEST_SUITE_P(Assets, PictureTable, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

class BlackKeyedPicture : public ::testing::TestWithParam<PictureRow> {};

TEST_P(BlackKeyedPicture, SeeThroughPartsArePureBlack) {
    const PictureRow& row = GetParam();
    const QImage image = decode(std::string(row.name) + ".bmp").convertToFormat(QImage::Format_RGB32);
    int visible = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) visible += !isBlack(image.pixel(x, y));
    EXPECT_GT(visible, 0);
    if (row.patternCount == 1) {
        // Whole-picture items are shapes on black: the corners are see-through, the middle is not.
        EXPECT_TRUE(isBlack(image.pixel(0, 0)));
        EXPECT_TRUE(isBlack(image.pixel(image.width() - 1, image.height() - 1)));
        EXPECT_FALSE(isBlack(image.pixel(image.width() / 2, image.height() / 2)));
    }
}

INSTANTIATE_TEST_SUITE_P(Assets, BlackKeyedPicture, ::testing::ValuesIn(blackKeyed()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Pictures, BlackKeyedItemsAreTheTablesClBlackOnes) {
    std::vector<std::string> names;
    for (const PictureRow& row : blackKeyed()) names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Star", "Explosion1", "barra", "Explosion2", "cuadro1",
                                               "cuadro", "nocortado", "Explosion", "Solido", "NombreJuego",
                                               "vida", "spread"}));
}

TEST(Pictures, ResourceFolderHoldsExactlyTheGamesFiles) {
    std::set<std::string> expected;
    for (const PictureRow& row : kPictures) expected.insert(std::string(row.name) + ".bmp");
    for (const char* w : {"Beep", "Explosion2", "solido", "crash", "Explosion", "NuevaVida", "Tema1", "Tema2",
                          "Tema3", "Tema4"})
        expected.insert(std::string(w) + ".wav");
    std::set<std::string> embedded;
    for (const QString& name : QDir(":/assets").entryList(QDir::Files)) embedded.insert(name.toStdString());
    EXPECT_EQ(embedded, expected);
    EXPECT_EQ(expected.size(), 26u);
}

TEST(Pictures, ResourcesAreLoadedOnceAndUnknownNamesGiveNothing) {
    QtResources own;
    const ByteView first = own.find("Star.bmp");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(own.find("Star.bmp").data(), first.data());
    EXPECT_EQ(own.find("Star.bmp").size(), first.size());
    EXPECT_TRUE(own.find("star.bmp").empty()) << "file names keep their case";
    EXPECT_TRUE(own.find("Nothing.bmp").empty());
    EXPECT_TRUE(own.find("").empty());
}

// The program's own read-only mapping that holds [at, at + size), or "" when none does (a copy on
// the heap, or writable memory).
std::string readOnlyMappingOf(const std::uint8_t* at, std::size_t size) {
    std::ifstream maps("/proc/self/maps");
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    for (std::string line; std::getline(maps, line);) {
        unsigned long long start = 0, end = 0;
        char perms[5] = {};
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %4s %*s %*s %*s %n", &start, &end, perms, &pathAt) < 3) continue;
        if (address < start || address + size > end) continue;
        return perms[1] == 'w' ? "" : line.substr(static_cast<std::size_t>(pathAt));
    }
    return "";
}

// Every asset is read where the program holds it, uncompressed: no copy is made on the heap, and
// every lookup, of any QtResources, sees the same bytes.
TEST(Pictures, EveryAssetIsSeenInThePlaceTheProgramHoldsIt) {
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const QtResources other;
    int files = 0;
    for (const QString& name : QDir(":/assets").entryList(QDir::Files)) {
        const std::string n = name.toStdString();
        SCOPED_TRACE(n);
        const ByteView bytes = file(n);
        EXPECT_EQ(readOnlyMappingOf(bytes.data(), bytes.size()), program) << "a copy, not the program's own bytes";
        EXPECT_EQ(other.find(n).data(), bytes.data());
        EXPECT_EQ(other.find(n).size(), bytes.size());
        ++files;
    }
    EXPECT_EQ(files, 26);
}

// Whether the page holding the address is in the process's memory (bit 63 of /proc/self/pagemap).
bool pageHeld(const void* address) {
    const int map = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::uint64_t entry = 0;
    const auto at = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(address) / page * sizeof entry);
    const bool read = map >= 0 && pread(map, &entry, sizeof entry, at) == sizeof entry;
    if (map >= 0) close(map);
    return read && (entry >> 63) != 0;
}

// A released asset leaves the process's memory and reads the same bytes after; bytes it did not
// hand out in place (a copy of its own, anyone else's) are left as they are.
TEST(Pictures, ReleasedAssetsLeaveMemoryAndReadTheSameAfter) {
    const QtResources files;
    for (const char* name : {"Tema3.wav", "NombreJuego.bmp"}) {
        SCOPED_TRACE(name);
        const ByteView bytes = files.find(name);
        ASSERT_GT(bytes.size(), 3 * 4096u);
        const std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
        const std::uint8_t* middle = bytes.data() + bytes.size() / 2;
        ASSERT_TRUE(pageHeld(middle)) << "read just now";
        files.release(bytes);
        EXPECT_FALSE(pageHeld(middle));
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), copy.begin(), copy.end()));
        EXPECT_TRUE(pageHeld(middle)) << "read again";
    }
    std::vector<std::uint8_t> own(64 * 1024, 0x5A);
    files.release(ByteView(own.data(), own.size()));
    EXPECT_TRUE(std::all_of(own.begin(), own.end(), [](std::uint8_t b) { return b == 0x5A; }));
    // A view reaching past the asset it starts in is not the asset's.
    const ByteView star = files.find("Star.bmp");
    files.release(ByteView(star.data(), star.size() + 1));
    EXPECT_TRUE(pageHeld(star.data()));
}

// Cells of the star map that hold pattern 24 must show nothing.
TEST(Pictures, StarPattern24IsBlankAndEveryOtherPatternShowsAStar) {
    const QImage star = decode("Star.bmp").convertToFormat(QImage::Format_RGB32);
    for (int p = 0; p < 32; ++p) {
        int lit = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) lit += !isBlack(star.pixel((p % 8) * 16 + x, (p / 8) * 16 + y));
        if (p == 24)
            EXPECT_EQ(lit, 0) << "pattern 24";
        else
            EXPECT_GT(lit, 0) << "pattern " << p;
    }
}

// The far layer draws from patterns 28-31, the near one from 16-31: the far stars are the small ones.
TEST(Pictures, FarLayerStarsAreSmallerThanNearLayerTwinkles) {
    const QImage star = decode("Star.bmp").convertToFormat(QImage::Format_RGB32);
    auto lightOf = [&](int first, int last) {
        double sum = 0;
        for (int p = first; p <= last; ++p)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) sum += qGray(star.pixel((p % 8) * 16 + x, (p / 8) * 16 + y));
        return sum / (last - first + 1);
    };
    EXPECT_LT(lightOf(28, 31) * 2, lightOf(25, 27));
    EXPECT_LT(lightOf(25, 27) * 1.5, lightOf(16, 23));
}

TEST(Pictures, UnusedColumnsOfTheBrickExplosionStayBlack) {
    const QImage e = decode("Explosion.bmp").convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 30; ++y)
        for (int x = 180; x < 219; ++x) ASSERT_TRUE(isBlack(e.pixel(x, y))) << x << "," << y;
}

// Opaque pictures must not depend on a key colour: the walls hold no fuchsia, and the banner,
// drawn with nothing left out, is a full plate.
TEST(Pictures, OpaquePicturesAreFullyPainted) {
    for (const char* name : {"Horizontal", "Vertical"}) {
        const QImage wall = decode(std::string(name) + ".bmp").convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < wall.height(); ++y)
            for (int x = 0; x < wall.width(); ++x) {
                ASSERT_NE(wall.pixel(x, y) & 0xFFFFFF, 0xFF00FFu) << name;
                ASSERT_FALSE(isBlack(wall.pixel(x, y))) << name;
            }
    }
    const QImage banner = decode("presenta.bmp").convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < banner.height(); ++y)
        for (int x = 0; x < banner.width(); ++x) ASSERT_FALSE(isBlack(banner.pixel(x, y))) << x << "," << y;
    const QImage ball = decode("spread1.bmp").convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(ball.pixel(0, 0) & 0xFFFFFF, 0xFF00FFu);
    EXPECT_NE(ball.pixel(5, 5) & 0xFFFFFF, 0xFF00FFu);
}

// A strict reading of BI_RLE8: runs and absolute runs never cross a row, every row but the top one
// ends with end-of-line, the top one with end-of-bitmap, and nothing follows.
std::vector<std::uint8_t> strictRle8(ByteView b, int width, int height, std::string& fault) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 0);
    std::size_t at = le32(b, 10);
    for (int row = height - 1; row >= 0; --row) {
        int x = 0;
        for (;;) {
            if (at + 2 > b.size()) return fault = "stream ends early", pixels;
            const int count = b[at], value = b[at + 1];
            at += 2;
            if (count > 0) {
                if (x + count > width) return fault = "run crosses the row", pixels;
                for (int k = 0; k < count; ++k) pixels[static_cast<std::size_t>(row * width + x++)] = value;
            } else if (value == 0 || value == 1) {
                if (x != width) return fault = "row ends short", pixels;
                if ((value == 1) != (row == 0)) return fault = "misplaced end marker", pixels;
                break;
            } else if (value == 2) {
                return fault = "delta escape", pixels;
            } else {
                if (x + value > width || at + value > b.size())
                    return fault = "absolute run too long", pixels;
                for (int k = 0; k < value; ++k)
                    pixels[static_cast<std::size_t>(row * width + x++)] = b[at + k];
                at += static_cast<std::size_t>(value + (value & 1));
            }
        }
    }
    if (at != b.size()) fault = "bytes after end of bitmap";
    return pixels;
}

TEST(Pictures, RunLengthEncodedPicturesAreStrictAndDecodeAsStandardReadersSeeThem) {
    for (const char* name : {"Star", "Explosion1"}) {
        const std::string fileName = std::string(name) + ".bmp";
        const ByteView b = file(fileName);
        BitmapInfo info;
        ASSERT_TRUE(readBitmapInfo(b, info));
        std::string fault;
        const auto pixels = strictRle8(b, info.width, info.height, fault);
        EXPECT_EQ(fault, "") << name;
        const QImage image = decode(fileName);
        ASSERT_EQ(image.format(), QImage::Format_Indexed8) << name;
        int mismatches = 0;
        for (int y = 0; y < info.height; ++y)
            for (int x = 0; x < info.width; ++x)
                mismatches += image.pixelIndex(x, y) != pixels[static_cast<std::size_t>(y * info.width + x)];
        EXPECT_EQ(mismatches, 0) << name;
        // Compression is worth it: mostly black pictures shrink well below the raw size.
        EXPECT_LT(b.size() - le32(b, 10), static_cast<std::size_t>(info.width * info.height) / 2) << name;
    }
}

// On a palettized display all pictures go through one palette built from their colour tables: no
// colour of an indexed picture may be dropped for lack of room.
TEST(Pictures, PaletteBuiltFromThePicturesKeepsEveryIndexedColour) {
    TDXImageList list;
    loadGameImages(list, resources());
    buildImagePalette(list);
    for (const auto& item : list.Items) {
        for (const Color& c : item->picture().colorTable) {
            bool found = false;
            for (const auto& e : list.ColorTable)
                found = found || (e[2] == c.r && e[1] == c.g && e[0] == c.b);
            EXPECT_TRUE(found) << item->Name << " colour " << int(c.r) << "," << int(c.g) << "," << int(c.b);
        }
    }
    EXPECT_EQ(list.ColorTable[0][0] + list.ColorTable[0][1] + list.ColorTable[0][2], 0) << "entry 0 is black";
}

// ---------------------------------------------------------------------------------------------

struct RecordingRow {
    const char* name;
    int channels, rate, bits, frames;
    bool loops;
};

constexpr RecordingRow kRecordings[] = {
    {"Beep", 1, 22050, 8, 7545, false},        {"Explosion2", 1, 22050, 8, 32818, false},
    {"solido", 1, 22050, 16, 3923, false},     {"crash", 1, 22050, 8, 3020, false},
    {"Explosion", 1, 11025, 16, 12038, false}, {"NuevaVida", 2, 22050, 16, 19806, false},
    {"Tema1", 2, 22050, 16, 41175, true},      {"Tema2", 2, 44100, 16, 84000, true},
    {"Tema3", 2, 44100, 16, 95413, true},      {"Tema4", 2, 44100, 16, 77670, true},
};

struct Wave {
    int format = 0, channels = 0, rate = 0, bits = 0, blockAlign = 0;
    std::uint32_t byteRate = 0;
    std::size_t frames = 0;
    std::vector<std::vector<double>> samples;  // per channel, in [-1, 1]
};

// Reads a RIFF WAVE file chunk by chunk.
bool readWave(ByteView b, Wave& w, std::string& fault) {
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
        return fault = "not RIFF WAVE", false;
    if (le32(b, 4) != b.size() - 8) return fault = "RIFF size", false;
    std::size_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= b.size()) {
        const std::string tag(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + 4));
        const std::uint32_t size = le32(b, at + 4);
        const std::size_t body = at + 8;
        if (body + size > b.size()) return fault = "chunk runs past the end", false;
        if (tag == "fmt ") {
            w.format = le16(b, body);
            w.channels = le16(b, body + 2);
            w.rate = static_cast<int>(le32(b, body + 4));
            w.byteRate = le32(b, body + 8);
            w.blockAlign = le16(b, body + 12);
            w.bits = le16(b, body + 14);
            haveFormat = true;
        } else if (tag == "data") {
            if (!haveFormat || w.blockAlign == 0) return fault = "data before fmt", false;
            if (size % w.blockAlign) return fault = "partial frame", false;
            w.frames = size / w.blockAlign;
            w.samples.assign(static_cast<std::size_t>(w.channels), {});
            for (std::size_t f = 0; f < w.frames; ++f)
                for (int c = 0; c < w.channels; ++c) {
                    const std::size_t s = body + f * w.blockAlign + c * (w.bits / 8);
                    const double v =
                        w.bits == 8 ? (b[s] - 128) / 128.0 : static_cast<std::int16_t>(le16(b, s)) / 32768.0;
                    w.samples[static_cast<std::size_t>(c)].push_back(v);
                }
        }
        at = body + size + (size & 1);
    }
    if (w.samples.empty()) return fault = "no data", false;
    return true;
}

void PrintTo(const RecordingRow& row, std::ostream* os) {
    *os << row.name;
}

std::vector<RecordingRow> recordings(bool loops) {
    std::vector<RecordingRow> rows;
    for (const RecordingRow& row : kRecordings)
        if (row.loops == loops) rows.push_back(row);
    return rows;
}

std::vector<RecordingRow> eightBit() {
    std::vector<RecordingRow> rows;
    for (const RecordingRow& row : kRecordings)
        if (row.bits == 8) rows.push_back(row);
    return rows;
}

class RecordingTable : public ::testing::TestWithParam<RecordingRow> {
protected:
    Wave wave;
    void SetUp() override {
        std::string fault;
        ASSERT_TRUE(readWave(file(std::string(GetParam().name) + ".wav"), wave, fault)) << fault;
    }
};

TEST_P(RecordingTable, FormatMatchesTheTable) {
    const RecordingRow& row = GetParam();
    EXPECT_EQ(wave.format, 1) << "PCM";
    EXPECT_EQ(wave.channels, row.channels);
    EXPECT_EQ(wave.rate, row.rate);
    EXPECT_EQ(wave.bits, row.bits);
    EXPECT_EQ(wave.frames, static_cast<std::size_t>(row.frames));
    EXPECT_EQ(wave.blockAlign, row.channels * row.bits / 8);
    EXPECT_EQ(wave.byteRate, static_cast<std::uint32_t>(row.rate * row.channels * row.bits / 8));
}

TEST_P(RecordingTable, LoudButNeverClipping) {
    double peak = 0;
    for (const auto& channel : wave.samples)
        for (double s : channel) peak = std::max(peak, std::abs(s));
    EXPECT_LT(peak, 0.97);
    EXPECT_GT(peak, 0.4);
}

// An offset wastes headroom in the mix and thumps where a sound starts and stops: every channel
// averages to silence, within a few hundredths of a step of an 8-bit recording.
TEST_P(RecordingTable, HasNoDcOffset) {
    for (std::size_t c = 0; c < wave.samples.size(); ++c) {
        double sum = 0;
        for (double s : wave.samples[c]) sum += s;
        const double mean = sum / static_cast<double>(wave.samples[c].size());
        EXPECT_LT(std::abs(mean), 0.0003) << "channel " << c << ": " << mean * 100 << " % of full scale";
    }
}

INSTANTIATE_TEST_SUITE_P(Assets, RecordingTable, ::testing::ValuesIn(kRecordings),
                         [](const auto& info) { return std::string(info.param.name); });

class Effect : public RecordingTable {};
class Theme : public RecordingTable {};
class EightBit : public RecordingTable {};

// Effects start from and return to silence, so they neither click in nor cut off.
TEST_P(Effect, BeginsAndEndsInSilence) {
    for (const auto& channel : wave.samples) {
        EXPECT_LT(std::abs(channel.front()), 0.02);
        EXPECT_LT(std::abs(channel.back()), 0.02);
    }
}

// A theme repeats without end: going from its last sample back to its first must be no bigger a
// step than the recording already takes between neighbours, and an ordinary one at that.
TEST_P(Theme, LoopsWithoutAClick) {
    for (const auto& channel : wave.samples) {
        std::vector<double> steps;
        for (std::size_t i = 1; i < channel.size(); ++i)
            steps.push_back(std::abs(channel[i] - channel[i - 1]));
        const double largest = *std::max_element(steps.begin(), steps.end());
        std::nth_element(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2), steps.end());
        const double median = steps[steps.size() / 2];
        const double seam = std::abs(channel.front() - channel.back());
        EXPECT_LE(seam, largest);
        EXPECT_LE(seam, 4 * median) << "the seam jumps far more than a typical step";
    }
}

INSTANTIATE_TEST_SUITE_P(Assets, Effect, ::testing::ValuesIn(recordings(false)),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Assets, Theme, ::testing::ValuesIn(recordings(true)),
                         [](const auto& info) { return std::string(info.param.name); });

// In 8 bits a decay ends on the few steps next to silence. Plain rounding holds them for long runs,
// or turns a fading tone into a square wave of one step: a buzz, or a slow rattle. Dithered, the
// last stretch within one step of silence is noise that repeats at no period.
TEST_P(EightBit, QuietestStretchRepeatsAtNoPeriod) {
    const std::vector<double>& s = wave.samples[0];
    std::vector<int> steps;
    for (double v : s) steps.push_back(static_cast<int>(std::lround(v * 128)));
    const auto lastSound = std::find_if(steps.rbegin(), steps.rend(), [](int v) { return v != 0; });
    ASSERT_NE(lastSound, steps.rend());
    const auto lastLoud = std::find_if(lastSound, steps.rend(), [](int v) { return std::abs(v) > 1; });
    const std::vector<int> quiet(lastLoud.base(), lastSound.base());
    if (quiet.size() < 100) return;  // too short to be heard as a tone
    double energy = 0;
    for (int v : quiet) energy += v * v;
    // Lags of 8 to 60 samples: a tone from 370 Hz to 2.8 kHz, or anything slower holding one value.
    double worst = 0;
    int worstLag = 0;
    for (int lag = 8; lag <= 60; ++lag) {
        double sum = 0;
        for (std::size_t i = 0; i + static_cast<std::size_t>(lag) < quiet.size(); ++i)
            sum += quiet[i] * quiet[i + static_cast<std::size_t>(lag)];
        if (sum / energy > worst) worst = sum / energy, worstLag = lag;
    }
    EXPECT_LT(worst, 0.4) << quiet.size() << " samples within one step of silence repeat every " << worstLag;
}

INSTANTIATE_TEST_SUITE_P(Assets, EightBit, ::testing::ValuesIn(eightBit()),
                         [](const auto& info) { return std::string(info.param.name); });

// "Beep" fades out while it is still a few steps loud, so it spends little time at the levels 8 bits
// cannot hold, and is then digital silence to its end.
TEST(Recordings, BeepFadesIntoDigitalSilence) {
    Wave w;
    std::string fault;
    ASSERT_TRUE(readWave(file("Beep.wav"), w, fault)) << fault;
    const std::vector<double>& s = w.samples[0];
    const auto lastSound = std::find_if(s.rbegin(), s.rend(), [](double v) { return v != 0; });
    const auto lastLoud = std::find_if(s.rbegin(), s.rend(), [](double v) { return std::abs(v) > 4.5 / 128; });
    const double rate = w.rate;
    EXPECT_GE((lastSound - s.rbegin()) / rate, 0.15) << "seconds of silence at the end";
    EXPECT_LE((lastLoud - lastSound) / rate, 0.05) << "seconds within 4 steps of silence";
}

// The four themes are different music, not one loop four times: their loudness over time differs.
TEST(Recordings, ThemesAreDistinct) {
    std::vector<std::vector<double>> envelopes;
    for (const char* name : {"Tema1", "Tema2", "Tema3", "Tema4"}) {
        Wave w;
        std::string fault;
        ASSERT_TRUE(readWave(file(std::string(name) + ".wav"), w, fault)) << fault;
        // Loudness in 64 slices of the loop.
        std::vector<double> env(64, 0.0);
        for (std::size_t i = 0; i < w.frames; ++i) env[i * 64 / w.frames] += std::abs(w.samples[0][i]);
        double mean = 0;
        for (double& e : env) mean += e / 64;
        for (double& e : env) e -= mean;
        envelopes.push_back(env);
    }
    for (std::size_t a = 0; a < 4; ++a)
        for (std::size_t b = a + 1; b < 4; ++b) {
            double ab = 0, aa = 0, bb = 0;
            for (int i = 0; i < 64; ++i) {
                ab += envelopes[a][i] * envelopes[b][i];
                aa += envelopes[a][i] * envelopes[a][i];
                bb += envelopes[b][i] * envelopes[b][i];
            }
            EXPECT_LT(ab / std::sqrt(aa * bb), 0.9) << "Tema" << a + 1 << " and Tema" << b + 1;
        }
}

// ---------------------------------------------------------------------------------------------

Bytes readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path freshDir(const char* tag) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string("tam-assets-") + tag + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Two runs of the generator write the same bytes, and those are the bytes the program embeds.
TEST(Generator, OutputIsByteIdenticalFromRunToRunAndEmbeddedAsIs) {
    const std::filesystem::path a = freshDir("a"), b = freshDir("b");
    for (const auto& dir : {a, b}) {
        const std::string command =
            std::string("\"") + TAMBERLIN_ASSET_GENERATOR + "\" \"" + dir.string() + "\"";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    int files = 0;
    for (const QString& name : QDir(":/assets").entryList(QDir::Files)) {
        const std::string n = name.toStdString();
        const Bytes first = readFile(a / n), second = readFile(b / n);
        ASSERT_FALSE(first.empty()) << n;
        EXPECT_TRUE(first == second) << n << " differs between two runs";
        EXPECT_TRUE(std::ranges::equal(first, file(n))) << n << " differs from the embedded file";
        ++files;
    }
    EXPECT_EQ(files, 26);
    std::filesystem::remove_all(a);
    std::filesystem::remove_all(b);
}

}  // namespace
}  // namespace tam
