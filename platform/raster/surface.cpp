#include "platform/raster/surface.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "shell/ansi.h"

namespace tam {

namespace {

constexpr int kWidth = 640, kHeight = 480;

// Short runs (the stars are mostly such) are copied in line, by copies of 4 or 2 pixels that may
// overlap, longer ones by memcpy.
inline void copyPixels(std::uint32_t* dst, const std::uint32_t* src, int n) {
    if (n > 8) {
        std::memcpy(dst, src, static_cast<std::size_t>(n) * 4);
        return;
    }
#ifdef __SSE2__
    if (n >= 4) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)),
                      tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), head);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 4), tail);
        return;
    }
#endif
    if (n >= 2) {
        for (int i = 0; i + 2 < n; i += 2) std::memcpy(dst + i, src + i, 8);
        std::memcpy(dst + n - 2, src + n - 2, 8);
    } else if (n == 1) {
        *dst = *src;
    }
}

inline std::uint32_t div255(std::uint32_t v) { return (v + (v >> 8) + 0x80) >> 8; }

// dst = colour * coverage / 255 + dst * (255 - coverage) / 255, per channel, rounded as the painter
// blends text. The coverage's alpha byte is 0: the alpha byte stays. Only the coverage is kept and
// read, one stream where a colour-times-coverage array would be a second.
void blendPixels(std::uint32_t* dst, const std::uint32_t* coverage, std::uint32_t colour, int n) {
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80), full = _mm_set1_epi16(0xFF);
    const auto b = static_cast<short>(colour & 0xFF), g = static_cast<short>((colour >> 8) & 0xFF),
               r = static_cast<short>((colour >> 16) & 0xFF);
    const __m128i paint = _mm_setr_epi16(b, g, r, 0, b, g, r, 0);
    const auto scale = [&](__m128i x, __m128i y) {
        __m128i v = _mm_mullo_epi16(x, y);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), half), 8);
    };
    const auto mix = [&](__m128i d, __m128i c) { return _mm_add_epi16(scale(paint, c), scale(d, _mm_sub_epi16(full, c))); };
    for (; i + 4 <= n; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + i));
        const __m128i lo = mix(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i hi = mix(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(c, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) {
        const std::uint32_t d = dst[i], c = coverage[i];
        std::uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const std::uint32_t k = (c >> shift) & 0xFF;
            out |= (div255(((colour >> shift) & 0xFF) * k) + div255(((d >> shift) & 0xFF) * (255 - k))) << shift;
        }
        dst[i] = out;
    }
}

inline void fillPixels(std::uint32_t* dst, int n, std::uint32_t pixel) {
    int i = 0;
#ifdef __SSE2__
    if (n >= 4) {
        // Fours, the last one ending at the end: a row of cells is no multiple of four.
        const __m128i four = _mm_set1_epi32(static_cast<int>(pixel));
        for (; i + 4 < n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 4), four);
        return;
    }
#endif
    for (; i < n; ++i) dst[i] = pixel;
}

// Pictures and text layouts are told apart by serial: a freed one's address may come again.
std::uint64_t nextSerial() {
    static std::uint64_t serial = 0;
    return ++serial;
}

std::uint32_t pixelOf(Color c) { return 0xFF000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b; }
}  // namespace

// A text as the canvas draws it: the coverage of each colour channel over the box of its drawn
// pixels (left, top, right, bottom, relative to the top-left corner it is drawn at), row by row,
// with each row's first and last drawn pixel. A pixel without coverage leaves the background as it
// is; a box damaged under a text finds its pixels by place, without a search.
struct QtSurface::Text {
    std::string text, name;
    int height = 0;
    bool bold = false, italic = false;
    int advance = 0, lineHeight = 0;  // the box an opaque brush fills
    int left = 0, top = 0, right = 0, bottom = 0;  // the drawn pixels' bounds; empty: none
    struct Span {
        std::int16_t from, to;  // relative to left; from == to: nothing in that row
    };
    std::vector<Span> rows;               // from top to bottom
    std::vector<std::uint32_t> coverage;  // 0x00RRGGBB, each channel 0 to 255, right - left a row
    std::uint64_t lastUse = 0;
    std::uint64_t serial = 0;  // new with each layout

