/*
 * Keeps the picture in an image in memory and repaints only what differs from the frame that image
 * already holds. A frame starts with fill, which records the background; drawPattern, drawWave and
 * textOut then append drawings to a list instead of touching pixels. finishFrame compares that
 * list with the one kept for the same image, marks the cells of each difference and paints
 * background and drawings inside them, in order. The painter, flipBackSurface and backSurface
 * finish the frame first. Drawings outside a frame go straight into the image, whose contents then
 * count as unknown, so its next frame is painted whole.
 */
#include "platform/qt/surface.h"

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

// Short runs (the stars are mostly such) are copied in line, longer ones by memcpy.
inline void copyPixels(std::uint32_t* dst, const std::uint32_t* src, int n) {
    // A count of zero or less takes this branch and copies nothing, so a negative count never
    // reaches the cast to size_t below.
    if (n <= 8) {
        for (int i = 0; i < n; ++i) dst[i] = src[i];
    } else {
        std::memcpy(dst, src, static_cast<std::size_t>(n) * 4);
    }
}

// Divides a product of two bytes by 255, rounded, without a division. 255 * 255 = 65025 gives
// (65025 + 254 + 128) >> 8 = 255, and 128 * 255 = 32640 gives 128. A byte times 255 gives the byte
// back exactly, so a channel with coverage 0 keeps its value.
inline std::uint32_t div255(std::uint32_t v) { return (v + (v >> 8) + 0x80) >> 8; }

// dst = colour * coverage / 255 + dst * (255 - coverage) / 255, per channel, rounded as the painter
// blends text. The coverage's alpha byte is 0: the alpha byte stays. Only the coverage is kept and
// read, one stream where a colour-times-coverage array would be a second.
void blendPixels(std::uint32_t* dst, const std::uint32_t* coverage, std::uint32_t colour, int n) {
    // The vector loop takes groups of four pixels and leaves i where it stopped; the plain loop
    // does the rest by the same formula, so a pixel looks the same whichever loop reaches it.
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80), full = _mm_set1_epi16(0xFF);
    const auto b = static_cast<short>(colour & 0xFF), g = static_cast<short>((colour >> 8) & 0xFF),
               r = static_cast<short>((colour >> 16) & 0xFF);
    const __m128i paint = _mm_setr_epi16(b, g, r, 0, b, g, r, 0);
    const auto scale = [&](__m128i x, __m128i y) {
        __m128i v = _mm_mullo_epi16(x, y);
        // The same sum as div255 in 16-bit lanes. Its largest value, 65025 + 254 + 128 = 65407,
        // still fits, but only as an unsigned number, so the shifts must be the logical ones.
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
            // The two rounded parts never add up to more than 255, so no carry runs into the next
            // channel. Half coverage of white over black, k = 128, gives 128 + 0.
            out |= (div255(((colour >> shift) & 0xFF) * k) + div255(((d >> shift) & 0xFF) * (255 - k))) << shift;
        }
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

