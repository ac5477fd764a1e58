#include "platform/qt/backing_store_output.h"

#include <QPainter>
#include <algorithm>

namespace tam {

QRect frameRect(QSize area) {
    const int factor = std::max(1, std::min(area.width() / 640, area.height() / 480));
    const QSize size(640 * factor, 480 * factor);
    return QRect(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
}

FrameWidget::FrameWidget(const QImage& image, int scale, bool direct) : image_(image), direct_(direct) {
    if (direct_) {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(640 * scale, 480 * scale);
}

void FrameWidget::leaveDirect() {
    direct_ = false;
    setAttribute(Qt::WA_PaintOnScreen, false);
    update();
}

void FrameWidget::paintEvent(QPaintEvent*) {
    if (direct_) {
        if (onExpose) onExpose();
        return;
    }
    QPainter p(this);
    if (image_.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Without smooth transformation a scaled frame keeps its pixels sharp.
    const QRect frame = frameRect(size());
    if (frame.size() == image_.size())
        p.drawImage(frame.topLeft(), image_);
    else
        p.drawImage(frame, image_);
    // Around the frame (nothing in the window, the borders in full screen) is black.
    const int w = width(), h = height(), top = frame.top(), left = frame.left();
    const int below = frame.bottom() + 1, right = frame.right() + 1;
    if (top > 0) p.fillRect(0, 0, w, top, Qt::black);
    if (below < h) p.fillRect(0, below, w, h - below, Qt::black);
    if (left > 0) p.fillRect(0, top, left, frame.height(), Qt::black);
    if (right < w) p.fillRect(right, top, w - right, frame.height(), Qt::black);
}

BackingStoreOutput::BackingStoreOutput(const QImage& image, int scale)
    : widget_(new FrameWidget(image, scale, false)) {}

BackingStoreOutput::~BackingStoreOutput() {
    // A widget not yet taken over by a window is still ours.
    if (widget_ && !widget_->parent()) delete widget_;
}

bool BackingStoreOutput::show(const QRect&) {
    if (!widget_) return false;
    widget_->repaint();
    return true;
}

}  // namespace tam
