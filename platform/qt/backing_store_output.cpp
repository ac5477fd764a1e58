#include "platform/qt/backing_store_output.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "platform/raster/pixels.h"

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
    whole_ = true;
    setAttribute(Qt::WA_PaintOnScreen, false);
    update();
}

void FrameWidget::showChanged(const QRect& changed, std::span<const QRect> parts) {
    const QRect frame = frameRect(size());
    const int factor = frame.width() / 640;
    if (image_.isNull() || image_.size() != QSize(640, 480)) return repaint();
    // Our own blow-up, so that a part of it is drawn as it is: Qt's scaling of a part of the
    // frame need not land on the pixels of its scaling of the whole.
    if (factor > 1 && scaled_.size() != frame.size()) {
        scaled_ = QImage(frame.size(), QImage::Format_RGB32);
        whole_ = true;
    } else if (factor == 1 && !scaled_.isNull()) {
        scaled_ = QImage();
    }
    const QRect part = whole_ ? image_.rect() : changed & image_.rect();
    // Only the parts are scaled, where known; the box is repainted (a region of many parts would
    // be allocated, frame after frame).
    if (factor > 1 && (whole_ || parts.empty()))
        raster::scaleRectInto(image_, part, factor, scaled_, QPoint());
    else if (factor > 1)
        for (const QRect& p : parts) raster::scaleRectInto(image_, p, factor, scaled_, QPoint());
    if (whole_) {
        whole_ = false;
        return repaint();
    }
    if (!part.isEmpty()) repaint(QRect(frame.topLeft() + part.topLeft() * factor, part.size() * factor));
}

void FrameWidget::paintEvent(QPaintEvent* event) {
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
    const QRect frame = frameRect(size());
    if (frame.size() == image_.size()) {
        p.drawImage(frame.topLeft(), image_);
    } else if (scaled_.size() == frame.size() && !whole_) {
        const QRect part = event->rect() & frame;
        p.drawImage(part.topLeft(), scaled_, part.translated(-frame.topLeft()));
    } else {
        // Without smooth transformation a scaled frame keeps its pixels sharp.
        p.drawImage(frame, image_);
    }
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

bool BackingStoreOutput::show(const QRect& changed) {
    const std::span<const QRect> parts = parts_;
    parts_ = {};
    if (!widget_) return false;
    widget_->showChanged(changed, parts);
    return true;
}

}  // namespace tam
