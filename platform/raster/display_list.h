// A frame kept as a list of drawings, and where it differs from the frame its image showed last.
// Only the cells that differ are filled and drawn again; a frame that draws what the previous one
// drew allocates nothing.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tam::raster {

constexpr int kWidth = 640, kHeight = 480;

// Pictures and text layouts are told apart by serial: a freed one's address may come again.
std::uint64_t newSerial();

struct Box {
    int x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// What tells a drawing apart beside its picture: the index of a pattern on the picture's grid, the
// picture's rectangle, or a text's colour and brush. One 64-bit word, compared as it stands.
class DrawingKey {
public:
    DrawingKey() = default;  // for room made ahead: set before it is read
    static DrawingKey pattern(std::uint32_t index) { return DrawingKey(index); }
    static DrawingKey rect(int sx, int sy, int w, int h) {
        return DrawingKey(field(sx, 0) | field(sy, 16) | field(w, 32) | field(h, 48));
    }
    static DrawingKey text(std::uint32_t colour, std::uint32_t brush) {
        return DrawingKey(colour | std::uint64_t{brush} << 32);
    }

    std::uint32_t patternIndex() const { return static_cast<std::uint32_t>(bits_); }
    int sx() const { return static_cast<int>(bits_ & 0xFFFF); }
    int sy() const { return static_cast<int>((bits_ >> 16) & 0xFFFF); }
    std::uint32_t colour() const { return static_cast<std::uint32_t>(bits_); }
    std::uint32_t brush() const { return static_cast<std::uint32_t>(bits_ >> 32); }

    bool operator==(const DrawingKey&) const = default;

private:
    explicit DrawingKey(std::uint64_t bits) : bits_(bits) {}
    static std::uint64_t field(int v, int at) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(v)) << at; }
    std::uint64_t bits_;
};
static_assert(sizeof(DrawingKey) == 8);

// One drawing of a frame: equal drawings of equal serials put the same pixels in the same box.
// Small, as two lists of them are read each frame; a drawing whose numbers do not fit is drawn at
// once.
struct Drawing {
    enum Kind : std::uint8_t { rows, pattern, text };
    std::int16_t dx, dy;          // rows: (x0, y0)
    std::int16_t x0, y0, x1, y1;  // the box of all it touches, inside the surface
    Kind kind;
    bool changed;  // its whole box damaged by the frame's comparing: drawn in it, no cells looked at
    std::uint64_t serial;  // the picture's, or the text layout's
    DrawingKey key;
    const void* what;  // the QtImageSurface or the LaidOutText, while the frame is unfinished
    Box box() const { return {x0, y0, x1, y1}; }
    // The same picture's same cell, or the same text, elsewhere or otherwise: a sprite moved.
    bool moved(const Drawing& o) const {
        return serial == o.serial && kind == o.kind && (kind == text || key == o.key) && x0 < o.x1 && o.x0 < x1 &&
               y0 < o.y1 && o.y0 < y1;
    }
    bool same(const Drawing& o) const {
        return dx == o.dx && dy == o.dy && serial == o.serial && key == o.key && x0 == o.x0 && y0 == o.y0 &&
               x1 == o.x1 && y1 == o.y1 && kind == o.kind;
    }
};
static_assert(sizeof(Drawing) == 40);

// Whether each number fits a kept drawing's 16 bits.
template <class... T>
bool fit16(T... v) {
    return (((static_cast<unsigned>(v) + 32768u) | ...) >> 16) == 0;
}

// Room for kFrameDrawings drawings, made once: a drawing is kept without a look at the room left or
// a call.
struct Drawings {
    // How many drawings a frame keeps; past them the rest of the frame is drawn at once and the
    // next frame in that image draws everything.
    static constexpr std::size_t kFrameDrawings = 2048;

    std::unique_ptr<Drawing[]> items;
    std::size_t count = 0;
    void reserve() {
        if (!items) items = std::make_unique_for_overwrite<Drawing[]>(kFrameDrawings);
        count = 0;
    }
    bool full() const { return count >= kFrameDrawings; }
    void add(const Drawing& d) { items[count++] = d; }
    const Drawing* begin() const { return items.get(); }
    const Drawing* end() const { return items.get() + count; }
    std::size_t size() const { return count; }
    const Drawing& operator[](std::size_t k) const { return items[k]; }
};

// Where a frame differs from the one before in its image, in cells of kCellW pixels of a row: a bit
// per cell. A star is a few pixels wide, a row of a wave moves on its own.
class DamageMap {
public:
    static constexpr int kCellW = 5, kWords = kWidth / kCellW / 64;

    // Marks the drawings of now that differ from was (changed) and damages the boxes of both that
    // are not in the other.
    void compare(const Drawings& was, Drawings& now);

