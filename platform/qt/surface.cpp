#include "platform/qt/surface.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <limits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "shell/ansi.h"

namespace tam {

namespace {

constexpr int kWidth = 640, kHeight = 480;

// Short runs (the stars are mostly such) are copied in line, longer ones by memcpy.
inline void copyPixels(std::uint32_t* dst, const std::uint32_t* src, int n) {
    if (n <= 8) {
        for (int i = 0; i < n; ++i) dst[i] = src[i];
    } else {
        std::memcpy(dst, src, static_cast<std::size_t>(n) * 4);
    }
}

inline std::uint32_t div255(std::uint32_t v) { return (v + (v >> 8) + 0x80) >> 8; }

// dst = source + dst * keep / 255, per byte, rounded as the painter blends text.
void blendPixels(std::uint32_t* dst, const std::uint32_t* source, const std::uint32_t* keep, int n) {
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80);
    const auto scale = [&](__m128i d, __m128i k) {
        __m128i v = _mm_mullo_epi16(d, k);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), half), 8);
    };
    for (; i + 4 <= n; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + i));
        const __m128i lo = scale(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(k, zero));
        const __m128i hi = scale(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(k, zero));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_add_epi8(_mm_packus_epi16(lo, hi), s));
    }
#endif
    for (; i < n; ++i) {
        const std::uint32_t d = dst[i], k = keep[i];
        std::uint32_t out = source[i];
        for (int shift = 0; shift < 32; shift += 8)
            out += div255(((d >> shift) & 0xFF) * ((k >> shift) & 0xFF)) << shift;
        dst[i] = out;
    }
}

inline void fillPixels(std::uint32_t* dst, int n, std::uint32_t pixel) {
    int i = 0;
#ifdef __SSE2__
    const __m128i four = _mm_set1_epi32(static_cast<int>(pixel));
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), four);
#endif
    for (; i < n; ++i) dst[i] = pixel;
}

std::uint32_t pixelOf(Color c) { return 0xFF000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b; }



}  // namespace

// A text as the canvas draws it, as segments of rows relative to the top-left corner it is drawn
// at. Each pixel of a segment keeps its coverage per colour channel; for the colour last drawn
// with, what the font colour adds and what share of the background stays. Pixels without
// coverage inside a segment leave the background as it is.
struct QtSurface::Text {
    std::string text, name;
    int height = 0;
    bool bold = false, italic = false;
    int advance = 0, lineHeight = 0;  // the box an opaque brush fills
    int left = 0, top = 0, right = 0, bottom = 0;  // the segments' bounds
    struct Segment {
        std::int16_t dx, dy;
        std::uint16_t length;
        std::uint32_t offset;  // its first pixel in the arrays below
    };
    std::vector<Segment> segments;
    std::vector<std::uint32_t> coverage;  // 0x00RRGGBB, each channel 0 to 255
    std::vector<std::uint32_t> source;    // colour times coverage
    std::vector<std::uint32_t> keep;      // 255 - coverage; the alpha byte always 255
    std::uint32_t sourceColor = kNoColour;  // what source was worked out for
    static constexpr std::uint32_t kNoColour = 0xFFFFFFFF;
    std::uint64_t lastUse = 0;

    bool matches(const TextStyle& s, const std::string& t) const {
        return s.height == height && s.bold == bold && s.italic == italic && t == text && s.name == name;
    }
    void layOut(const TextStyle& style, const std::string& t);
    void colour(std::uint32_t pixel);
};

void QtSurface::Text::layOut(const TextStyle& style, const std::string& t) {
    text = t;
    name = style.name;
    height = style.height;
    bold = style.bold;
    italic = style.italic;
    segments.clear();
    coverage.clear();
    sourceColor = kNoColour;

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
    // A gap this short costs less to blend through than a segment of its own.
    constexpr int kGap = 6;
    const int w = canvas.width();
    for (int y = 0; y < canvas.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < w;) {
            if ((row[x] & 0xFFFFFF) == 0) {
                ++x;
                continue;
            }
            int end = x + 1, blank = 0;
            for (int i = x + 1; i < w && blank < kGap; ++i) {
                if (row[i] & 0xFFFFFF) {
                    end = i + 1;
                    blank = 0;
                } else {
                    ++blank;
                }
            }
            segments.push_back({static_cast<std::int16_t>(x - margin), static_cast<std::int16_t>(y - margin),
                                static_cast<std::uint16_t>(end - x), static_cast<std::uint32_t>(coverage.size())});
            for (int i = x; i < end; ++i) coverage.push_back(row[i] & 0xFFFFFF);
            x = end;
        }
    }
    left = top = right = bottom = 0;
    if (!segments.empty()) {
        left = top = std::numeric_limits<int>::max();
        right = bottom = std::numeric_limits<int>::min();
        for (const Segment& g : segments) {
            left = std::min<int>(left, g.dx), right = std::max<int>(right, g.dx + g.length);
            top = std::min<int>(top, g.dy), bottom = std::max<int>(bottom, g.dy + 1);
        }
    }
    source.resize(coverage.size());
    keep.resize(coverage.size());
    for (std::size_t i = 0; i < coverage.size(); ++i) keep[i] = 0xFF000000u | (~coverage[i] & 0xFFFFFF);
}