// Pictures and text layouts are told apart by serial: a freed one's address may come again.
std::uint64_t nextSerial() {
    // Pictures and texts draw from this one counter, so a picture and a text never share a serial.
    // The first one handed out is 1.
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
    // Has one entry for each row from top to bottom, blank rows included, so that draw can index
    // it by row - top.
    std::vector<Span> rows;               // from top to bottom
    std::vector<std::uint32_t> coverage;  // 0x00RRGGBB, each channel 0 to 255, right - left a row
    std::uint64_t lastUse = 0;
    std::uint64_t serial = 0;  // new with each layout

    bool empty() const { return left >= right || top >= bottom; }
    // The colours and the brush are left out on purpose: coverage does not depend on them, so one
    // layout serves a text in several colours.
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
    // The object may have held another text before. The new serial keeps drawings of the old
    // layout, still listed for an earlier frame, from passing for drawings of this one.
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
    // The line's top-left corner sits at (margin, margin) in this canvas. Taking margin off again
    // below makes the bounds relative to the drawing point, and they may be negative for a glyph
    // that hangs out to the left.
    QImage canvas(advance + 2 * margin, lineHeight + 2 * margin, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        // The block ends the painter before the pixels are read.
        QPainter p(&canvas);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QPoint(margin, margin + metrics.ascent()), s);
    }
    const auto lit = [&](int x, int y) { return (reinterpret_cast<const QRgb*>(canvas.constScanLine(y))[x] & 0xFFFFFF) != 0; };
    // The bounds start inside out, the minimum at the far edge and the maximum at 0, so a text
    // that lights no pixel leaves x0 >= x1.
    int x0 = canvas.width(), y0 = canvas.height(), x1 = 0, y1 = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (lit(x, y)) x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
    left = top = right = bottom = 0;
    // A text of blanks stops here with empty bounds and no rows, yet its advance and lineHeight
    // are set, so an opaque brush still fills its box.
    if (x0 >= x1) return;
    left = x0 - margin, right = x1 - margin, top = y0 - margin, bottom = y1 - margin;
    const int w = x1 - x0;
    coverage.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(y1 - y0));
    for (int y = y0; y < y1; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y)) + x0;
        Span span{0, 0};
        for (int x = 0; x < w; ++x) {
            coverage[static_cast<std::size_t>(y - y0) * w + x] = line[x] & 0xFFFFFF;
            if (line[x] & 0xFFFFFF) {
                // Equal ends mean that no pixel of the row has been seen yet. From the first one
                // on, to is greater than from, so from stays. Lit pixels at 3, 4 and 7 give the
                // span 3 to 8; the gap inside it has coverage 0 and blends to no change.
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

// A QPainter has to end before the image it paints on is destroyed. The unfinished frame is not
// drawn here.
QtSurface::~QtSurface() { endPainting(); }

// Hands out a painter on the back surface, opened at the first call and kept open until
// endPainting. The recorded frame is put into the image first, so that the painter's work lands on
// top of it. What it paints is in no list, hence the contents become unknown.
QPainter& QtSurface::painter() {
    if (!painter_.isActive() && !back_.isNull()) {
        finishFrame();
        beforeWriting();
        painter_.begin(&back_);
        contents_.known = false;
    }
    return painter_;
}

// The methods here that write pixels directly or swap the images call this first, so that no
// painter is still active on the image.
void QtSurface::endPainting() {
    if (painter_.isActive()) painter_.end();
}

const QImage& QtSurface::backSurface() {
    endPainting();
    finishFrame();
    return back_;
}

// Leaves the second image null, with which flipBackSurface does nothing and each frame is compared
// with the one just before it. The format matters: the blits treat a pixel as one 32-bit word.
void QtSurface::makeBackSurfaces(QImage& first, QImage& second) {
    first = QImage(kWidth, kHeight, QImage::Format_RGB32);
    second = QImage();
}

bool QtSurface::create(std::string& error) {
    endPainting();
    framing_ = false;
    makeBackSurfaces(back_, other_);
    // Both images start with unknown contents, so the first frame in each is painted whole.
    // Assigning new Contents also drops the old lists, which is why the room is reserved after
    // this line.
    contents_ = otherContents_ = Contents();
    // Room for a frame's drawings once, so that drawing never allocates.
    for (auto* list : {&contents_.drawings, &otherContents_.drawings, &frame_}) {
        list->clear();
        list->reserve(kFrameDrawings);
    }
    usePixels();
    if (back_.isNull()) {
        error = "Not enough memory for the back surface";
        return false;
    }
    // Recording a black background and finishing at once clears the image, so it never shows
    // uninitialised memory.
    fill(0);
    finishFrame();
    return true;
}

void QtSurface::destroy() {
    endPainting();
    // The pictures of an unfinished frame may be gone already: it is not drawn.
    framing_ = false;
    frame_.clear();
    back_ = other_ = QImage();
    contents_ = otherContents_ = Contents();
    // The null pointer is what makes fill, drawPattern and textOut return at once until create is
    // called again.
    pixels_ = nullptr;
}

void QtSurface::flipBackSurface() {
    if (other_.isNull()) return;
    endPainting();
    // The frame has to be finished before the swap: its list belongs to the image that is still
    // the back surface.
    finishFrame();
    std::swap(back_, other_);
    // The contents travel with their image. With two images the next frame is therefore compared
    // with the one before last, which is what the new back surface really holds.
    std::swap(contents_, otherContents_);
    usePixels();
}

// Has to run after each change of back_, because pixels_ and stride_ are plain copies of its
// address and row length. constBits is used because bits would detach a shared image and give it a
// private copy. The stride counts pixels, not bytes.
void QtSurface::usePixels() {
    // Written in place: whoever shares the image (the window's view, the X server) sees the frame.
    pixels_ = back_.isNull() ? nullptr : reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(back_.constBits()));
    stride_ = back_.isNull() ? 0 : static_cast<int>(back_.bytesPerLine() / 4);
}

// Gives a null image when the data is empty or cannot be decoded, an RGB32 one for an opaque
// picture and a premultiplied ARGB32 one when a colour is keyed out. makeSurface tells the two
// kinds apart by that format.
QImage QtSurface::decodePicture(const PictureSource& source) {
    QImage decoded;
    if (!source.bmp.empty())
        decoded.loadFromData(source.bmp.data(), static_cast<int>(source.bmp.size()), "BMP");
    if (decoded.isNull()) return decoded;
    QImage rgb = decoded.convertToFormat(QImage::Format_RGB32);
    if (!source.transparent || !source.hasTransparentColor) return rgb;
    const QRgb key = qRgb(source.transparentColor.r, source.transparentColor.g, source.transparentColor.b);
    // Coming from RGB32, each pixel starts with alpha 255, so premultiplying changes no colour and
    // the comparison with the key is exact. A matching pixel becomes 0 as a whole, alpha included.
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

// Finds the prepared cell for a source rectangle, or gives null, upon which drawPattern copies row
// by row. The first valid request fixes the grid for the life of the picture. The table is sized
// only then, so the pointers that recorded drawings keep into it stay good.
const QtImageSurface::Pattern* QtImageSurface::pattern(int sx, int sy, int w, int h) const {
    if (!keyed() || w <= 0 || h <= 0 || sx < 0 || sy < 0) return nullptr;
    if (gridW == 0) {
        if (sx + w > image.width() || sy + h > image.height()) return nullptr;
        // The whole grid at once, at the picture's first drawing: later frames find it made.
        gridW = w, gridH = h;
        // Columns and rows that do not fit whole are left out: a picture 100 wide with cells of 32
        // has 3 columns, and a request at 96 gets null.
        gridColumns = image.width() / w, gridRows = image.height() / h;
        patterns.resize(static_cast<std::size_t>(gridColumns * gridRows));
        for (int k = 0; k < gridColumns * gridRows; ++k)
            makePattern(patterns[static_cast<std::size_t>(k)], (k % gridColumns) * w, (k / gridColumns) * h);
    }
    if (w != gridW || h != gridH) return nullptr;
    // Looked up for every star of every frame: two divisions, not six.
    const int column = sx / w, row = sy / h;
    // The products catch a rectangle off the grid: with cells of 32, sx = 70 gives column 2, and 2
    // * 32 = 64 is not 70.
    if (column * w != sx || row * h != sy || column >= gridColumns || row >= gridRows) return nullptr;
    return &patterns[static_cast<std::size_t>(row * gridColumns + column)];
}

void QtImageSurface::makePattern(Pattern& p, int sx, int sy) const {
    // An index rather than a pointer, since patternRuns grows, and may move, while later cells are
    // made.
    p.first = static_cast<std::uint32_t>(patternRuns.size());
    for (int r = 0; r < gridH; ++r) {
        const auto row = static_cast<std::size_t>(sy + r);
        for (std::uint32_t k = rowRuns[row]; k < rowRuns[row + 1]; ++k) {
            // The picture's run is cut to the cell and made relative to it: the run 30 to 40 in a
            // cell from 32 to 64 becomes dx 0, length 8.
            const int a = std::max<int>(runs[k].x, sx), b = std::min<int>(runs[k].x + runs[k].length, sx + gridW);
            if (a < b)
                patternRuns.push_back(
                    {static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(a - sx), static_cast<std::uint16_t>(b - a)});
        }
    }
    p.count = static_cast<std::uint32_t>(patternRuns.size()) - p.first;
    // A fully clear cell gets no bounds; drawPattern checks the count before it uses them.
    if (p.count == 0) return;
    p.left = p.top = std::numeric_limits<std::uint16_t>::max();
    for (std::uint32_t k = p.first; k < p.first + p.count; ++k) {
        const PatternRun& run = patternRuns[k];
        p.left = std::min(p.left, run.dx), p.top = std::min(p.top, run.dy);
        p.right = std::max<std::uint16_t>(p.right, static_cast<std::uint16_t>(run.dx + run.length));
        p.bottom = std::max<std::uint16_t>(p.bottom, static_cast<std::uint16_t>(run.dy + 1));
    }
}

// Cuts a rectangle to the back surface. One that lies outside comes back with its ends crossed, so
// test the result with empty() before walking it.
QtSurface::Box QtSurface::cut(int x0, int y0, int x1, int y1) const {
    return {std::max(x0, 0), std::max(y0, 0), std::min(x1, back_.width()), std::min(y1, back_.height())};
}

// Copies the opaque runs of one cell. Only the clip keeps the writes inside the image, so it must
// itself lie within the back surface; dx and dy may be negative.
void QtSurface::blitPattern(const QtImageSurface& surface, const QtImageSurface::Pattern& pattern, int sx, int sy,
                            int dx, int dy, const Box& clip) {
    const uchar* bits = surface.image.constBits();
    const auto line = static_cast<std::size_t>(surface.image.bytesPerLine());
    const auto* run = surface.patternRuns.data() + pattern.first;
    for (const auto* end = run + pattern.count; run != end; ++run) {
        const int row = dy + run->dy;
        if (row < clip.y0 || row >= clip.y1) continue;
        const int start = dx + run->dx;
        const int a = std::max(start, clip.x0), b = std::min(start + static_cast<int>(run->length), clip.x1);
        if (a >= b) continue;
        const auto* src = reinterpret_cast<const std::uint32_t*>(bits + static_cast<std::size_t>(sy + run->dy) * line);
        // The source moves on by as much as the clip took off the left: a run starting at -3 is
        // copied from its fourth pixel to column 0.
        copyPixels(pixels_ + row * stride_ + a, src + sx + run->dx + (a - start), b - a);
    }
}

void QtSurface::fillBox(const Box& b, std::uint32_t pixel) {
    if (b.empty()) return;
    for (int r = b.y0; r < b.y1; ++r) fillPixels(pixels_ + r * stride_ + b.x0, b.x1 - b.x0, pixel);
}

// Starts a new frame and paints nothing yet. A frame still open is finished first. 0x00FF0000, for
// instance, is blue and becomes the pixel 0xFF0000FF.
void QtSurface::fill(std::uint32_t colorValue) {
    if (!pixels_) return;
    endPainting();
    finishFrame();
    // A colour value is 0x00BBGGRR.
    framePixel_ = pixelOf({static_cast<std::uint8_t>(colorValue & 0xFF), static_cast<std::uint8_t>((colorValue >> 8) & 0xFF),
                           static_cast<std::uint8_t>((colorValue >> 16) & 0xFF)});
    // Comparing lists only helps when the image is known to hold a listed frame on the same
    // background; otherwise everything is painted.
    wholeFrame_ = !contents_.known || contents_.fill != framePixel_;
    framing_ = true;
    frame_.clear();
    // Texts whose lastUse is above this mark have been used since the frame began; laidOut relies
    // on it before it replaces one.
    frameTextUses_ = textUses_;
}

// Records a drawing, or paints it at once when no frame is open. A recorded one keeps plain
// pointers to its picture or text, which therefore must stay alive and unchanged until
// finishFrame.
void QtSurface::add(const Wide& w) {
    if (w.box.empty()) return;
    static constexpr int lo = std::numeric_limits<std::int16_t>::min(), hi = std::numeric_limits<std::int16_t>::max();
    const auto fits = [](int v) { return v >= lo && v <= hi; };
    const bool small = fits(w.sx) && fits(w.sy) && fits(w.w) && fits(w.h) && fits(w.dx) && fits(w.dy);
    const auto narrow = [](int v) { return static_cast<std::int16_t>(std::clamp(v, lo, hi)); };
    // The list holds 16-bit numbers and a fixed count of drawings. When either limit is passed,
    // what is recorded so far is painted first, so the drawing order is kept; this drawing and the
    // later ones go directly into the image until the next fill.
    if (framing_ && (frame_.size() == kFrameDrawings || !small)) spill();
    if (framing_) {
        frame_.push_back({w.serial, w.what, w.cells, w.colour, w.brush, narrow(w.sx), narrow(w.sy), narrow(w.w),
                          narrow(w.h), narrow(w.dx), narrow(w.dy), narrow(w.box.x0), narrow(w.box.y0),
                          narrow(w.box.x1), narrow(w.box.y1), w.kind});
        return;
    }
    // Drawn over whatever is there: what the image holds is no longer its last frame.
    beforeWriting();
    draw(w, cut(0, 0, kWidth, kHeight));
    contents_.known = false;
}


void QtSurface::spill() {
    finishFrame();
    // Has to follow finishFrame, which sets the flag to true. More drawings are about to land on
    // the image that its list does not hold.
    contents_.known = false;
}

// Sets one bit for each cell that the columns x0 to x1 - 1 touch; the range must not be empty.
// Cells 62 to 65 set the top two bits of the first word and the lowest two of the second.
QtSurface::Cells QtSurface::cellsOf(int x0, int x1) {
    Cells cells{};
    const int c0 = x0 / kCellW, c1 = (x1 - 1) / kCellW;
    for (int k = 0; k < kWords; ++k) {
        const int lo = std::max(c0 - 64 * k, 0), hi = std::min(c1 - 64 * k, 63);
        if (lo <= hi)
            cells.bits[k] = (hi == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << hi) - 1) & ~((std::uint64_t{1} << lo) - 1);
    }
    return cells;
}

// Marks exact rows but whole cells across, so a little more than the box is repainted. The box
// must lie on the surface, since its rows index damaged_ directly.
void QtSurface::damage(const Box& b) {
    if (b.empty()) return;
    const Cells cells = cellsOf(b.x0, b.x1);
    for (int r = b.y0; r < b.y1; ++r)
        for (int k = 0; k < kWords; ++k) damaged_[r].bits[k] |= cells.bits[k];
}

// Calls f with the damaged parts of b as boxes that never overlap. That matters for text: blending
// the same pixel twice would make it heavier.
template <class F>
void QtSurface::forDamaged(const Box& b, F&& f) const {
    if (b.empty()) return;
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
        // Rows damaged alike make one box.
        while (end < b.y1 && damagedAt(end) == cells) ++end;
        // Runs of damaged cells, joined across words.
        int from = -1, to = -1;
        const auto put = [&] {
            // Cells are wider than the damage asked for, so the outer edges are cut back to b.
            if (from >= 0) f(Box{std::max(b.x0, from * kCellW), r, std::min(b.x1, to * kCellW), end});
        };
        for (int k = 0; k < kWords; ++k) {
            for (std::uint64_t m = cells.bits[k]; m != 0;) {
                const int first = std::countr_zero(m);
                const int count = std::countr_one(m >> first);
                const int a = 64 * k + first;
                // A run that ends at cell 64 and one that starts there are the same run, split
                // only by the word boundary. The start value -1 never matches.
                if (a == to) {
                    to = a + count;
                } else {
                    put();
                    from = a, to = a + count;
                }
                // Clears the run just taken. A full word is handled apart because shifting a
                // 64-bit value by 64 is undefined.
                m &= count == 64 ? 0 : ~(((std::uint64_t{1} << count) - 1) << first);
            }
        }
        put();
        r = end;
    }
}

