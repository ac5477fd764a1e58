/*
 * Draws 640 x 480 frames with OpenGL in a native child window wrapped in a widget container.
 * GlOutput::show passes to GlFrameWindow::render, which makes the context, blitter and texture on
 * the first exposed call, then uploads the whole image, blits it and swaps; an expose takes the
 * same path outside the frame loop. The box of changes is ignored. The probe needs no window: it
 * asks an offscreen context for its renderer's name, which isSoftwareRenderer then judges.
 */
#include "platform/qt/gl_output.h"

#include <QExposeEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cctype>

#include "platform/qt/backing_store_output.h"

namespace tam {

namespace {

// Shared by the window and the probe, so both ask for the same kind of context. Depth and stencil
// are left out since only one flat texture is drawn.
QSurfaceFormat swapFormat() {
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setSwapInterval(1);  // the swap waits for the vertical blank
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    return format;
}

}  // namespace

// A native child window whose swap is the vertical-blank wait.
class GlFrameWindow : public QWindow {
public:
    explicit GlFrameWindow(const QImage& image) : image_(image) {
        setSurfaceType(QSurface::OpenGLSurface);
        setFormat(swapFormat());
        // Output only: keys, clicks and the cursor belong to the main window.
        setFlags(Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    }

    // The texture and the blitter's objects can be deleted only with their context current. The
    // context itself is this window's QObject child and goes after this body has run.
    ~GlFrameWindow() override {
        if (context_ && context_->makeCurrent(this)) {
            if (blitter_.isCreated()) blitter_.destroy();
            if (texture_) context_->functions()->glDeleteTextures(1, &texture_);
            context_->doneCurrent();
        }
    }

    // Uploads and swaps; false when the window cannot be drawn now (not exposed, no context).
    bool render() {
        // False tells the caller that no swap did the waiting, so it has to wait for the period by
        // its own clock.
        if (!isExposed()) return false;
        // Made once. After a failed create context_ stays set, so later calls do not try again but
        // stop at makeCurrent.
        if (!context_) {
            context_ = new QOpenGLContext(this);
            context_->setFormat(format());
            if (!context_->create()) return false;
        }
        if (!context_->makeCurrent(this)) return false;
        QOpenGLFunctions* gl = context_->functions();
        if (!blitter_.isCreated()) {
            blitter_.create();
            // QImage RGB32 is BGRA in memory: upload it as it stands and let the shader swap.
            blitter_.setRedBlueSwizzle(true);
            gl->glGenTextures(1, &texture_);
            gl->glBindTexture(GL_TEXTURE_2D, texture_);
            // The default minifying filter expects mipmaps, which this texture does not have;
            // without this line it would be incomplete and not sample the frame.
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            // Reserves the storage only; each frame then overwrites it in place.
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 640, 480, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        // The viewport counts device pixels, while the blit below works in logical ones: 1280 x
        // 960 at a ratio of 1.5 gives a viewport of 1920 x 1440.
        const qreal dpr = devicePixelRatio();
        const QSize pixels(qRound(width() * dpr), qRound(height() * dpr));
        gl->glViewport(0, 0, pixels.width(), pixels.height());
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        // The upload reads 640 * 480 * 4 = 1228800 bytes in one run, so size and row length must
        // match exactly. Any other image leaves the window black, yet it is still swapped and
        // counts as shown.
        if (!image_.isNull() && image_.width() == 640 && image_.height() == 480 &&
            image_.bytesPerLine() == 640 * 4) {
            gl->glBindTexture(GL_TEXTURE_2D, texture_);
            gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE,
                                image_.constBits());
            blitter_.bind();
            const QRect viewport(QPoint(0, 0), QSize(width(), height()));
            blitter_.blit(texture_, QOpenGLTextureBlitter::targetTransform(frameRect(viewport.size()), viewport),
                          QOpenGLTextureBlitter::OriginTopLeft);
            blitter_.release();
        }
        context_->swapBuffers(this);
        return true;
    }

protected:
    void exposeEvent(QExposeEvent*) override {
        // Shows the last frame again, e.g. after a menu covered the client area.
        if (isExposed()) render();
    }

private:
    // Read anew at each render, exposes included, so the image object must outlive this window.
    const QImage& image_;
    QOpenGLContext* context_ = nullptr;
    QOpenGLTextureBlitter blitter_;
    GLuint texture_ = 0;
};

std::string probeGlRenderer() {
    QOpenGLContext context;
    context.setFormat(swapFormat());
    if (!context.create()) return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return {};
    // The string belongs to the context, so it is copied before the context is released; a null
    // answer becomes an empty name.
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::string renderer = name ? name : "";
    context.doneCurrent();
    return renderer;
}

// Looks for known words anywhere in the name, whatever their case. An empty name gives false, the
// same answer as a hardware renderer, so a failed probe has to be told apart by the caller.
bool isSoftwareRenderer(const std::string& renderer) {
    std::string lower = renderer;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"llvmpipe", "softpipe", "swrast", "software", "lavapipe"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

GlOutput::GlOutput(const QImage& image, int scale, std::string renderer)
    : renderer_(std::move(renderer)), window_(new GlFrameWindow(image)) {
    // The container takes ownership of the window: deleting it deletes the window too, and both
    // QPointers turn null.
    container_ = QWidget::createWindowContainer(window_);
    container_->setFixedSize(640 * scale, 480 * scale);
    container_->setFocusPolicy(Qt::NoFocus);
    container_->setAttribute(Qt::WA_OpaquePaintEvent);
}

GlOutput::~GlOutput() {
    // A widget not yet taken over by a window is still ours.
    if (container_ && !container_->parent()) delete container_;
}

// Also false once the main window has destroyed the container, and the GL window with it.
bool GlOutput::show(const QRect&) { return window_ && window_->render(); }

void GlOutput::hideCursor() {
    if (window_) window_->setCursor(Qt::BlankCursor);
}

}  // namespace tam