    bool empty() const { return left >= right || top >= bottom; }
    bool matches(const TextStyle& s, const std::string& t) const {
        return s.height == height && s.bold == bold && s.italic == italic && t == text && s.name == name;
    }
    void layOut(const TextStyle& style, const std::string& t);
};

void QtSurface::Text::layOut(const TextStyle& style, const std::string& t) {
    text = t;
    name = style.name;
    height = style.height;
    bold = style.bold;
    italic = style.italic;
    rows.clear();
    coverage.clear();
    serial = nextSerial();

    QFont font(QString::fromStdString(style.name));
    // A negative height is the character height without internal leading: the em size.
    font.setPixelSize(std::max(1, style.height < 0 ? -style.height : style.height));
    font.setBold(style.bold);
    font.setItalic(style.italic);
    const QFontMetrics metrics(font);
    const QString s = fromAnsi(t);
    advance = metrics.horizontalAdvance(s);
    lineHeight = metrics.height();
    // White on black: what lands in each channel is the glyphs' coverage there. Slanted and
    // overhanging glyphs get room on every side.
    const int margin = lineHeight + 4;
    QImage canvas(advance + 2 * margin, lineHeight + 2 * margin, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QPoint(margin, margin + metrics.ascent()), s);
    }
    // The canvas read through its memory, not asked for each pixel: a changed text (a score) is
    // laid out in the frame that shows it.
    const int cw = canvas.width(), ch = canvas.height();
    const uchar* bits = canvas.constBits();
    const auto bytesPerLine = static_cast<std::size_t>(canvas.bytesPerLine());
    const auto line = [&](int y) {
        return reinterpret_cast<const QRgb*>(bits + static_cast<std::size_t>(y) * bytesPerLine);
    };
    int x0 = cw, y0 = ch, x1 = 0, y1 = 0;
    for (int y = 0; y < ch; ++y) {
        const QRgb* l = line(y);
        int a = 0, b = cw;
        while (a < cw && (l[a] & 0xFFFFFF) == 0) ++a;
        if (a == cw) continue;
        while ((l[b - 1] & 0xFFFFFF) == 0) --b;
        x0 = std::min(x0, a), x1 = std::max(x1, b), y0 = std::min(y0, y), y1 = y + 1;
    }
    left = top = right = bottom = 0;
    if (x0 >= x1) return;
    left = x0 - margin, right = x1 - margin, top = y0 - margin, bottom = y1 - margin;
    const int w = x1 - x0;
    coverage.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(y1 - y0));
    for (int y = y0; y < y1; ++y) {
        const QRgb* l = line(y) + x0;
        Span span{0, 0};
        for (int x = 0; x < w; ++x) {
            coverage[static_cast<std::size_t>(y - y0) * w + x] = l[x] & 0xFFFFFF;
            if (l[x] & 0xFFFFFF) {
                if (span.from == span.to) span.from = static_cast<std::int16_t>(x);
                span.to = static_cast<std::int16_t>(x + 1);
            }
        }
        rows.push_back(span);
    }
}