// Paints the recorded frame and makes its list the image's contents. Without an open frame it does
// nothing, so callers need not check.
void QtSurface::finishFrame() {
    if (!framing_) return;
    framing_ = false;
    beforeWriting();
    const Box all = cut(0, 0, kWidth, kHeight);
    if (wholeFrame_) {
        fillBox(all, framePixel_);
        for (const Drawing& d : frame_) draw(wide(d), all);
    } else {
        // The two lists in step: a drawing left out of one or put into the other damages its box.
        std::fill(std::begin(damaged_), std::end(damaged_), Cells{});
        const std::vector<Drawing>& was = contents_.drawings;
        const std::size_t m = was.size(), n = frame_.size();
        constexpr std::size_t kLookAhead = 8;
        std::size_t i = 0, j = 0;
        while (i < m && j < n) {
            // Drawings paired here keep their order in both lists. Where no unpaired drawing
            // damages a cell, the image therefore already holds the right pixels.
            if (was[i].same(frame_[j])) {
                ++i, ++j;
                continue;
            }
            // One drawing gone or come is the likeliest (a brick broken, an explosion), then a
            // sprite that moved (a star, the ball); overlapping boxes tell it from its neighbour.
            std::size_t gone = 0, added = 0;
            const auto found = [&](std::size_t k) {
                if (i + k < m && was[i + k].same(frame_[j]))
                    gone = k;
                else if (j + k < n && frame_[j + k].same(was[i]))
                    added = k;
                return gone || added;
            };
            // If the old list is A B C and the new one A C, then at B the test finds C one place
            // further in the old list: gone is 1, B's box is damaged and C pairs up next. The move
            // is tried only when no single removal or addition explains the difference.
            if (!found(1) && was[i].moved(frame_[j])) {
                damage(was[i++].box());
                damage(frame_[j++].box());
                continue;
            }
            // The search is short to keep the comparison cheap. Missing a match further away costs
            // only extra repainting, since both drawings then damage their boxes.
            for (std::size_t k = 2; k <= kLookAhead && !gone && !added; ++k) found(k);
            if (gone) {
                for (; gone; --gone) damage(was[i++].box());
            } else if (added) {
                for (; added; --added) damage(frame_[j++].box());
            } else {
                damage(was[i++].box());
                damage(frame_[j++].box());
            }
        }
        for (; i < m; ++i) damage(was[i].box());
        for (; j < n; ++j) damage(frame_[j].box());
        forDamaged(all, [&](const Box& b) { fillBox(b, framePixel_); });
        // All drawings are gone through again, unchanged ones too, because the background fill has
        // just wiped whatever they had in the damaged cells. List order keeps the later ones on
        // top.
        for (const Drawing& d : frame_) {
            const Wide w = wide(d);
            forDamaged(w.box, [&](const Box& b) { draw(w, b); });
        }
    }
    // Swapping hands the old list's storage to the next frame, so the room reserved in create is
    // used again.
    std::swap(contents_.drawings, frame_);
    frame_.clear();
    contents_.known = true;
    contents_.fill = framePixel_;
}