void QtSurface::Text::colour(std::uint32_t pixel) {
    if (pixel == sourceColor) return;
    sourceColor = pixel;
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        const std::uint32_t c = coverage[i];
        source[i] = (div255(((pixel >> 16) & 0xFF) * (c >> 16)) << 16) |
                    (div255(((pixel >> 8) & 0xFF) * ((c >> 8) & 0xFF)) << 8) | div255((pixel & 0xFF) * (c & 0xFF));
    }
}

QString fromAnsi(const std::string& text) {
    // The game's texts are single-byte characters of the Western code page.
    const std::string utf8 = ansiToUtf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QtSurface::QtSurface() = default;

QtSurface::~QtSurface() { endPainting(); }

QPainter& QtSurface::painter() {
    if (!painter_.isActive() && !back_.isNull()) {
        painter_.begin(&back_);
        contents_.known = false;
    }
    return painter_;
}

void QtSurface::endPainting() {
    if (painter_.isActive()) painter_.end();
}

const QImage& QtSurface::backSurface() {
    endPainting();
    return back_;
}

void QtSurface::makeBackSurfaces(QImage& first, QImage& second) {
    first = QImage(kWidth, kHeight, QImage::Format_RGB32);
    second = QImage();
}

void QtSurface::Contents::add(int x0, int y0, int x1, int y1) {
    if (!known || x0 >= x1 || y0 >= y1) return;
    if (drawn.size() == kDrawnBoxes) {
        known = false;
        return;
    }
    drawn.push_back({static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0), static_cast<std::int16_t>(x1),
                     static_cast<std::int16_t>(y1)});
}

bool QtSurface::create(std::string& error) {
    endPainting();
    makeBackSurfaces(back_, other_);
    contents_ = otherContents_ = Contents();
    // Room for a frame's boxes once, so that drawing never allocates.
    contents_.drawn.reserve(kDrawnBoxes);
    otherContents_.drawn.reserve(kDrawnBoxes);
    usePixels();
    if (back_.isNull()) {
        error = "Not enough memory for the back surface";
        return false;
    }
    fill(0);
    return true;
}

void QtSurface::destroy() {
    endPainting();
    back_ = other_ = QImage();
    pixels_ = nullptr;
}

void QtSurface::flipBackSurface() {
    if (other_.isNull()) return;
    endPainting();
    std::swap(back_, other_);
    std::swap(contents_, otherContents_);
    usePixels();
}

void QtSurface::usePixels() {
    // Written in place: whoever shares the image (the window's view, the X server) sees the frame.
    pixels_ = back_.isNull() ? nullptr : reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(back_.constBits()));
    stride_ = back_.isNull() ? 0 : static_cast<int>(back_.bytesPerLine() / 4);
}

