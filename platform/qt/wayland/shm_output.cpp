#include "platform/qt/wayland/shm_output.h"

#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "platform/qt/pacing.h"
#include "platform/qt/wayland/client.h"
#include "platform/raster/pixels.h"

namespace tam::wayland {

struct ShmOutputListeners {
    static void released(void* data, wl_buffer*) { static_cast<ShmOutput::Buffer*>(data)->busy = false; }
    static void done(void* data, wl_callback* callback, std::uint32_t ms) {
        auto* out = static_cast<ShmOutput*>(data);
        wl_callback_destroy(callback);
        if (out->frameCallback_ == callback) out->frameCallback_ = nullptr;
        out->callbacksCome_ = true;
        out->heardDone(ms);
    }
};
static const wl_buffer_listener bufferListener = {&ShmOutputListeners::released};
static const wl_callback_listener frameListener = {&ShmOutputListeners::done};

namespace {

// More parts than this a buffer does not keep: the box around them is drawn instead.
constexpr std::size_t kStaleParts = 2048;
// More than this go to the compositor as their box: each part is a request it adds up.
constexpr std::size_t kDamageParts = 256;

void addStale(std::vector<QRect>& stale, QRect& box, bool& inParts, std::span<const QRect> parts) {
    for (const QRect& p : parts) box |= p;
    if (!inParts) return;
    if (stale.size() + parts.size() > kStaleParts) {
        inParts = false;
        stale.clear();
        return;
    }
    stale.insert(stale.end(), parts.begin(), parts.end());
}

}  // namespace


std::unique_ptr<ShmOutput> ShmOutput::open(const QImage& image, int scale) {
    Client* client = Client::get();
    if (!client) return nullptr;
    return std::unique_ptr<ShmOutput>(new ShmOutput(*client, image, scale));
}

ShmOutput::ShmOutput(Client& client, const QImage& image, int scale)
    : client_(client), image_(image), widget_(new FrameWidget(image, scale, true)) {
    widget_->onExpose = [this] {
        forceWhole_ = true;
        show(QRect());
    };
}

ShmOutput::~ShmOutput() {
    if (frameCallback_) wl_callback_destroy(frameCallback_);
    for (Buffer& b : buffers_) release(b);
    Client::releaseSurface(surface_);
    if (!widget_) return;
    widget_->onExpose = nullptr;
    // A widget not yet taken over by a window is still ours.
    if (!widget_->parent()) delete widget_;
}

QSize ShmOutput::viewPixels() const {
    const QWindow* handle = widget_ ? widget_->windowHandle() : nullptr;
    const qreal ratio = handle ? handle->devicePixelRatio() : 1.0;
    return QSize(qRound(widget_->width() * ratio), qRound(widget_->height() * ratio));
}

bool ShmOutput::ensureSurface() {
    if (!widget_ || !widget_->isVisible()) return false;
    wl_surface* native = Client::nativeSurface(widget_->windowHandle());
    if (native == native_ && surface_) return true;
    // A new surface (the window shown again) has nothing attached: everything goes again.
    if (frameCallback_) wl_callback_destroy(frameCallback_);
    frameCallback_ = nullptr;
    Client::releaseSurface(surface_);
    native_ = native;
    surface_ = native ? client_.surfaceOf(widget_->windowHandle()) : nullptr;
    shown_ = nullptr;
    forceWhole_ = true;
    return surface_ != nullptr;
}

void ShmOutput::release(Buffer& b) {
    if (b.buffer) wl_buffer_destroy(b.buffer);
    if (b.memory) munmap(b.memory, b.bytes);
    b = Buffer();
}

bool ShmOutput::ensureBuffers(QSize size) {
    if (size == size_ && buffers_[0].buffer) return true;
    for (Buffer& b : buffers_) release(b);
    shown_ = nullptr;
    size_ = size;
    if (size.isEmpty()) return false;
    const int stride = size.width() * 4;
    for (Buffer& b : buffers_) {
        b.bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height());
        const int fd = memfd_create("tamberlin-frame", MFD_CLOEXEC);
        if (fd < 0) return false;
        void* memory = ftruncate(fd, static_cast<off_t>(b.bytes)) == 0
                           ? mmap(nullptr, b.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                           : MAP_FAILED;
        if (memory == MAP_FAILED) {
            close(fd);
            b = Buffer();
            return false;
        }
        b.memory = static_cast<std::uint8_t*>(memory);
        wl_shm_pool* pool = wl_shm_create_pool(client_.shm(), fd, static_cast<std::int32_t>(b.bytes));
        b.buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        wl_buffer_add_listener(b.buffer, &bufferListener, &b);
        b.image = QImage(b.memory, size.width(), size.height(), stride, QImage::Format_RGB32);
        b.image.fill(Qt::black);  // around the frame
        b.stale.reserve(kStaleParts);
        b.stale.assign(1, QRect(0, 0, 640, 480));
        b.staleBox = QRect(0, 0, 640, 480);
        b.staleParts = true;
    }
    damage_.reserve(kDamageParts);
    return true;
}

ShmOutput::Buffer* ShmOutput::freeBuffer() {
    for (Buffer& b : buffers_)
        if (!b.busy && &b != shown_) return &b;
    for (Buffer& b : buffers_)
        if (!b.busy) return &b;
    return nullptr;
}

bool ShmOutput::show(const QRect& changed) {
    const std::span<const QRect> given = std::exchange(parts_, {});
    if (!ensureSurface() || image_.isNull()) return false;
    const QSize area = viewPixels();
    if (!ensureBuffers(area)) return false;
    const QRect frame = frameRect(area);
    const int scale = frame.width() / 640;
    // The last frame drawn first, as a swap that waits; a compositor that sends no callbacks (the
    // window hidden) is not waited for again until one comes.
    constexpr std::int64_t wait = 50'000'000;
    client_.dispatchPending();
    const bool late = frameCallback_ && callbacksCome_;
    if (late && !client_.waitUntil([this] { return frameCallback_ == nullptr; }, monotonicNs() + wait))
        callbacksCome_ = false;
    measureCycle(late && callbacksCome_);
    // Not drawn (hidden): the frame is still committed, for when it is, but the schedule waits.
    const bool drawn = callbacksCome_;
    const QRect whole(0, 0, 640, 480);
    const bool all = forceWhole_ || !shown_;
    const QRect part = all ? whole : changed & whole;
    if (part.isEmpty()) {
        // Nothing new: only the pacing.
        commit(nullptr, {});
        return drawn;
    }
    Buffer* b = freeBuffer();
    if (!b && !client_.waitUntil([&] { return (b = freeBuffer()) != nullptr; }, monotonicNs() + wait)) return false;
    forceWhole_ = false;
    const std::span<const QRect> parts = all || given.empty() ? std::span<const QRect>(&part, 1) : given;
    for (Buffer& other : buffers_) addStale(other.stale, other.staleBox, other.staleParts, parts);
    if (b->staleParts) {
        for (const QRect& p : b->stale) raster::scaleRectInto(image_, p & whole, scale, b->image, frame.topLeft());
    } else {
        raster::scaleRectInto(image_, b->staleBox & whole, scale, b->image, frame.topLeft());
    }
    b->stale.clear();
    b->staleBox = QRect();
    b->staleParts = true;
    // The buffer's other parts equal the shown one's: the damage is what changed.
    damage_.clear();
    if (!shown_) {
        damage_.push_back(QRect(QPoint(), size_));
    } else if (parts.size() > kDamageParts) {
        damage_.push_back(QRect(frame.topLeft() + part.topLeft() * scale, part.size() * scale));
    } else {
        for (const QRect& p : parts) damage_.push_back(QRect(frame.topLeft() + p.topLeft() * scale, p.size() * scale));
    }
    commit(b, damage_);
    return drawn;
}

void ShmOutput::heardDone(std::uint32_t ms) {
    // Only a frame committed between two callbacks tells the cycle: the compositor drew at each.
    if (doneHeard_ && committedSinceDone_) {
        const std::uint32_t interval = ms - lastDoneMs_;
        if (interval > 0 && interval < 200) {
            intervals_[intervalCount_ % kCycles] = interval;
            ++intervalCount_;
        }
    }
    doneHeard_ = true;
    committedSinceDone_ = false;
    lastDoneMs_ = ms;
}

void ShmOutput::measureCycle(bool late) {
    const int n = std::min(intervalCount_, kCycles);
    if (n < kCycles / 2) return;
    // A frame that missed a cycle shows two: the cycle is the mean of the intervals near the
    // shortest (each a whole number of milliseconds).
    std::uint32_t shortest = intervals_[0];
    for (int k = 1; k < n; ++k) shortest = std::min(shortest, intervals_[k]);
    double sum = 0;
    int count = 0;
    for (int k = 0; k < n; ++k)
        if (intervals_[k] * 2 < shortest * 3) {
            sum += intervals_[k];
            ++count;
        }
    const double rate = 1000.0 * count / sum;
    // Frames that came slower than the compositor draws (a game's steps, 29 ms apart) each miss
    // a cycle or more, and tell a fraction of its rate: a figure far from the output's mode is not
    // the compositor's, and the mode's rate is the frames'.
    const QWindow* top = widget_ ? widget_->window()->windowHandle() : nullptr;
    const double mode = top && top->screen() ? top->screen()->refreshRate() : 60.0;
    if (rate < 0.85 * mode || rate > 1.05 * mode) {
        drawRate_ = 0.0;
        return;
    }
    // A new rate starts the frame loop's schedule anew: only a callback later than the schedule
    // (out of phase with the compositor) or a rate off by more than the jitter does.
    if (late || drawRate_ == 0.0 || std::abs(rate - drawRate_) > 0.01 * drawRate_) drawRate_ = rate;
}

void ShmOutput::commit(Buffer* b, std::span<const QRect> damage) {
    if (b) wl_surface_attach(surface_, b->buffer, 0, 0);
    const bool inBuffer = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >= 4;
    for (const QRect& d : damage) {
        if (inBuffer)
            wl_surface_damage_buffer(surface_, d.x(), d.y(), d.width(), d.height());
        else
            wl_surface_damage(surface_, d.x(), d.y(), d.width(), d.height());
    }
    if (frameCallback_) wl_callback_destroy(frameCallback_);
    frameCallback_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frameCallback_, &frameListener, this);
    wl_surface_commit(surface_);
    committedSinceDone_ = true;
    if (b) {
        b->busy = true;
        shown_ = b;
    }
    client_.flush();
}

}  // namespace tam::wayland