// Copies part of one picture row. Nothing is checked here: the source columns must lie in the
// picture and the target on the surface, as drawPattern and draw have cut them. For a keyed
// picture, runs beside the wanted columns come out with a >= b and are skipped.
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

// Paints one drawing inside the clip. It may be called several times for the same drawing, once
// for each damaged box, so the result must not depend on how the area is divided.
void QtSurface::draw(const Wide& d, const Box& clip) {
    switch (d.kind) {
    case Drawing::pattern:
        blitPattern(*static_cast<const QtImageSurface*>(d.what), *d.cells, d.sx, d.sy, d.dx, d.dy, clip);
        break;
    case Drawing::rows: {
        const Box b = {std::max(d.dx, clip.x0), std::max(d.dy, clip.y0), std::min(d.dx + d.w, clip.x1),
                       std::min(d.dy + d.h, clip.y1)};
        if (b.empty()) break;
        const auto& surface = *static_cast<const QtImageSurface*>(d.what);
        for (int r = b.y0; r < b.y1; ++r) blitRow(surface, d.sx + (b.x0 - d.dx), d.sy + (r - d.dy), b.x1 - b.x0, b.x0, r);
        break;
    }
    case Drawing::text: {
        const Text& t = *static_cast<const Text*>(d.what);
        // The brush goes down before the glyphs, which blend with whatever is under them.
        if (d.brush != kNoBrush) {
            const Box brush = {std::max(d.dx, clip.x0), std::max(d.dy, clip.y0), std::min(d.dx + t.advance, clip.x1),
                               std::min(d.dy + t.lineHeight, clip.y1)};
            fillBox(brush, d.brush);
        }
        // The rows inside the clip, each from its first to its last drawn pixel.
        const int x = d.dx + t.left, y = d.dy + t.top, w = t.right - t.left;
        for (int row = std::max(clip.y0, y), end = std::min(clip.y1, d.dy + t.bottom); row < end; ++row) {
            const Text::Span span = t.rows[static_cast<std::size_t>(row - y)];
            const int a = std::max(x + span.from, clip.x0), b = std::min(x + span.to, clip.x1);
            if (a >= b) continue;
            const std::size_t at = static_cast<std::size_t>(row - y) * w + static_cast<std::size_t>(a - x);
            blendPixels(pixels_ + row * stride_ + a, t.coverage.data() + at, d.colour, b - a);
        }
        break;
    }
    }
}

