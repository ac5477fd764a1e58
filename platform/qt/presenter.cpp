#include "platform/qt/presenter.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include "platform/qt/backing_store_output.h"
#include "platform/qt/gl_output.h"
#include "platform/qt/wayland/client.h"
#include "platform/qt/wayland/shm_output.h"
#include "platform/qt/x11/server.h"
#include "platform/qt/x11/shm_output.h"

namespace tam {

QtPresenter::QtPresenter(Path path, int scale) {
    scale = std::clamp(scale, 1, 4);
    scale_ = scale;
    // The outputs keep a reference to the back surface: it is replaced in place, never moved.
    const QImage& image = backSurface();
    // A software GL keeps a thread per core and tens of megabytes once loaded: without direct
    // rendering on the X server it is all there can be, so do not even load it to ask.
    const bool hardwareGl = wayland::running() ? wayland::hasRenderNode() : x11OffersHardwareGl();
    if (path == Path::openGL || (path == Path::automatic && hardwareGl)) {
        std::string renderer = probeGlRenderer();
        const bool usable = !renderer.empty();
        if (path == Path::openGL ? usable : usable && !isSoftwareRenderer(renderer)) {
            output_ = std::make_unique<GlOutput>(image, scale, std::move(renderer));
        }
    }
    // Drawn where the server reads: see makeBackSurfaces.
    if (!output_) output_ = ShmOutput::open(image, scale);
    if (!output_) output_ = wayland::ShmOutput::open(image, scale);
    if (output_ && output_->swapWaits()) clock_.expectWaitingSwap();
    if (!output_) output_ = std::make_unique<BackingStoreOutput>(image, scale);
    trackChanges(output_->sendsChanges());
    QWidget* client = clientWidget();
    QPalette palette = client->palette();
    palette.setColor(QPalette::Window, Qt::black);
    client->setPalette(palette);
}

QtPresenter::~QtPresenter() = default;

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
    output_->hideCursor();
}

// The native window of a widget's top level, whose screen is plain to ask (a widget works it out,
// and allocates doing so, each time it is asked).
static const QWindow* handleOf(const QWidget* widget) {
    const QWidget* top = widget ? widget->window() : nullptr;
    return top ? top->windowHandle() : nullptr;
}

void QtPresenter::updatePeriod() {
    const QWindow* handle = handleOf(clientWidget());
    const QScreen* screen = handle ? handle->screen() : QGuiApplication::primaryScreen();
    const double drawn = output_ ? output_->drawRate() : 0.0;
    clock_.setRefreshRate(drawn > 0 ? drawn : screen ? screen->refreshRate() : 60.0);
}

void QtPresenter::waitVerticalBlank() {
    updatePeriod();
    clock_.waitForPeriod();
}

void QtPresenter::makeBackSurfaces(QImage& first, QImage& second) {
    // Memory the output reads itself (X11 shared memory), else the surface's own.
    QImage own = output_ ? output_->backSurface() : QImage();
    if (own.isNull()) return QtSurface::makeBackSurfaces(first, second);
    first = own;
    second = QImage();
}

void QtPresenter::beforeWriting() {
    if (output_) output_->beforeWriting();
}

void QtPresenter::holdSteps(bool on) {
    if (!on) forgetSteps();
    holding_ = on;
}

void QtPresenter::present() {
    ++presents_;
    if (holding_ && keepStep()) {
        stepNs_[0] = stepNs_[1];
        stepNs_[1] = monotonicNs();
        return;
    }
    backSurface();  // finishes the frame's drawing
    show();
}

void QtPresenter::showBetween(std::int64_t nowNs) {
    if (keptSteps() == 0) return;
    const double between = static_cast<double>(stepNs_[1] - stepNs_[0]);
    const double since = static_cast<double>(nowNs - stepNs_[1]);
    drawBetween(keptSteps() == 2 && between > 0 ? since / between : 1.0);
    show();
}

void QtPresenter::showLastStep() {
    if (keptSteps() == 0) return;
    drawBetween(1.0);
    forgetSteps();
    show();
}

void QtPresenter::show() {
    updatePeriod();
    const QRect changed = takeChanged();
    output_->setChangedParts(changedParts());
    if (clock_.paced()) {
        // Shown at once: the frame loop holds the next frame back until the next period.
        clock_.shownAtOnce();
        output_->show(changed);
        return;
    }
    const std::int64_t start = monotonicNs();
    const bool shown = output_->show(changed);
    clock_.swapped(start, monotonicNs(), shown);
}

}  // namespace tam
