// Frames straight from shared memory into the client area's X window (see ShmView): the back
// surface is the memory the server reads. A window of another depth than the screen's is painted
// through the backing store instead.
#pragma once

#include <QPointer>
#include <QSize>
#include <memory>

#include "platform/qt/backing_store_output.h"
#include "platform/qt/frame_output.h"
#include "platform/raster/narrowing.h"

namespace tam {

class ShmView;

class ShmOutput : public FrameOutput {
public:
    // Null unless the display is a local X server that takes our pixels as they are.
    static std::unique_ptr<ShmOutput> open(const QImage& image, int scale);
    ~ShmOutput() override;

    QWidget* widget() const override { return widget_; }
    std::string name() const override { return "X11 shared memory"; }
    QImage backSurface() override;
    void beforeWriting() override;
    bool sendsChanges() const override { return true; }
    void setChangedParts(std::span<const QRect> parts) override { parts_ = parts; }
    bool show(const QRect& changed) override;

private:
    ShmOutput(std::unique_ptr<ShmView> view, const QImage& image, int scale);
    QSize viewPixels() const;
    bool directWindow(std::uint32_t& window);
    bool showDirect(const QRect& changed);
    void showAgain();

    std::unique_ptr<ShmView> shm_;
    const QImage& image_;
    QPointer<FrameWidget> widget_;
    int shownSlot_ = -1;  // what the window shows, for an expose
    QSize clearedArea_;
    std::span<const QRect> parts_;  // of the frame being shown
    bool whole_ = true;  // the window is to get the whole frame, not just what changed
    raster::Narrowing narrowed_;  // a scaled frame's parts, narrowed to what differs
};

}  // namespace tam