void QtSurface::drawPattern(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy) {
    if (!pixels_) return;
    endPainting();
    const auto& s = static_cast<const QtImageSurface&>(surface);
    Wide d{};
    d.serial = s.serial;
    d.what = &s;
    d.colour = 0;
    d.brush = kNoBrush;
    if (const QtImageSurface::Pattern* p = s.pattern(sx, sy, w, h)) {
        d.kind = Drawing::pattern;
        d.cells = p;
        d.sx = sx, d.sy = sy, d.w = w, d.h = h, d.dx = dx, d.dy = dy;
        // The box is drawn tightly round the opaque pixels, so moving a sprite damages no more
        // than it shows. A cell without any gets an empty box, which add drops.
        d.box = p->count ? cut(dx + p->left, dy + p->top, dx + p->right, dy + p->bottom) : Box{0, 0, 0, 0};
        add(d);
        return;
    }
    const int iw = s.image.width(), ih = s.image.height();
    // The source rectangle as a painter takes it: no size at all is the rest of the picture, and
    // what lies outside the picture is cut from the target too.
    if (w <= 0) w = iw - sx;
    if (h <= 0) h = ih - sy;
    // The source is cut before the target because this moves the target as well: sx = -5, w = 20,
    // dx = 10 becomes sx = 0, w = 15, dx = 15. sx is reset last, since the other two need its old
    // value.
    if (sx < 0) dx -= sx, w += sx, sx = 0;
    if (sy < 0) dy -= sy, h += sy, sy = 0;
    w = std::min(w, iw - sx);
    h = std::min(h, ih - sy);
    // Then the back surface clips.
    if (dx < 0) sx -= dx, w += dx, dx = 0;
    // Here the source follows the target: dy = -3 skips the first three rows and draws the rest
    // from row 0.
    if (dy < 0) sy -= dy, h += dy, dy = 0;
    w = std::min(w, back_.width() - dx);
    h = std::min(h, back_.height() - dy);
    if (w <= 0 || h <= 0) return;
    d.kind = Drawing::rows;
    d.cells = nullptr;
    d.sx = sx, d.sy = sy, d.w = w, d.h = h, d.dx = dx, d.dy = dy;
    d.box = {dx, dy, dx + w, dy + h};
    add(d);
}