QString fromAnsi(const std::string& text) {
    // The game's texts are single-byte characters of the Western code page.
    const std::string utf8 = ansiToUtf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QtImageSurface::QtImageSurface() : serial(nextSerial()) {}

QtSurface::QtSurface() = default;

QtSurface::~QtSurface() { endPainting(); }

QPainter& QtSurface::painter() {
    if (!painting_ && !back_.isNull()) {
        finishFrame();
        beforeWriting();
        painting_ = painter_.begin(&back_);
        contents_.known = false;
    }
    return painter_;
}

void QtSurface::stopPainting() {
    painter_.end();
    painting_ = false;
}

const QImage& QtSurface::backSurface() {
    endPainting();
    finishFrame();
    return back_;
}

void QtSurface::makeBackSurfaces(QImage& first, QImage& second) {
    first = QImage(kWidth, kHeight, QImage::Format_RGB32);
    second = QImage();
}

bool QtSurface::create(std::string& error) {
    endPainting();
    framing_ = false;
    makeBackSurfaces(back_, other_);
    contents_ = Contents();
    otherContents_ = Contents();
    // Room for a frame's drawings once, so that drawing never allocates.
    for (auto* list : {&contents_.drawings, &otherContents_.drawings, &frame_}) {
        if (!list->items) list->items = std::make_unique_for_overwrite<Drawing[]>(kFrameDrawings);
        list->count = 0;
    }
    usePixels();
    if (back_.isNull()) {
        error = "Not enough memory for the back surface";
        return false;
    }
    fill(0);
    finishFrame();
    return true;
}

void QtSurface::destroy() {
    endPainting();
    // The pictures of an unfinished frame may be gone already: it is not drawn.
    framing_ = false;
    frame_.count = 0;
    back_ = other_ = QImage();
    contents_ = Contents();
    otherContents_ = Contents();
    pixels_ = nullptr;
}

void QtSurface::flipBackSurface() {
    if (other_.isNull()) return;
    endPainting();
    finishFrame();
    std::swap(back_, other_);
    std::swap(contents_, otherContents_);
    usePixels();
}

void QtSurface::usePixels() {
    // Written in place: whoever shares the image (the window's view, the X server) sees the frame.
    pixels_ = back_.isNull() ? nullptr : reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(back_.constBits()));
    stride_ = back_.isNull() ? 0 : static_cast<int>(back_.bytesPerLine() / 4);
    width_ = back_.width(), height_ = back_.height();
}

QImage QtSurface::decodePicture(const PictureSource& source) {
    QImage decoded;
    if (!source.bmp.empty())
        decoded.loadFromData(source.bmp.data(), static_cast<int>(source.bmp.size()), "BMP");
    if (decoded.isNull()) return decoded;
    QImage rgb = decoded.convertToFormat(QImage::Format_RGB32);
    if (!source.transparent || !source.hasTransparentColor) return rgb;
    const QRgb key = qRgb(source.transparentColor.r, source.transparentColor.g, source.transparentColor.b);
    QImage keyed = rgb.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < keyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
    }
    return keyed;
}

std::unique_ptr<ImageSurface> QtSurface::makeSurface(const PictureSource& source) {
    auto surface = std::make_unique<QtImageSurface>();
    surface->image = decodePicture(source);
    const QImage& image = surface->image;
    if (image.isNull()) return nullptr;
    surface->pixels = reinterpret_cast<const std::uint32_t*>(image.constBits());
    surface->stride = static_cast<std::size_t>(image.bytesPerLine() / 4);
    if (image.format() == QImage::Format_ARGB32_Premultiplied) {
        // Keyed pixels are clear, all others opaque: drawing is copying the opaque runs.
        surface->rowRuns.push_back(0);
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width();) {
                if (qAlpha(line[x]) == 0) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < image.width() && qAlpha(line[x]) != 0) ++x;
                surface->runs.push_back({static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(x - start)});
            }
            surface->rowRuns.push_back(static_cast<std::uint32_t>(surface->runs.size()));
        }
    }
    return surface;
}

