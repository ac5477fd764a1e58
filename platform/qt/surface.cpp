#include "platform/qt/surface.h"

#include <QFontMetrics>

#include "shell/ansi.h"

namespace tam {

QString fromAnsi(const std::string& text) {
    // The game's texts are single-byte characters of the Western code page.
    const std::string utf8 = ansiToUtf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QtSurface::QtSurface() = default;

QtSurface::~QtSurface() { endPainting(); }

bool QtSurface::create(std::string& error) {
    endPainting();
    back_ = QImage(640, 480, QImage::Format_RGB32);
    if (back_.isNull()) {
        error = "Not enough memory for the back surface";
        return false;
    }
    back_.fill(Qt::black);
    return true;
}

void QtSurface::destroy() {
    endPainting();
    back_ = QImage();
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
    if (surface->image.isNull()) return nullptr;
    return surface;
}

QPainter& QtSurface::painter() {
    if (!painter_.isActive()) painter_.begin(&back_);
    return painter_;
}

void QtSurface::endPainting() {
    if (painter_.isActive()) painter_.end();
}

const QImage& QtSurface::backSurface() {
    endPainting();
    return back_;
}

void QtSurface::fill(std::uint32_t colorValue) {
    if (back_.isNull()) return;
    endPainting();
    // A colour value is 0x00BBGGRR.
    back_.fill(qRgb(colorValue & 0xFF, (colorValue >> 8) & 0xFF, (colorValue >> 16) & 0xFF));
}

void QtSurface::drawPattern(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy) {
    if (back_.isNull()) return;
    const auto& image = static_cast<const QtImageSurface&>(surface).image;
    painter().drawImage(QPoint(dx, dy), image, QRect(sx, sy, w, h));
}

void QtSurface::drawWave(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy,
                         const std::vector<int>& shifts) {
    if (back_.isNull()) return;
    const auto& image = static_cast<const QtImageSurface&>(surface).image;
    QPainter& p = painter();
    for (int r = 0; r < h; ++r) {
        const int shift = r < static_cast<int>(shifts.size()) ? shifts[static_cast<std::size_t>(r)] : 0;
        p.drawImage(QPoint(dx + shift, dy + r), image, QRect(sx, sy + r, w, 1));
    }
}

void QtSurface::beginText() {
    if (!back_.isNull()) painter();
}

void QtSurface::endText() {}

const QFont& QtSurface::fontFor(const TextStyle& style) {
    const bool same = fontKey_ && fontKey_->height == style.height && fontKey_->bold == style.bold &&
                      fontKey_->italic == style.italic && fontKey_->name == style.name;
    if (!same) {
        font_ = QFont(QString::fromStdString(style.name));
        // A negative height is the character height without internal leading: the em size.
        font_.setPixelSize(std::max(1, style.height < 0 ? -style.height : style.height));
        font_.setBold(style.bold);
        font_.setItalic(style.italic);
        fontKey_ = style;
    }
    return font_;
}

void QtSurface::textOut(const TextStyle& style, int x, int y, const std::string& text) {
    if (back_.isNull()) return;
    QPainter& p = painter();
    p.setFont(fontFor(style));
    const QFontMetrics metrics(p.font());
    const QString s = fromAnsi(text);
    if (!style.brushClear) {
        const QRect box(x, y, metrics.horizontalAdvance(s), metrics.height());
        p.fillRect(box, QColor(style.brushColor.r, style.brushColor.g, style.brushColor.b));
    }
    p.setPen(QColor(style.color.r, style.color.g, style.color.b));
    p.drawText(QPoint(x, y + metrics.ascent()), s);
}

}  // namespace tam