QImage QtSurface::decodePicture(const PictureSource& source) {
    QImage decoded;
    if (source.bmp)
        decoded.loadFromData(reinterpret_cast<const uchar*>(source.bmp->data()),
                             static_cast<int>(source.bmp->size()), "BMP");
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

const QtImageSurface::Pattern* QtImageSurface::pattern(int sx, int sy, int w, int h) const {
    if (!keyed() || w <= 0 || h <= 0 || sx < 0 || sy < 0 || sx + w > image.width() || sy + h > image.height())
        return nullptr;
    const int columns = image.width() / w, rows = image.height() / h;
    if (gridW == 0) {
        // The whole grid at once, at the picture's first drawing: later frames find it made.
        gridW = w, gridH = h;
        patterns.resize(static_cast<std::size_t>(columns * rows));
        for (int k = 0; k < columns * rows; ++k) makePattern(patterns[static_cast<std::size_t>(k)], (k % columns) * w, (k / columns) * h);
    }
    if (w != gridW || h != gridH || sx % w != 0 || sy % h != 0) return nullptr;
    return &patterns[static_cast<std::size_t>((sy / h) * columns + sx / w)];
}

void QtImageSurface::makePattern(Pattern& p, int sx, int sy) const {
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

void QtSurface::blitPattern(const QtImageSurface& surface, const QtImageSurface::Pattern& pattern, int sx, int sy,
                            int dx, int dy) {
    drawn(dx + pattern.left, dy + pattern.top, dx + pattern.right, dy + pattern.bottom);
    const uchar* bits = surface.image.constBits();
    const auto line = static_cast<std::size_t>(surface.image.bytesPerLine());
    const int width = back_.width(), height = back_.height();
    const auto* run = surface.patternRuns.data() + pattern.first;
    for (const auto* end = run + pattern.count; run != end; ++run) {
        const int row = dy + run->dy;
        if (row < 0 || row >= height) continue;
        const int start = dx + run->dx;
        const int a = std::max(start, 0), b = std::min(start + static_cast<int>(run->length), width);
        if (a >= b) continue;
        const auto* src = reinterpret_cast<const std::uint32_t*>(bits + static_cast<std::size_t>(sy + run->dy) * line);
        copyPixels(pixels_ + row * stride_ + a, src + sx + run->dx + (a - start), b - a);
    }
}

void QtSurface::fillBox(int x, int y, int w, int h, std::uint32_t pixel) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, back_.width()), y1 = std::min(y + h, back_.height());
    if (x0 >= x1 || y0 >= y1) return;
    for (int r = y0; r < y1; ++r) fillPixels(pixels_ + r * stride_ + x0, x1 - x0, pixel);
}

void QtSurface::drawn(int x0, int y0, int x1, int y1) {
    contents_.add(std::max(x0, 0), std::max(y0, 0), std::min(x1, back_.width()), std::min(y1, back_.height()));
}

void QtSurface::fill(std::uint32_t colorValue) {
    if (!pixels_) return;
    endPainting();
    // A colour value is 0x00BBGGRR.
    const std::uint32_t pixel = pixelOf({static_cast<std::uint8_t>(colorValue & 0xFF),
                                         static_cast<std::uint8_t>((colorValue >> 8) & 0xFF),
                                         static_cast<std::uint8_t>((colorValue >> 16) & 0xFF)});
    // Most of a frame is its fill: what the image's last frame left of it stays as it is.
    if (contents_.known && contents_.fill == pixel) {
        for (const Box& b : contents_.drawn) fillBox(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0, pixel);
    } else {
        fillBox(0, 0, back_.width(), back_.height(), pixel);
    }
    contents_.known = true;
    contents_.fill = pixel;
    contents_.drawn.clear();
}

void QtSurface::blitRow(const QtImageSurface& surface, int sx, int sy, int w, int dx, int dy) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(surface.image.constScanLine(sy));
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

void QtSurface::drawPattern(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy) {
    if (!pixels_) return;
    endPainting();
    const auto& s = static_cast<const QtImageSurface&>(surface);
    if (const QtImageSurface::Pattern* p = s.pattern(sx, sy, w, h)) {
        blitPattern(s, *p, sx, sy, dx, dy);
        return;
    }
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
    w = std::min(w, back_.width() - dx);
    h = std::min(h, back_.height() - dy);
    if (w <= 0 || h <= 0) return;
    drawn(dx, dy, dx + w, dy + h);
    for (int r = 0; r < h; ++r) blitRow(s, sx, sy + r, w, dx, dy + r);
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
    if (!style.brushClear) {
        fillBox(x, y, t.advance, t.lineHeight, pixelOf(style.brushColor));
        drawn(x, y, x + t.advance, y + t.lineHeight);
    }
    drawn(x + t.left, y + t.top, x + t.right, y + t.bottom);
    t.colour(pixelOf(style.color) & 0xFFFFFF);
    const int width = back_.width(), height = back_.height();
    for (const Text::Segment& segment : t.segments) {
        const int row = y + segment.dy;
        if (row < 0 || row >= height) continue;
        const int start = x + segment.dx;
        const int a = std::max(start, 0), b = std::min(start + segment.length, width);
        if (a >= b) continue;
        const std::size_t at = segment.offset + static_cast<std::size_t>(a - start);
        blendPixels(pixels_ + row * stride_ + a, t.source.data() + at, t.keep.data() + at, b - a);
    }
}

}  // namespace tam
