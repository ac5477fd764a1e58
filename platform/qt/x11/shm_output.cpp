#include "platform/qt/x11/shm_output.h"

#include <QWindow>
#include <algorithm>

#include "platform/qt/x11/shm_view.h"
#include "platform/raster/narrowing.h"
#include "platform/raster/pixels.h"

namespace tam {

std::unique_ptr<ShmOutput> ShmOutput::open(const QImage& image, int scale) {
    std::unique_ptr<ShmView> view = ShmView::open();
    if (!view) return nullptr;
    return std::unique_ptr<ShmOutput>(new ShmOutput(std::move(view), image, scale));
}

ShmOutput::ShmOutput(std::unique_ptr<ShmView> view, const QImage& image, int scale)
    : shm_(std::move(view)), image_(image), widget_(new FrameWidget(image, scale, true)) {
    widget_->onExpose = [this] { showAgain(); };
}

ShmOutput::~ShmOutput() {
    if (!widget_) return;
    widget_->onExpose = nullptr;
    // A widget not yet taken over by a window is still ours.
    if (!widget_->parent()) delete widget_;
}

QImage ShmOutput::backSurface() { return shm_->image(0); }

void ShmOutput::beforeWriting() { shm_->settle(); }

// The native window of a widget's top level, whose pixel ratio is plain to ask (a widget works it
// out, and allocates doing so, each time it is asked).
static const QWindow* handleOf(const QWidget* widget) {
    const QWidget* top = widget ? widget->window() : nullptr;
    return top ? top->windowHandle() : nullptr;
}

QSize ShmOutput::viewPixels() const {
    const QWindow* handle = handleOf(widget_);
    const qreal ratio = handle ? handle->devicePixelRatio() : 1.0;
    return QSize(qRound(widget_->width() * ratio), qRound(widget_->height() * ratio));
}

bool ShmOutput::directWindow(std::uint32_t& window) {
    if (!widget_ || !widget_->direct() || !widget_->isVisible()) return false;
    window = static_cast<std::uint32_t>(widget_->winId());
    if (shm_->fits(window)) return true;
    // A window of another depth than the screen's: Qt converts, as it does without us.
    widget_->leaveDirect();
    return false;
}

bool ShmOutput::show(const QRect& changed) {
    if (showDirect(changed)) return true;
    // What the window shows is no longer known: the whole frame, once it is ours again.
    whole_ = true;
    if (!widget_) return false;
    widget_->repaint();
    return true;
}

// Only the changed part is scaled and sent, so that a frame costs what changed in it, whatever
// the scale; the rest of the window still shows the frame before, equal there. At a scale the parts
// are first narrowed to the pixels that differ from the frame shown.
bool ShmOutput::showDirect(const QRect& changed) {
    std::uint32_t window = 0;
    if (!directWindow(window)) return false;
    const QSize area = viewPixels();
    const QRect frame = frameRect(area);
    if (area != clearedArea_) {
        shm_->clearAround(window, frame, area);
        clearedArea_ = area;
        whole_ = true;
    }
    const int scale = frame.width() / 640;
    const int slot = scale == 1 ? 0 : 1;
    // At a larger scale, an image the frame is scaled into; a new one holds nothing yet.
    if (slot == 1 && shm_->image(1).size() != frame.size()) {
        if (!shm_->ensure(1, frame.size())) return false;
        whole_ = true;
    }
    if (shownSlot_ != slot) whole_ = true;
    const QRect all(0, 0, 640, 480);
    const QRect part = whole_ ? all : changed & all;
    const bool inParts = !whole_ && !parts_.empty();
    std::span<const QRect> parts = inParts ? parts_ : std::span<const QRect>(&part, 1);
    parts_ = {};
    const bool whole = whole_;
    whole_ = false;
    shownSlot_ = slot;
    if (part.isEmpty()) return true;
    if (scale == 1) {
        shm_->show(window, 0, frame.topLeft(), parts);
        return true;
    }
    // The server only reads the image: it may be read while it does.
    if (!whole) parts = narrowed_.narrow(image_, parts, shm_->image(1), scale);
    if (parts.empty()) return true;
    shm_->settle();
    // The parts at the scale, in a room of their own: narrowed (or the whole frame), they are
    // at most as many.
    QRect scaled[raster::Narrowing::kMaxParts];
    std::size_t n = 0;
    for (const QRect& p : parts.first(std::min(parts.size(), std::size(scaled)))) {
        raster::scaleRectInto(image_, p, scale, shm_->image(1), QPoint());
        scaled[n++] = QRect(p.topLeft() * scale, p.size() * scale);
    }
    shm_->show(window, slot, frame.topLeft(), std::span<const QRect>(scaled, n));
    return true;
}

void ShmOutput::showAgain() {
    std::uint32_t window = 0;
    if (!directWindow(window)) {
        if (widget_) widget_->update();
        return;
    }
    const QSize area = viewPixels();
    const QRect frame = frameRect(area);
    shm_->clearAround(window, frame, area);
    clearedArea_ = area;
    if (shownSlot_ == 0 && frame.width() == 640)
        shm_->show(window, 0, frame.topLeft());
    else if (shownSlot_ == 1 && frame.size() == shm_->image(1).size())
        shm_->show(window, 1, frame.topLeft());
    else
        shm_->clearAround(window, QRect(), area);  // nothing shown yet, or at another scale: black
    shm_->flush();
}

}  // namespace tam