    // In line: called for most drawings of a frame, a star's two boxes each.
    [[gnu::always_inline]] void damage(const Box& b) {
        if (b.empty()) return;
        const int c0 = cellOf(b.x0), c1 = cellOf(b.x1 - 1);
        if (c0 >> 6 == c1 >> 6) {
            // Most boxes (a star, a brick) lie in one word.
            const int k = c0 >> 6;
            const std::uint64_t bits = bitsOf(c0 & 63, c1 & 63);
            for (int r = b.y0; r < b.y1; ++r) rows_[r].bits[k] |= bits;
            return;
        }
        const Cells cells = cellsOf(b.x0, b.x1);
        for (int r = b.y0; r < b.y1; ++r)
            for (int k = 0; k < kWords; ++k) rows_[r].bits[k] |= cells.bits[k];
    }

    // Calls f with each box of damaged cells inside b, row by row.
    template <class F>
    void forDamaged(const Box& b, F&& f) const;

private:
    struct Cells {
        std::uint64_t bits[kWords];
        bool operator==(const Cells&) const = default;
    };
    // The cell of a column inside the surface: no sign to mind.
    static int cellOf(int x) { return static_cast<int>(static_cast<unsigned>(x) / kCellW); }
    // Cells c0 to c1 of a word, 0 <= c0 <= c1 < 64.
    static std::uint64_t bitsOf(int c0, int c1) { return (~std::uint64_t{0} >> (63 - (c1 - c0))) << c0; }
    static Cells cellsOf(int x0, int x1) {
        Cells cells{};
        const int c0 = cellOf(x0), c1 = cellOf(x1 - 1);
        for (int k = 0; k < kWords; ++k) {
            const int lo = c0 - 64 * k > 0 ? c0 - 64 * k : 0, hi = c1 - 64 * k < 63 ? c1 - 64 * k : 63;
            if (lo <= hi) cells.bits[k] = bitsOf(lo, hi);
        }
        return cells;
    }
    // Calls f(from, to) with each run of set bits of the words, joined across them.
    template <class F>
    static void forRuns(const std::uint64_t (&words)[kWords], F&& f);

    Cells rows_[kHeight] = {};
};

template <class F>
void DamageMap::forRuns(const std::uint64_t (&words)[kWords], F&& f) {
    int from = -1, to = -1;
    for (int k = 0; k < kWords; ++k) {
        for (std::uint64_t m = words[k]; m != 0;) {
            // Adding the lowest bit carries through its run: what is left has the bit after it.
            const std::uint64_t low = m & (~m + 1), next = m + low;
            const int base = 64 * k;
            const int a = base + std::countr_zero(low), b = base + std::countr_zero(next);
            m &= next;
            if (a == to) {
                to = b;
                continue;
            }
            if (from >= 0) f(from, to);
            from = a, to = b;
        }
    }
    if (from >= 0) f(from, to);
}

template <class F>
void DamageMap::forDamaged(const Box& b, F&& f) const {
    if (b.empty()) return;
    const auto clipped = [&](int from, int to, int r, int end) {
        f(Box{b.x0 > from ? b.x0 : from, r, b.x1 < to ? b.x1 : to, end});
    };
    const int c0 = cellOf(b.x0), c1 = cellOf(b.x1 - 1);
    if (c0 >> 6 == c1 >> 6) {
        // In one word: a word per row, without a Cells.
        const int k = c0 >> 6;
        const std::uint64_t within = bitsOf(c0 & 63, c1 & 63);
        for (int r = b.y0; r < b.y1;) {
            const std::uint64_t m = rows_[r].bits[k] & within;
            int end = r + 1;
            if (m == 0) {
                r = end;
                continue;
            }
            // Rows damaged alike make one box.
            while (end < b.y1 && (rows_[end].bits[k] & within) == m) ++end;
            // Runs of one word are apart: none to join.
            for (std::uint64_t rest = m; rest != 0;) {
                const std::uint64_t low = rest & (~rest + 1), next = rest + low;
                clipped((64 * k + std::countr_zero(low)) * kCellW, (64 * k + std::countr_zero(next)) * kCellW, r, end);
                rest &= next;
            }
            r = end;
        }
        return;
    }
    const Cells within = cellsOf(b.x0, b.x1);
    const auto damagedAt = [&](int r) {
        Cells c;
        for (int k = 0; k < kWords; ++k) c.bits[k] = rows_[r].bits[k] & within.bits[k];
        return c;
    };
    constexpr Cells none{};
    for (int r = b.y0; r < b.y1;) {
        const Cells cells = damagedAt(r);
        int end = r + 1;
        if (cells == none) {
            r = end;
            continue;
        }
        while (end < b.y1 && damagedAt(end) == cells) ++end;
        forRuns(cells.bits, [&](int from, int to) { clipped(from * kCellW, to * kCellW, r, end); });
        r = end;
    }
}

}  // namespace tam::raster
