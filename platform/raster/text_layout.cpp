/*
 * Draws a text with Qt into an off-screen image, reads the glyphs' coverage back, trims it to the
 * drawn box and keeps it for later frames. A lookup walks the kept texts from just after the last
 * one used; on a miss a slot is picked, its old holder is told to the caller, and the new text is
 * laid out there. A slot just added by roomFor() is null until layOutAt() fills it, so the two
 * calls belong directly together.
 */
#include "platform/raster/text_layout.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "platform/raster/display_list.h"
#include "shell/ansi.h"

namespace tam {

QString fromAnsi(const std::string& text) {
    const std::string utf8 = ansiToUtf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

namespace raster {

void LaidOutText::layOut(const TextStyle& style, const std::string& t) {
    text = t;
    name = style.name;
    height = style.height;
    bold = style.bold;
    italic = style.italic;
    rows.clear();
    coverage.clear();
    serial = newSerial();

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
        // The painter lives only in this block, so drawing has ended before the pixels are read.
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
    // The box starts inside out: a text that draws nothing, such as a blank, leaves x0 >= x1 and
    // returns below without rows or coverage, but with its advance and line height set.
    int x0 = cw, y0 = ch, x1 = 0, y1 = 0;
    for (int y = 0; y < ch; ++y) {
        const QRgb* l = line(y);
        int a = 0, b = cw;
        while (a < cw && (l[a] & 0xFFFFFF) == 0) ++a;
        // Past this check the row has a drawn pixel, so the search from the right needs no bound.
        if (a == cw) continue;
        while ((l[b - 1] & 0xFFFFFF) == 0) --b;
        x0 = std::min(x0, a), x1 = std::max(x1, b), y0 = std::min(y0, y), y1 = y + 1;
    }
    left = top = right = bottom = 0;
    if (x0 >= x1) return;
    // Back from canvas to text coordinates: with a margin of 20, ink from canvas column 18 gives
    // left = -2, an overhang.
    left = x0 - margin, right = x1 - margin, top = y0 - margin, bottom = y1 - margin;
    const int w = x1 - x0;
    coverage.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(y1 - y0));
    for (int y = y0; y < y1; ++y) {
        const QRgb* l = line(y) + x0;
        Span span{0, 0};
        for (int x = 0; x < w; ++x) {
            coverage[static_cast<std::size_t>(y - y0) * w + x] = l[x] & 0xFFFFFF;
            if (l[x] & 0xFFFFFF) {
                // from == to holds only until the row's first drawn pixel. Ink in columns 3 and 7
                // gives {3, 8}, the gap included.
                if (span.from == span.to) span.from = static_cast<std::int16_t>(x);
                span.to = static_cast<std::int16_t>(x + 1);
            }
        }
        rows.push_back(span);
    }
}

LaidOutText* TextCache::find(const TextStyle& style, const std::string& text) {
    const std::size_t n = texts_.size();
    for (std::size_t i = 0; i < n; ++i) {
        // With next_ at 5 of 8 texts the order is 5, 6, 7, 0 to 4. An empty cache never gets to
        // the division by n.
        const std::size_t k = (next_ + i) % n;
        LaidOutText& t = *texts_[k];
        if (t.matches(style, text)) {
            next_ = (k + 1) % n;
            t.lastUse = ++uses_;
            return &t;
        }
    }
    return nullptr;
}

std::size_t TextCache::roomFor() {
    const std::size_t n = texts_.size();
    if (n < kSize) {
        texts_.push_back(nullptr);
        return n;
    }
    return static_cast<std::size_t>(
        std::min_element(texts_.begin(), texts_.end(), [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; }) -
        texts_.begin());
}

LaidOutText& TextCache::layOutAt(std::size_t k, const TextStyle& style, const std::string& text) {
    if (!texts_[k]) texts_[k] = std::make_unique<LaidOutText>();
    LaidOutText& t = *texts_[k];
    // A reused slot keeps its object, so a pointer to it from an earlier lookup now shows the new
    // text.
    t.layOut(style, text);
    t.lastUse = ++uses_;
    next_ = (k + 1) % texts_.size();
    return t;
}

}  // namespace raster
}  // namespace tam
