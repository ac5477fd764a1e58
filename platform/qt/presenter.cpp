#include "platform/qt/presenter.h"

#include <QExposeEvent>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/qt/x11/shm_view.h"
#include "platform/raster/pixels.h"

namespace tam {

namespace {

QSurfaceFormat swapFormat() {
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setSwapInterval(1);  // the swap waits for the vertical blank
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    return format;
}

}  // namespace

// The raster path. Straight from shared memory (see ShmView), the widget is a native window Qt
// does not paint: an expose shows the last frame again. Elsewhere (no X11, a remote X server)
// the back surface is painted into the window's backing store.
class RasterFrameWidget : public QWidget {
public:
    RasterFrameWidget(const QImage& image, int scale, bool direct) : image_(image), direct_(direct) {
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

    std::function<void()> onExpose;
    bool direct() const { return direct_; }
    void leaveDirect() {
        direct_ = false;
        setAttribute(Qt::WA_PaintOnScreen, false);
        update();
    }
    QPaintEngine* paintEngine() const override { return direct_ ? nullptr : QWidget::paintEngine(); }

protected:
    void paintEvent(QPaintEvent*) override {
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

private:
    const QImage& image_;
    bool direct_;
};

// The OpenGL path: a native child window whose swap is the vertical-blank wait.
class GlFrameWindow : public QWindow {
public:
    explicit GlFrameWindow(const QImage& image) : image_(image) {
        setSurfaceType(QSurface::OpenGLSurface);
        setFormat(swapFormat());
        // Output only: keys, clicks and the cursor belong to the main window.
        setFlags(Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    }

    ~GlFrameWindow() override {
        if (context_ && context_->makeCurrent(this)) {
            if (blitter_.isCreated()) blitter_.destroy();
            if (texture_) context_->functions()->glDeleteTextures(1, &texture_);
            context_->doneCurrent();
        }
    }

    // Uploads and swaps; false when the window cannot be drawn now (not exposed, no context).
    bool render() {
        if (!isExposed()) return false;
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
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 640, 480, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        const qreal dpr = devicePixelRatio();
        const QSize pixels(qRound(width() * dpr), qRound(height() * dpr));
        gl->glViewport(0, 0, pixels.width(), pixels.height());
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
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
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::string renderer = name ? name : "";
    context.doneCurrent();
    return renderer;
}

bool x11OffersHardwareGl() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return true;  // not X11: only the GL itself can tell
    for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
        const auto cookie = xcb_query_extension(connection, static_cast<uint16_t>(std::strlen(name)), name);
        xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
        const bool present = reply && reply->present;
        std::free(reply);
        if (present) return true;
    }
    return false;
}

bool isSoftwareRenderer(const std::string& renderer) {
    std::string lower = renderer;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"llvmpipe", "softpipe", "swrast", "software", "lavapipe"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

QRect frameRect(QSize area) {
    const int factor = std::max(1, std::min(area.width() / 640, area.height() / 480));
    const QSize size(640 * factor, 480 * factor);
    return QRect(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
}

QtPresenter::QtPresenter(Path path, int scale) {
    scale = std::clamp(scale, 1, 4);
    scale_ = scale;
    // The views keep a reference to the back surface: it is replaced in place, never moved.
    const QImage& image = backSurface();
    // A software GL keeps a thread per core and tens of megabytes once loaded: without direct
    // rendering on the X server it is all there can be, so do not even load it to ask.
    if (path == Path::openGL || (path == Path::automatic && x11OffersHardwareGl())) {
        renderer_ = probeGlRenderer();
        const bool usable = !renderer_.empty();
        if (path == Path::openGL ? usable : usable && !isSoftwareRenderer(renderer_)) path_ = Path::openGL;
    }
    if (path_ == Path::openGL) {
        gl_ = new GlFrameWindow(image);
        container_ = QWidget::createWindowContainer(gl_);
        container_->setFixedSize(640 * scale, 480 * scale);
        container_->setFocusPolicy(Qt::NoFocus);
        container_->setAttribute(Qt::WA_OpaquePaintEvent);
        paced_ = false;
    } else {
        // Drawn where the server reads: see makeBackSurfaces.
        shm_ = ShmView::open();
        raster_ = new RasterFrameWidget(image, scale, shm_ != nullptr);
        raster_->onExpose = [this] { showAgain(); };
        paced_ = true;
    }
    QWidget* client = clientWidget();
    QPalette palette = client->palette();
    palette.setColor(QPalette::Window, Qt::black);
    client->setPalette(palette);
}

QtPresenter::~QtPresenter() {
    if (raster_) raster_->onExpose = nullptr;
    // A widget not yet taken over by a window is still ours.
    if (container_ && !container_->parent()) delete container_;
    if (raster_ && !raster_->parent()) delete raster_;
}

QWidget* QtPresenter::clientWidget() const {
    if (container_) return container_;
    return raster_;
}

void QtPresenter::setFullScreen(bool on) {
    QWidget* client = clientWidget();
    if (on) {
        client->setMinimumSize(0, 0);
        client->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        client->setFixedSize(640 * scale_, 480 * scale_);
    }
}

void QtPresenter::hideCursor() {
    if (QWidget* client = clientWidget()) client->setCursor(Qt::BlankCursor);
    if (gl_) gl_->setCursor(Qt::BlankCursor);
}

std::string QtPresenter::pathName() const {
    return path_ == Path::openGL ? "OpenGL (" + renderer_ + ")" : "raster";
}

bool QtPresenter::paced() const { return paced_; }

// The native window of a widget's top level, whose screen and pixel ratio are plain to ask (a
// widget works them out, and allocates doing so, each time it is asked).
static const QWindow* handleOf(const QWidget* widget) {
    const QWidget* top = widget ? widget->window() : nullptr;
    return top ? top->windowHandle() : nullptr;
}

void QtPresenter::updatePeriod() {
    const QWindow* handle = handleOf(clientWidget());
    const QScreen* screen = handle ? handle->screen() : QGuiApplication::primaryScreen();
    const double hz = sanitizedRefreshRate(screen ? screen->refreshRate() : 60.0);
    pacer_.setPeriod(1e9 / hz);
}

void QtPresenter::pacedWait() { sleepUntilNs(pacer_.nextBoundary(monotonicNs())); }

void QtPresenter::waitVerticalBlank() {
    updatePeriod();
    pacedWait();
}

void QtPresenter::makeBackSurfaces(QImage& first, QImage& second) {
    if (!shm_) return QtSurface::makeBackSurfaces(first, second);
    first = shm_->image(0);
    second = QImage();
}

void QtPresenter::beforeWriting() {
    if (shm_) shm_->settle();
}

QSize QtPresenter::viewPixels() const {
    const QWindow* handle = handleOf(raster_);
    const qreal ratio = handle ? handle->devicePixelRatio() : 1.0;
    return QSize(qRound(raster_->width() * ratio), qRound(raster_->height() * ratio));
}

bool QtPresenter::directWindow(std::uint32_t& window) {
    if (!shm_ || !raster_ || !raster_->direct() || !raster_->isVisible()) return false;
    window = static_cast<std::uint32_t>(raster_->winId());
    if (shm_->fits(window)) return true;
    // A window of another depth than the screen's: Qt converts, as it does without us.
    raster_->leaveDirect();
    return false;
}

bool QtPresenter::showDirect() {
    std::uint32_t window = 0;
    if (!directWindow(window)) return false;
    const QSize area = viewPixels();
    const QRect frame = frameRect(area);
    if (area != clearedArea_) {
        shm_->clearAround(window, frame, area);
        clearedArea_ = area;
    }
    if (frame.width() == 640) {
        shm_->show(window, 0, frame.topLeft());
        shownSlot_ = 0;
        return true;
    }
    if (!shm_->ensure(1, frame.size())) return false;
    shm_->settle();
    raster::scaleInto(backSurface(), shm_->image(1), frame.width() / 640);
    shm_->show(window, 1, frame.topLeft());
    shownSlot_ = 1;
    return true;
}

void QtPresenter::showAgain() {
    std::uint32_t window = 0;
    if (!directWindow(window)) {
        if (raster_) raster_->update();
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

void QtPresenter::present() {
    backSurface();  // finishes the frame's drawing
    ++presents_;
    updatePeriod();
    if (path_ != Path::openGL || paced_ || !gl_) {
        // Shown at once: the frame loop holds the next frame back until the next period.
        lastPresentNs_ = monotonicNs();
        if (showDirect()) return;
        if (raster_)
            raster_->repaint();
        else if (gl_)
            gl_->render();
        return;
    }
    const std::int64_t start = monotonicNs();
    const bool swapped = gl_->render();
    const std::int64_t end = monotonicNs();
    if (!swapped) {
        // Hidden or minimized: nothing waits for the screen, so the schedule does.
        pacedWait();
        lastPresentNs_ = monotonicNs();
        return;
    }
    if (monitor_.add(end - start, pacer_.periodNs()) && !monitor_.throttled()) paced_ = true;
    // A swap that suddenly stops waiting (some drivers while the window is covered) must not
    // let the loop spin.
    if (lastPresentNs_ != 0 && static_cast<double>(end - lastPresentNs_) < 0.5 * pacer_.periodNs())
        pacedWait();
    lastPresentNs_ = monotonicNs();
}

std::int64_t QtPresenter::nextFrameNs() {
    const std::int64_t now = monotonicNs();
    // A swap that waits for the vertical blank has done the waiting.
    if (path_ == Path::openGL && !paced_ && gl_) return now;
    return pacer_.nextBoundary(now);
}

}  // namespace tam