const QtImageSurface::Pattern* QtImageSurface::patternOffGrid(int sx, int sy, int w, int h) const {
    if (!keyed() || w <= 0 || h <= 0 || sx < 0 || sy < 0) return nullptr;
    if (gridW == 0) {
        if (sx + w > image.width() || sy + h > image.height()) return nullptr;
        // The whole grid at once, at the picture's first drawing: later frames find it made.
        gridW = w, gridH = h;
        gridColumns = image.width() / w, gridRows = image.height() / h;
        gridInverseW = ((std::uint64_t{1} << 32) + static_cast<unsigned>(w) - 1) / static_cast<unsigned>(w);
        gridInverseH = ((std::uint64_t{1} << 32) + static_cast<unsigned>(h) - 1) / static_cast<unsigned>(h);
        patterns.resize(static_cast<std::size_t>(gridColumns * gridRows));
        for (int k = 0; k < gridColumns * gridRows; ++k)
            makePattern(patterns[static_cast<std::size_t>(k)], (k % gridColumns) * w, (k / gridColumns) * h);
    }
    if (w != gridW || h != gridH) return nullptr;
    if (sx <= 0xFFFF && sy <= 0xFFFF) return pattern(sx, sy, w, h);
    const int column = sx / w, row = sy / h;
    if (column * w != sx || row * h != sy || column >= gridColumns || row >= gridRows) return nullptr;
    return &patterns[static_cast<std::size_t>(row * gridColumns + column)];
}

void QtImageSurface::makePattern(Pattern& p, int sx, int sy) const {
    p.sx = sx, p.sy = sy;
    p.first = static_cast<std::uint32_t>(patternRuns.size());
    for (int r = 0; r < gridH; ++r) {
        const auto row = static_cast<std::size_t>(sy + r);
        for (std::uint32_t k = rowRuns[row]; k < rowRuns[row + 1]; ++k) {
            const int a = std::max<int>(runs[k].x, sx), b = std::min<int>(runs[k].x + runs[k].length, sx + gridW);
            if (a < b)
                patternRuns.push_back(
                    {static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(a - sx), static_cast<std::uint16_t>(b - a)});
        }
    }
    p.count = static_cast<std::uint32_t>(patternRuns.size()) - p.first;
    if (p.count == 0) return;
    p.left = p.top = std::numeric_limits<std::uint16_t>::max();
    for (std::uint32_t k = p.first; k < p.first + p.count; ++k) {
        const PatternRun& run = patternRuns[k];
        p.left = std::min(p.left, run.dx), p.top = std::min(p.top, run.dy);
        p.right = std::max<std::uint16_t>(p.right, static_cast<std::uint16_t>(run.dx + run.length));
        p.bottom = std::max<std::uint16_t>(p.bottom, static_cast<std::uint16_t>(run.dy + 1));
    }
}

void QtSurface::blitPattern(const QtImageSurface& surface, const QtImageSurface::Pattern& pattern, int dx, int dy,
                            const Box& clip) {
    const auto* run = surface.patternRuns.data() + pattern.first;
    const auto* end = run + pattern.count;
    // A row of a wave is drawn again where a star passed behind it: its runs are in order of x, the
    // first one reaching into the clip is looked up, not walked to.
    if (pattern.count > 8 && pattern.bottom - pattern.top == 1) {
        using Run = QtImageSurface::PatternRun;
        run = std::partition_point(run, end, [&](const Run& r) { return dx + r.dx + r.length <= clip.x0; });
        end = std::partition_point(run, end, [&](const Run& r) { return dx + r.dx < clip.x1; });
    }
    const std::uint32_t* src = surface.pixels + static_cast<std::size_t>(pattern.sy) * surface.stride + pattern.sx;
    if (dx + pattern.left >= clip.x0 && dx + pattern.right <= clip.x1 && dy + pattern.top >= clip.y0 &&
        dy + pattern.bottom <= clip.y1) {
        // All of it inside the clip (a star that moved): its runs as they are.
        std::uint32_t* dst = pixels_ + dy * stride_ + dx;
        for (; run != end; ++run)
            copyPixels(dst + run->dy * stride_ + run->dx, src + run->dy * surface.stride + run->dx, run->length);
        return;
    }
    for (; run != end; ++run) {
        const int row = dy + run->dy;
        if (row < clip.y0) continue;
        if (row >= clip.y1) break;  // in order of rows
        const int start = dx + run->dx;
        const int a = std::max(start, clip.x0), b = std::min(start + static_cast<int>(run->length), clip.x1);
        if (a >= b) continue;
        copyPixels(pixels_ + row * stride_ + a, src + run->dy * surface.stride + run->dx + (a - start), b - a);
    }
}

