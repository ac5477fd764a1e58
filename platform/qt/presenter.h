// The window's display: the back surface, taken to the client area by one output when a frame is
// finished, on the frame clock's schedule.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "platform/qt/backing_store_output.h"  // frameRect: where the frame goes in a view
#include "platform/qt/frame_clock.h"
#include "platform/qt/frame_output.h"
#include "platform/raster/surface.h"

namespace tam {

class QtPresenter : public QtSurface {
public:
    // How frames reach the screen. Automatic takes OpenGL with a blocking swap when the driver is
    // a hardware one, and the raster path on a software renderer, where uploading and compositing a
    // frame costs more than drawing it. The raster path is X11 shared memory where the server
    // offers it, else the backing store.
    enum class Path { automatic, openGL, raster };

    // scale: the frame shown that many times as large (1 to 4), each pixel a square block.
    explicit QtPresenter(Path path = Path::automatic, int scale = 1);
    ~QtPresenter() override;

    // The client-area widget: 640 x 480 times the scale, black until the first frame. The window
    // takes it over.
    QWidget* clientWidget() const { return output_->widget(); }
    void hideCursor();
    // Full screen: the client widget takes any size the window gives it and shows the frame at
    // the largest whole scale that fits, centred on black. Off: back to the fixed size of the scale.
    void setFullScreen(bool on);

    // Shows the frame at once; pacing is the frame clock's.
    void present() override;
    void waitVerticalBlank() override;
    // Frames presented so far.
    std::uint64_t presents() const { return presents_; }
    // Smooth motion: while on, a frame presented is kept as a step of the game, not shown, and
    // the frames shown are drawn between the last two steps by showBetween. Off forgets the steps.
    void holdSteps(bool on);
    bool holdingSteps() const { return holding_; }
    // Draws and shows the frame between the last two steps kept, for a moment on the monotonic
    // clock: the time since the last step over the time between the two.
    void showBetween(std::int64_t nowNs);
    // Shows the last step kept as it is, and forgets the steps.
    void showLastStep();
    // When the next frame runs, and the wake that runs it.
    FrameClock& clock() { return clock_; }
    std::string pathName() const { return output_->name(); }

protected:
    void makeBackSurfaces(QImage& first, QImage& second) override;
    void beforeWriting() override;

private:
    void updatePeriod();
    void show();

    int scale_ = 1;
    bool holding_ = false;
    std::int64_t stepNs_[2] = {};  // when the step before and the last step were kept
    FrameClock clock_;
    std::unique_ptr<FrameOutput> output_;
    std::uint64_t presents_ = 0;
};

}  // namespace tam
