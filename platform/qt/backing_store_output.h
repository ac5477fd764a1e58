// Frames painted into the window's backing store: the plain path, on any platform Qt has.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/qt/frame_output.h"

namespace tam {

// The client-area widget that paints the frame, scaled by whole steps and centred on black (see
// frameRect). Direct, it is a native window Qt does not paint: an output of its own draws into it,
// and an expose is told to onExpose.
class FrameWidget : public QWidget {
public:
    FrameWidget(const QImage& image, int scale, bool direct);

    std::function<void()> onExpose;
    bool direct() const { return direct_; }
    // Painted by Qt from now on, as when not direct.
    void leaveDirect();
    QPaintEngine* paintEngine() const override { return direct_ ? nullptr : QWidget::paintEngine(); }
    // Painted by Qt: repaints only where the frame's changed part lands, scaled; the whole
    // widget after a resize or when what it shows is not known.
    void showChanged(const QRect& changed, std::span<const QRect> parts = {});

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const QImage& image_;
    bool direct_;
    QImage scaled_;      // the frame last shown, at the widget's scale above 1
    bool whole_ = true;  // scaled_ is to be made again whole
};

class BackingStoreOutput : public FrameOutput {
public:
    BackingStoreOutput(const QImage& image, int scale);
    ~BackingStoreOutput() override;

    QWidget* widget() const override { return widget_; }
    std::string name() const override { return "raster"; }
    bool sendsChanges() const override { return true; }
    void setChangedParts(std::span<const QRect> parts) override { parts_ = parts; }
    bool show(const QRect& changed) override;

private:
    QPointer<FrameWidget> widget_;
    std::span<const QRect> parts_;  // of the frame being shown
};

// Where a frame goes in a view of that size: the largest whole multiple of 640 x 480 that fits
// (at least 1), centred.
QRect frameRect(QSize area);

}  // namespace tam