// Draws the picture row by row, each moved sideways by its own shift; rows beyond the end of
// shifts are not moved. Each visible row is a drawing of its own, so a wave of 200 rows can take
// 200 places in the frame's list.
void QtSurface::drawWave(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy,
                         const std::vector<int>& shifts) {
    for (int r = 0; r < h; ++r) {
        const int shift = r < static_cast<int>(shifts.size()) ? shifts[static_cast<std::size_t>(r)] : 0;
        drawPattern(surface, sx, sy + r, w, 1, dx + shift, dy + r);
    }
}

// Finds the text's layout or makes it. The search starts behind the last text used, so a frame
// that writes its texts in the same order as the one before finds each at the first try.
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
        // Each text is allocated by itself, so its address holds when the vector grows; recorded
        // drawings point to it.
        texts_.push_back(std::make_unique<Text>());
    } else {
        k = static_cast<std::size_t>(
            std::min_element(texts_.begin(), texts_.end(), [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; }) -
            texts_.begin());
        // Every kept text is in the frame in progress: it is drawn before one of them is replaced.
        if (framing_ && texts_[k]->lastUse > frameTextUses_) spill();
    }
    Text& t = *texts_[k];
    // Overwrites the layout in place, which is allowed only because no recorded drawing refers to
    // it any more.
    t.layOut(style, text);
    t.lastUse = ++textUses_;
    nextText_ = (k + 1) % texts_.size();
    return t;
}

