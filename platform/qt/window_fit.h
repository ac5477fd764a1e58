// Sizing the window to the screen: the largest whole scale that fits, and a menu bar that grows
// with the scale.
#pragma once

#include <QFont>
#include <QMargins>
#include <QSize>
#include <functional>

class QMenuBar;

namespace tam {

inline constexpr int kMostScale = 4;

// The largest scale from 1 to most at which the field (640 x 480 times it) with a menu bar of
// barHeight(scale) above it and the frame around both fits in area; 1 when none does.
int largestFittingScale(int most, QSize area, QMargins frame, const std::function<int(int)>& barHeight);

// The font a menu bar shows at a scale: base, that many times as large.
QFont scaledFont(const QFont& base, int scale);

// The width a window needs for the whole caption in its title bar: the text in the desktop's
// title font, made bold as many window managers draw it, with room for the icon and three buttons.
int titleBarWidth(const QString& caption);

// The height of the bar with its font at each scale, as its style lays it out; measured on a
// hidden twin with the same items and style, so that the bar itself does not change.
class MenuBarHeights {
public:
    explicit MenuBarHeights(const QMenuBar& bar);
    int operator()(int scale) const;

private:
    const QMenuBar& bar_;
    QFont base_;
    mutable int heights_[kMostScale + 1] = {};
};

}  // namespace tam
