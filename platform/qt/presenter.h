// The window's display: the back surface shown in the client area after the vertical blank.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/qt/pacing.h"
#include "platform/raster/surface.h"

namespace tam {

class GlFrameWindow;
class RasterFrameWidget;
class ShmView;

class QtPresenter : public QtSurface {
public:
    // How frames reach the screen. Automatic takes OpenGL with a blocking swap when the driver is
    // a hardware one, and the raster path on a software renderer, where uploading and compositing a
    // frame costs more than drawing it.
    enum class Path { automatic, openGL, raster };

    // scale: the frame shown that many times as large (1 to 4), each pixel a square block.
    explicit QtPresenter(Path path = Path::automatic, int scale = 1);
    ~QtPresenter() override;

    // The client-area widget: 640 x 480 times the scale, black until the first frame. The window
    // takes it over.
    QWidget* clientWidget() const;
    void hideCursor();
    // Full screen: the client widget takes any size the window gives it and shows the frame at
    // the largest whole scale that fits, centred on black. Off: back to the fixed size of the scale.
    void setFullScreen(bool on);

    // Shows the frame at once; pacing is the frame loop's: see nextFrameNs.
    void present() override;
    void waitVerticalBlank() override;
    // Frames presented so far, and when the frame loop may go on after one (monotonic clock): at
    // the next period boundary of the screen's refresh, at once when the buffer swap itself waited.
    std::uint64_t presents() const { return presents_; }
    std::int64_t nextFrameNs();
    // Whether frames go straight from shared memory to the X server.
    bool direct() const { return shm_ != nullptr; }

    // "OpenGL (<renderer>)" or "raster", and whether presents are paced by a timed wait.
    std::string pathName() const;
    bool paced() const;

protected:
    void makeBackSurfaces(QImage& first, QImage& second) override;
    void beforeWriting() override;

private:
    void updatePeriod();
    void pacedWait();
    QSize viewPixels() const;
    bool directWindow(std::uint32_t& window);
    bool showDirect();
    void showAgain();

    Path path_ = Path::raster;
    int scale_ = 1;
    std::string renderer_;
    QPointer<RasterFrameWidget> raster_;
    QPointer<GlFrameWindow> gl_;
    QPointer<QWidget> container_;
    FramePacer pacer_;
    SwapMonitor monitor_;
    bool paced_ = true;
    std::int64_t lastPresentNs_ = 0;
    std::uint64_t presents_ = 0;
    // Straight from shared memory: the back surface itself at 640 x 480; at a larger scale, an
    // image the frame is scaled into.
    std::unique_ptr<ShmView> shm_;
    int shownSlot_ = -1;  // what the window shows, for an expose
    QSize clearedArea_;
};

// Where a frame goes in a view of that size: the largest whole multiple of 640 x 480 that fits
// (at least 1), centred.
QRect frameRect(QSize area);

// The GL_RENDERER string of a context made with the default format, empty when there is no GL.
std::string probeGlRenderer();
bool isSoftwareRenderer(const std::string& renderer);
// False when the X server has no direct rendering (Xvfb, VNC): its GL can only be a software one.
bool x11OffersHardwareGl();

}  // namespace tam