void QtSurface::fillBox(const Box& b, std::uint32_t pixel) {
    if (b.empty()) return;
    for (int r = b.y0; r < b.y1; ++r) fillPixels(pixels_ + r * stride_ + b.x0, b.x1 - b.x0, pixel);
}

void QtSurface::fill(std::uint32_t colorValue) {
    if (!pixels_) return;
    endPainting();
    finishFrame();
    // A colour value is 0x00BBGGRR.
    framePixel_ = pixelOf({static_cast<std::uint8_t>(colorValue & 0xFF), static_cast<std::uint8_t>((colorValue >> 8) & 0xFF),
                           static_cast<std::uint8_t>((colorValue >> 16) & 0xFF)});
    wholeFrame_ = !contents_.known || contents_.fill != framePixel_;
    framing_ = true;
    frame_.count = 0;
    frameTextUses_ = textUses_;
}

void QtSurface::beginAtOnce() {
    if (framing_) spill();
    // Drawn over whatever is there: what the image holds is no longer its last frame.
    beforeWriting();
    contents_.known = false;
}

void QtSurface::spill() {
    finishFrame();
    contents_.known = false;
}

namespace {

// Whether each number fits a kept drawing's 16 bits.
template <class... T>
bool fit16(T... v) {
    return (((static_cast<unsigned>(v) + 32768u) | ...) >> 16) == 0;
}

// The cell of a column inside the surface: no sign to mind.
inline int cellOf(int x) { return static_cast<int>(static_cast<unsigned>(x) / 5u); }

// Cells c0 to c1 of a word, 0 <= c0 <= c1 < 64.
inline std::uint64_t bitsOf(int c0, int c1) { return (~std::uint64_t{0} >> (63 - (c1 - c0))) << c0; }

// Calls f(from, to) with each run of set bits of the words, joined across them.
template <std::size_t N, class F>
inline void forRuns(const std::uint64_t (&words)[N], F&& f) {
    int from = -1, to = -1;
    for (std::size_t k = 0; k < N; ++k) {
        for (std::uint64_t m = words[k]; m != 0;) {
            // Adding the lowest bit carries through its run: what is left has the bit after it.
            const std::uint64_t low = m & (~m + 1), next = m + low;
            const int base = 64 * static_cast<int>(k);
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

}  // namespace

QtSurface::Cells QtSurface::cellsOf(int x0, int x1) {
    Cells cells{};
    const int c0 = cellOf(x0), c1 = cellOf(x1 - 1);
    for (int k = 0; k < kWords; ++k) {
        const int lo = std::max(c0 - 64 * k, 0), hi = std::min(c1 - 64 * k, 63);
        if (lo <= hi) cells.bits[k] = bitsOf(lo, hi);
    }
    return cells;
}

// In line: called for most drawings of a frame, a star's two boxes each.
[[gnu::always_inline]] inline void QtSurface::damage(const Box& b) {
    if (b.empty()) return;
    const int c0 = cellOf(b.x0), c1 = cellOf(b.x1 - 1);
    if (c0 >> 6 == c1 >> 6) {
        // Most boxes (a star, a brick) lie in one word.
        const int k = c0 >> 6;
        const std::uint64_t bits = bitsOf(c0 & 63, c1 & 63);
        for (int r = b.y0; r < b.y1; ++r) damaged_[r].bits[k] |= bits;
        return;
    }
    const Cells cells = cellsOf(b.x0, b.x1);
    for (int r = b.y0; r < b.y1; ++r)
        for (int k = 0; k < kWords; ++k) damaged_[r].bits[k] |= cells.bits[k];
}

template <class F>
void QtSurface::forDamaged(const Box& b, F&& f) const {
    if (b.empty()) return;
    const auto put = [&](int r, int end) {
        return [&, r, end](int from, int to) {
            f(Box{std::max(b.x0, from * kCellW), r, std::min(b.x1, to * kCellW), end});
        };
    };
    const int c0 = cellOf(b.x0), c1 = cellOf(b.x1 - 1);
    if (c0 >> 6 == c1 >> 6) {
        // In one word: a word per row, without a Cells.
        const int k = c0 >> 6;
        const std::uint64_t within = bitsOf(c0 & 63, c1 & 63);
        for (int r = b.y0; r < b.y1;) {
            const std::uint64_t m = damaged_[r].bits[k] & within;
            int end = r + 1;
            if (m == 0) {
                r = end;
                continue;
            }
            // Rows damaged alike make one box.
            while (end < b.y1 && (damaged_[end].bits[k] & within) == m) ++end;
            // Runs of one word are apart: none to join.
            for (std::uint64_t rest = m; rest != 0;) {
                const std::uint64_t low = rest & (~rest + 1), next = rest + low;
                f(Box{std::max(b.x0, (64 * k + std::countr_zero(low)) * kCellW), r,
                      std::min(b.x1, (64 * k + std::countr_zero(next)) * kCellW), end});
                rest &= next;
            }
            r = end;
        }
        return;
    }
    const Cells within = cellsOf(b.x0, b.x1);
    const auto damagedAt = [&](int r) {
        Cells c;
        for (int k = 0; k < kWords; ++k) c.bits[k] = damaged_[r].bits[k] & within.bits[k];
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
        forRuns(cells.bits, put(r, end));
        r = end;
    }
}

void QtSurface::finishFrame() {
    if (!framing_) return;
    framing_ = false;
    beforeWriting();
    const Box all = cut(0, 0, kWidth, kHeight);
    if (wholeFrame_) {
        fillBox(all, framePixel_);
        for (const Drawing& d : frame_) draw(d, all);
    } else {
        // The two lists in step: a drawing left out of one or put into the other damages its box.
        std::fill(std::begin(damaged_), std::end(damaged_), Cells{});
        const Drawings& was = contents_.drawings;
        Drawing* now = frame_.items.get();
        const std::size_t m = was.size(), n = frame_.size();
        const auto changed = [&](std::size_t k) {
            now[k].changed = true;
            damage(now[k].box());
        };
        constexpr std::size_t kLookAhead = 8;
        std::size_t i = 0, j = 0;
        while (i < m && j < n) {
            if (was[i].same(now[j])) {
                ++i, ++j;
                continue;
            }
            // One drawing gone or come is the likeliest (a brick broken, an explosion), then a
            // sprite that moved (a star, the ball); overlapping boxes tell it from its neighbour.
            std::size_t gone = 0, added = 0;
            for (std::size_t k = 1; k <= kLookAhead; ++k) {
                if (i + k < m && was[i + k].same(now[j])) {
                    gone = k;
                    break;
                }
                if (j + k < n && now[j + k].same(was[i])) {
                    added = k;
                    break;
                }
                if (k == 1 && was[i].moved(now[j])) break;
            }
            if (gone) {
                for (; gone; --gone) damage(was[i++].box());
            } else if (added) {
                for (; added; --added) changed(j++);
            } else {
                damage(was[i++].box());
                changed(j++);
            }
        }
        for (; i < m; ++i) damage(was[i].box());
        for (; j < n; ++j) changed(j);
        forDamaged(all, [&](const Box& b) { fillBox(b, framePixel_); });
        // A drawing that changed has its box damaged all over: the damaged cells inside it are the box.
        for (const Drawing& d : frame_) {
            if (d.changed)
                draw(d, d.box());
            else
                forDamaged(d.box(), [&](const Box& b) { draw(d, b); });
        }
    }
    std::swap(contents_.drawings, frame_);
    frame_.count = 0;
    contents_.known = true;
    contents_.fill = framePixel_;
}

void QtSurface::blitRow(const QtImageSurface& surface, int sx, int sy, int w, int dx, int dy) {
    const std::uint32_t* src = surface.pixels + static_cast<std::size_t>(sy) * surface.stride;
    std::uint32_t* dst = pixels_ + dy * stride_ + dx;
    if (!surface.keyed()) {
        copyPixels(dst, src + sx, w);
        return;
    }
    const int end = sx + w;
    const auto first = surface.runs.begin() + surface.rowRuns[static_cast<std::size_t>(sy)];
    const auto last = surface.runs.begin() + surface.rowRuns[static_cast<std::size_t>(sy) + 1];
    for (auto run = first; run != last; ++run) {
        const int a = std::max<int>(run->x, sx), b = std::min<int>(run->x + run->length, end);
        if (a < b) copyPixels(dst + (a - sx), src + a, b - a);
    }
}

void QtSurface::blitRows(const QtImageSurface& surface, int sx, int sy, const Box& to, const Box& clip) {
    const Box b = {std::max(to.x0, clip.x0), std::max(to.y0, clip.y0), std::min(to.x1, clip.x1),
                   std::min(to.y1, clip.y1)};
    if (b.empty()) return;
    for (int r = b.y0; r < b.y1; ++r) blitRow(surface, sx + (b.x0 - to.x0), sy + (r - to.y0), b.x1 - b.x0, b.x0, r);
}

void QtSurface::blitText(const Text& t, int dx, int dy, std::uint32_t colour, std::uint32_t brush, const Box& clip) {
    if (brush != kNoBrush) {
        const Box box = {std::max(dx, clip.x0), std::max(dy, clip.y0), std::min(dx + t.advance, clip.x1),
                         std::min(dy + t.lineHeight, clip.y1)};
        fillBox(box, brush);
    }
    // The rows inside the clip, each from its first to its last drawn pixel.
    const int x = dx + t.left, y = dy + t.top, w = t.right - t.left;
    for (int row = std::max(clip.y0, y), end = std::min(clip.y1, dy + t.bottom); row < end; ++row) {
        const Text::Span span = t.rows[static_cast<std::size_t>(row - y)];
        const int a = std::max(x + span.from, clip.x0), b = std::min(x + span.to, clip.x1);
        if (a >= b) continue;
        const std::size_t at = static_cast<std::size_t>(row - y) * w + static_cast<std::size_t>(a - x);
        blendPixels(pixels_ + row * stride_ + a, t.coverage.data() + at, colour, b - a);
    }
}

void QtSurface::draw(const Drawing& d, const Box& clip) {
    switch (d.kind) {
    case Drawing::pattern:
        blitPattern(*static_cast<const QtImageSurface*>(d.what),
                    *reinterpret_cast<const QtImageSurface::Pattern*>(static_cast<std::uintptr_t>(d.key)), d.dx, d.dy,
                    clip);
        break;
    case Drawing::rows:
        blitRows(*static_cast<const QtImageSurface*>(d.what), static_cast<int>(d.key & 0xFFFF),
                 static_cast<int>((d.key >> 16) & 0xFFFF), d.box(), clip);
        break;
    case Drawing::text:
        blitText(*static_cast<const Text*>(d.what), d.dx, d.dy, static_cast<std::uint32_t>(d.key),
                 static_cast<std::uint32_t>(d.key >> 32), clip);
        break;
    }
}

void QtSurface::drawPattern(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy) {
    if (!pixels_) return;
    endPainting();
    const auto& s = static_cast<const QtImageSurface&>(surface);
    if (const QtImageSurface::Pattern* p = s.pattern(sx, sy, w, h)) {
        if (p->count == 0) return;
        const Box box = cut(dx + p->left, dy + p->top, dx + p->right, dy + p->bottom);
        if (box.empty()) return;
        if (keeping(fit16(sx, sy, w, h, dx, dy))) {
            keep(dx, dy, box, Drawing::pattern, s.serial, reinterpret_cast<std::uintptr_t>(p), &s);
            return;
        }
        blitPattern(s, *p, dx, dy, cut(0, 0, kWidth, kHeight));
        return;
    }
    drawRows(s, sx, sy, w, h, dx, dy);
}

// A rectangle off the picture's pattern grid, or of an opaque picture: its rows as they are.
void QtSurface::drawRows(const QtImageSurface& s, int sx, int sy, int w, int h, int dx, int dy) {
    const int iw = s.image.width(), ih = s.image.height();
    // The source rectangle as a painter takes it: no size at all is the rest of the picture, and
    // what lies outside the picture is cut from the target too.
    if (w <= 0) w = iw - sx;
    if (h <= 0) h = ih - sy;
    if (sx < 0) dx -= sx, w += sx, sx = 0;
    if (sy < 0) dy -= sy, h += sy, sy = 0;
    w = std::min(w, iw - sx);
    h = std::min(h, ih - sy);
    // Then the back surface clips.
    if (dx < 0) sx -= dx, w += dx, dx = 0;
    if (dy < 0) sy -= dy, h += dy, dy = 0;
    w = std::min(w, width_ - dx);
    h = std::min(h, height_ - dy);
    if (w <= 0 || h <= 0) return;
    const Box box = {dx, dy, dx + w, dy + h};
    if (keeping(fit16(sx, sy, w, h, dx, dy))) {
        const auto field = [](int v, int at) {
            return static_cast<std::uint64_t>(static_cast<std::uint16_t>(v)) << at;
        };
        keep(dx, dy, box, Drawing::rows, s.serial, field(sx, 0) | field(sy, 16) | field(w, 32) | field(h, 48), &s);
        return;
    }
    blitRows(s, sx, sy, box, cut(0, 0, kWidth, kHeight));
}

void QtSurface::drawWave(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy,
                         const std::vector<int>& shifts) {
    for (int r = 0; r < h; ++r) {
        const int shift = r < static_cast<int>(shifts.size()) ? shifts[static_cast<std::size_t>(r)] : 0;
        drawPattern(surface, sx, sy + r, w, 1, dx + shift, dy + r);
    }
}

QtSurface::Text& QtSurface::laidOut(const TextStyle& style, const std::string& text) {
    const std::size_t n = texts_.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = (nextText_ + i) % n;
        Text& t = *texts_[k];
        if (t.matches(style, text)) {
            nextText_ = (k + 1) % n;
            t.lastUse = ++textUses_;
            return t;
        }
    }
    std::size_t k = n;
    if (n < kCachedTexts) {
        texts_.push_back(std::make_unique<Text>());
    } else {
        k = static_cast<std::size_t>(
            std::min_element(texts_.begin(), texts_.end(), [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; }) -
            texts_.begin());
        // Every kept text is in the frame in progress: it is drawn before one of them is replaced.
        if (framing_ && texts_[k]->lastUse > frameTextUses_) spill();
    }
    Text& t = *texts_[k];
    t.layOut(style, text);
    t.lastUse = ++textUses_;
    nextText_ = (k + 1) % texts_.size();
    return t;
}

void QtSurface::textOut(const TextStyle& style, int x, int y, const std::string& text) {
    if (!pixels_) return;
    endPainting();
    Text& t = laidOut(style, text);
    const std::uint32_t colour = pixelOf(style.color) & 0xFFFFFF;
    const std::uint32_t brush = style.brushClear ? kNoBrush : pixelOf(style.brushColor);
    int x0 = x + t.left, y0 = y + t.top, x1 = x + t.right, y1 = y + t.bottom;
    if (t.empty()) x0 = y0 = x1 = y1 = 0;
    if (!style.brushClear && t.advance > 0 && t.lineHeight > 0) {
        if (x0 >= x1 || y0 >= y1) x0 = x, y0 = y, x1 = x + t.advance, y1 = y + t.lineHeight;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + t.advance), y1 = std::max(y1, y + t.lineHeight);
    }
    const Box box = cut(x0, y0, x1, y1);
    if (box.empty()) return;
    if (keeping(fit16(x, y))) {
        keep(x, y, box, Drawing::text, t.serial, colour | static_cast<std::uint64_t>(brush) << 32, &t);
        return;
    }
    blitText(t, x, y, colour, brush, cut(0, 0, kWidth, kHeight));
}

}  // namespace tam
