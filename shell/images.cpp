#include "shell/images.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <numbers>

#include "shell/errors.h"

namespace tam {

namespace {

// Reads low byte first, so 28 00 00 00 is 40; the caller must have checked that four bytes are
// there. The top byte is widened before its shift because 0x80 or more would overflow a signed
// int.
std::uint32_t le32(ByteView b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t le16(ByteView b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// transparentColor keeps red in the low byte, then green, then blue; a negative value means that
// no colour is named.
struct ItemRow {
    const char* name;
    int patternWidth, patternHeight;
    bool transparent;
    std::int32_t transparentColor;
    bool systemMemory;
    bool dib;
};

constexpr std::int32_t kBlack = 0x000000;
constexpr std::int32_t kFuchsia = 0xFF00FF;

// The image list's items in list order: pattern size, transparency, storage.
constexpr ItemRow kItems[] = {
    {"Star", 16, 16, true, kBlack, false, true},
    {"Explosion1", 48, 32, true, kBlack, false, true},
    {"spread1", 0, 0, false, kFuchsia, true, false},
    {"barra", 0, 0, true, kBlack, true, false},
    {"Horizontal", 0, 0, false, kFuchsia, true, false},
    {"Vertical", 0, 0, false, kFuchsia, true, false},
    {"Explosion2", 96, 64, true, kBlack, true, false},
    {"cuadro1", 0, 0, true, kBlack, true, false},
    {"cuadro", 0, 0, true, kBlack, true, false},
    {"nocortado", 0, 0, true, kBlack, true, false},
    {"Explosion", 60, 30, true, kBlack, true, false},
    {"Solido", 0, 0, true, kBlack, true, false},
    {"presenta", 0, 0, true, -1, true, false},
    {"NombreJuego", 0, 0, true, kBlack, true, false},
    {"vida", 0, 0, true, kBlack, true, false},
    {"spread", 0, 0, true, kBlack, true, false},
};

}  // namespace

// On false, info may be partly filled, so use it only after true. The least size, 54, is the
// 14-byte file header plus a 40-byte info header.
bool readBitmapInfo(ByteView b, BitmapInfo& info) {
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
    const std::uint32_t headerSize = le32(b, 14);
    if (headerSize < 40 || 14 + headerSize > b.size()) return false;
    info.width = static_cast<std::int32_t>(le32(b, 18));
    const auto h = static_cast<std::int32_t>(le32(b, 22));
    // A negative height marks a bitmap stored from the top row down; only the size is kept, so
    // -480 gives 480.
    info.height = h < 0 ? -h : h;
    info.bitsPerPixel = le16(b, 28);
    info.compression = static_cast<int>(le32(b, 30));
    std::uint32_t colors = le32(b, 46);
    // Zero stands for a full table: 16 colours at 4 bits, 256 at 8. Above 8 bits the next line
    // ignores any table.
    if (colors == 0 && info.bitsPerPixel <= 8) colors = 1u << info.bitsPerPixel;
    if (info.bitsPerPixel > 8) colors = 0;
    info.colorTable.clear();
    const std::size_t at = 14 + headerSize;
    // The limit of 256 also turns down a count so large that colors * 4 wraps round.
    if (at + colors * 4 > b.size() || colors > 256) return false;
    for (std::uint32_t i = 0; i < colors; ++i) {
        const std::size_t e = at + i * 4;
        // Entries are stored blue, green, red and a spare byte, hence the reversed order.
        info.colorTable.push_back(Color{b[e + 2], b[e + 1], b[e]});
    }
    return info.width > 0 && info.height > 0;
}

// Compares byte by byte; the casts are needed because tolower is undefined for negative values
// other than EOF.
bool sameTextIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void TPictureCollectionItem::setPicture(ByteView bmp, const BitmapInfo& info) {
    bmp_ = bmp;
    info_ = info;
}

// Gives sizes without bitmap bytes: patterns can be counted and located, but on a new item
// makeSurface has nothing to work from.
void TPictureCollectionItem::setPictureInfo(const BitmapInfo& info) {
    fixturePicture_ = true;
    info_ = info;
}

int TPictureCollectionItem::PatternCount() const {
    const int pw = patternWidth(), ph = patternHeight();
    if (pw <= 0 || ph <= 0) return 0;
    // Only whole patterns count: a 100 by 64 picture with 48 by 32 patterns has 2 * 2 = 4.
    return (info_.width / pw) * (info_.height / ph);
}

bool TPictureCollectionItem::patternRect(int patternIndex, int& sx, int& sy) const {
    // This test also keeps columns from being zero below, since a picture narrower than its
    // pattern has no patterns.
    if (patternIndex < 0 || patternIndex >= PatternCount()) return false;
    const int columns = info_.width / patternWidth();
    // Patterns run left to right, then down: with 3 columns of 48 by 32, index 4 lies at 48, 32.
    sx = (patternIndex % columns) * patternWidth();
    sy = (patternIndex / columns) * patternHeight();
    return true;
}

void TPictureCollectionItem::makeSurface(DisplayBackend& display) {
    if (bmp_.empty()) return;
    PictureSource source;
    source.name = Name;
    source.bmp = bmp_;
    source.transparent = Transparent;
    source.hasTransparentColor = TransparentColor >= 0;
    if (source.hasTransparentColor)
        source.transparentColor = Color{static_cast<std::uint8_t>(TransparentColor & 0xFF),
                                        static_cast<std::uint8_t>((TransparentColor >> 8) & 0xFF),
                                        static_cast<std::uint8_t>((TransparentColor >> 16) & 0xFF)};
    surface_ = display.makeSurface(source);
    // Room for a full pattern is taken here so that DrawWave need not allocate during a frame.
    shifts_.reserve(static_cast<std::size_t>(std::max(0, patternHeight())));
}

void TPictureCollectionItem::Draw(DisplayBackend& display, int x, int y, int patternIndex) const {
    int sx, sy;
    if (!surface_ || !patternRect(patternIndex, sx, sy)) return;
    display.drawPattern(*surface_, sx, sy, patternWidth(), patternHeight(), x, y);
}

std::vector<int> waveShifts(int rows, int amplitude, int waveLength, int phase) {
    std::vector<int> shifts;
    waveShifts(rows, amplitude, waveLength, phase, shifts);
    return shifts;
}

// Gives each row its sideways shift, one wave spanning waveLength rows. With amplitude 10, length
// 64 and phase 0, row 16 falls on place 64 and shifts by 10, row 48 on place 192 and shifts by
// -10.
void waveShifts(int rows, int amplitude, int waveLength, int phase, std::vector<int>& shifts) {
    // A wave has 256 places: worked out once for the amplitude, not a sine for every row of every frame.
    static int tableAmplitude = 0;
    // Shared by all callers and rebuilt whenever the amplitude changes, so calls must not overlap
    // between threads. The zeroed start is already right for amplitude 0.
    static std::array<int, 256> table{};
    if (amplitude != tableAmplitude) {
        for (int k = 0; k < 256; ++k)
            table[static_cast<std::size_t>(k)] =
                static_cast<int>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * k / 256.0)));
        tableAmplitude = amplitude;
    }
    shifts.resize(static_cast<std::size_t>(rows > 0 ? rows : 0));
    for (int r = 0; r < rows; ++r) {
        // A length of zero or less puts every row at the same place, which also avoids the
        // division.
        const int place = waveLength > 0 ? (r * 256) / waveLength : 0;
        // A remainder takes the sign of the dividend, so 256 is added to keep the index in range:
        // -10 becomes 246.
        const int k = (((phase + place) % 256) + 256) % 256;
        shifts[static_cast<std::size_t>(r)] = table[static_cast<std::size_t>(k)];
    }
}

