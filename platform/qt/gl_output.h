// Frames by OpenGL: uploaded into a texture and drawn in a native child window whose buffer swap
// is the wait for the vertical blank.
#pragma once

#include <QPointer>
#include <memory>
#include <string>

#include "platform/qt/frame_output.h"

namespace tam {

class GlFrameWindow;

class GlOutput : public FrameOutput {
public:
    GlOutput(const QImage& image, int scale, std::string renderer);
    ~GlOutput() override;

    QWidget* widget() const override { return container_; }
    std::string name() const override { return "OpenGL (" + renderer_ + ")"; }
    bool swapWaits() const override { return true; }
    bool show(const QRect& changed) override;
    void hideCursor() override;

private:
    std::string renderer_;
    QPointer<GlFrameWindow> window_;
    QPointer<QWidget> container_;
};

// The GL_RENDERER string of a context made with the default format, empty when there is no GL.
std::string probeGlRenderer();
bool isSoftwareRenderer(const std::string& renderer);

}  // namespace tam
