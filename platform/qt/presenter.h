// The window's display: the back surface shown in the client area after the vertical blank.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/qt/pacing.h"
#include "platform/qt/surface.h"

namespace tam {

class GlFrameWindow;
class RasterFrameWidget;

class QtPresenter : public QtSurface {
public:
    // How frames reach the screen. Automatic takes OpenGL with a blocking swap when the driver is
    // a hardware one, and the raster path on a software renderer, where uploading and compositing a
    // frame costs more than drawing it.
    enum class Path { automatic, openGL, raster };

    explicit QtPresenter(Path path = Path::automatic);
    ~QtPresenter() override;

    // The client-area widget: 640 x 480, black until the first frame. The window takes it over.
    QWidget* clientWidget() const;
    void hideCursor();

    void present() override;
    void waitVerticalBlank() override;

    // "OpenGL (<renderer>)" or "raster", and whether presents are paced by a timed wait.
    std::string pathName() const;
    bool paced() const;

private:
    void updatePeriod();
    void pacedWait();

    Path path_ = Path::raster;
    std::string renderer_;
    QPointer<RasterFrameWidget> raster_;
    QPointer<GlFrameWindow> gl_;
    QPointer<QWidget> container_;
    FramePacer pacer_;
    SwapMonitor monitor_;
    bool paced_ = true;
    std::int64_t lastPresentNs_ = 0;
};

// The GL_RENDERER string of a context made with the default format, empty when there is no GL.
std::string probeGlRenderer();
bool isSoftwareRenderer(const std::string& renderer);
// False when the X server has no direct rendering (Xvfb, VNC): its GL can only be a software one.
bool x11OffersHardwareGl();

}  // namespace tam