void QtSurface::textOut(const TextStyle& style, int x, int y, const std::string& text) {
    if (!pixels_) return;
    endPainting();
    Text& t = laidOut(style, text);
    Wide d{};
    d.kind = Drawing::text;
    d.serial = t.serial;
    d.what = &t;
    d.cells = nullptr;
    d.dx = x, d.dy = y;
    // The alpha byte is removed because blendPixels adds colour times coverage in each byte and
    // has to leave the image's alpha alone.
    d.colour = pixelOf(style.color) & 0xFFFFFF;
    d.brush = style.brushClear ? kNoBrush : pixelOf(style.brushColor);
    int x0 = x + t.left, y0 = y + t.top, x1 = x + t.right, y1 = y + t.bottom;
    // A text without drawn pixels has no box of its own. Zeros here let add drop it, unless the
    // brush below gives it one.
    if (t.empty()) x0 = y0 = x1 = y1 = 0;
    if (!style.brushClear && t.advance > 0 && t.lineHeight > 0) {
        if (x0 >= x1 || y0 >= y1) x0 = x, y0 = y, x1 = x + t.advance, y1 = y + t.lineHeight;
        // The box takes in both the brush's area and the glyphs, which may reach beyond it; a part
        // left out would not be repainted when the text changes.
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + t.advance), y1 = std::max(y1, y + t.lineHeight);
    }
    d.box = cut(x0, y0, x1, y1);
    add(d);
}

}  // namespace tam