void TPictureCollectionItem::DrawWave(DisplayBackend& display, int x, int y, int width, int height,
                                      int patternIndex, int amplitude, int waveLength,
                                      int phase) const {
    // Told before the surface test, so a wave is reported even where nothing can be drawn.
    if (waveObserver && *waveObserver) (*waveObserver)(WaveDrawing{Name, x, y, amplitude, waveLength, phase});
    int sx, sy;
    if (!surface_ || !patternRect(patternIndex, sx, sy)) return;
    // Callers ask for the pattern's own size; nothing is scaled, a larger size is clipped to it.
    const int w = std::min(width, patternWidth()), h = std::min(height, patternHeight());
    // shifts_ is working room reused between draws; its contents hold only until the next one.
    waveShifts(h, amplitude, waveLength, phase, shifts_);
    display.drawWave(*surface_, sx, sy, w, h, x, y, shifts_);
}

TPictureCollectionItem& TDXImageList::add() {
    // Items are held by pointer, so a returned reference stays good as the list grows, until the
    // item is removed.
    Items.push_back(std::make_unique<TPictureCollectionItem>());
    // The item points at the list's own observer, so one set later is seen too; the list must stay
    // at its address.
    Items.back()->waveObserver = &waveObserver;
    return *Items.back();
}

TPictureCollectionItem& TDXImageList::Find(const std::string& name) const {
    return findByName(Items, name, "Image");
}

void TDXImageList::makeSurfaces(DisplayBackend& display) {
    for (auto& item : Items) item->makeSurface(display);
}

void TDXImageList::releaseSurfaces() {
    for (auto& item : Items) item->releaseSurface();
}

void loadGameImages(TDXImageList& list, const Resources& resources) {
    // Ends the life of earlier items, so references from Find must not be kept across a reload.
    list.Items.clear();
    for (const ItemRow& row : kItems) {
        TPictureCollectionItem& item = list.add();
        item.Name = row.name;
        item.PatternWidth = row.patternWidth;
        item.PatternHeight = row.patternHeight;
        item.Transparent = row.transparent;
        item.TransparentColor = row.transparentColor;
        item.SystemMemory = row.systemMemory;
        item.StoredAsDib = row.dib;
        const ByteView bmp = resources.find(std::string(row.name) + ".bmp");
        BitmapInfo info;
        // A missing or refused bitmap leaves the named entry in place, so Find can still return
        // it.
        if (readBitmapInfo(bmp, info)) item.setPicture(bmp, info);
    }
}

}  // namespace tam
