/*
 * Measures what the window needs at each whole scale: largestFittingScale asks a height function
 * such as MenuBarHeights, which lays out its test bar in the font that scaledFont gives.
 */
#include "platform/qt/window_fit.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMenuBar>
#include <algorithm>

namespace tam {

int largestFittingScale(int most, QSize area, QMargins frame, const std::function<int(int)>& barHeight) {
    // Tries from the top down: with most 4, an area of 1920 x 1040, no frame and a bar of 25 per
    // scale, 3 fails (1920 x 1515) and 2 is returned (1280 x 1010).
    for (int s = std::clamp(most, 1, kMostScale); s > 1; --s) {
        const int w = 640 * s + frame.left() + frame.right();
        const int h = 480 * s + barHeight(s) + frame.top() + frame.bottom();
        if (w <= area.width() && h <= area.height()) return s;
    }
    return 1;
}

QFont scaledFont(const QFont& base, int scale) {
    QFont font = base;
    // pixelSize() is -1 for a font set in points, so such a font is scaled by its point size.
    if (base.pixelSize() > 0)
        font.setPixelSize(base.pixelSize() * scale);
    else
        font.setPointSizeF(base.pointSizeF() * scale);
    return font;
}

int titleBarWidth(const QString& caption) {
    int widest = 0;
    // The desktop's title font where the platform tells it, else its font for everything.
    for (QFont font : {QFontDatabase::systemFont(QFontDatabase::TitleFont), QApplication::font()}) {
        font.setBold(true);
        const QFontMetrics metrics(font);
        // A button is about as wide as the bar is high, the bar some one and a half lines.
        const int button = metrics.height() * 3 / 2 + 4;
        widest = std::max(widest, metrics.horizontalAdvance(caption) + 4 * button + 2 * metrics.averageCharWidth());
    }
    return widest;
}

// The font is copied now, so that enlarging the bar later does not compound the scales. The bar
// must outlive this object.
MenuBarHeights::MenuBarHeights(const QMenuBar& bar) : bar_(bar), base_(bar.font()) {}

int MenuBarHeights::operator()(int scale) const {
    scale = std::clamp(scale, 1, kMostScale);
    int& h = heights_[scale];
    // Zero marks a scale not measured yet.
    if (h == 0) {
        QMenuBar twin;
        twin.setStyle(bar_.style());
        for (QAction* action : bar_.actions()) twin.addAction(action->text());
        twin.setFont(scaledFont(base_, scale));
        h = twin.heightForWidth(640 * scale);
        if (h <= 0) h = twin.sizeHint().height();
    }
    return h;
}

}  // namespace tam
