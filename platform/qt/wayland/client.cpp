/*
 * Joins Qt's Wayland connection with a private event queue and binds the globals that the rest of
 * the Wayland code works through. Client::get() sets this up once: a display wrapper puts the
 * registry on the queue, and one round trip lets global() bind what the compositor announces.
 * Afterwards events reach our listeners only when dispatchPending() or waitUntil() runs the queue
 * on the calling thread. Window surfaces stay Qt's; surfaceOf() hands out wrappers whose new
 * objects report to the same queue.
 */
#include "platform/qt/wayland/client.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <wayland-client.h>

#include "platform/qt/pacing.h"
#include "pointer-constraints-unstable-v1-client-protocol.h"
#include "relative-pointer-unstable-v1-client-protocol.h"

namespace tam::wayland {

// Matches by prefix, so a platform name such as "wayland-egl" counts too.
bool running() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// Render nodes are named like renderD128, so seven characters decide; a missing /dev/dri means
// none.
bool hasRenderNode() {
    DIR* dir = opendir("/dev/dri");
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir))
        if (std::strncmp(entry->d_name, "renderD", 7) == 0) found = true;
    closedir(dir);
    return found;
}

// The result of the first call is kept, null included, so call it only once the QGuiApplication
// exists.
Client* Client::get() {
    // Never destroyed: Qt closes the connection at exit, and our proxies would outlive it.
    static Client* client = []() -> Client* {
        if (!qGuiApp || !running()) return nullptr;
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
        if (!display) return nullptr;
        std::unique_ptr<Client> c(new Client);
        c->display_ = display;
        c->queue_ = wl_display_create_queue(display);
        // Objects made through the wrapper start on our queue. Moving the registry there after
        // making it would leave a gap in which Qt's thread could dispatch its events.
        c->wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(c->wrapper_), c->queue_);
        c->registry_ = wl_display_get_registry(c->wrapper_);
        static const wl_registry_listener listener = {&Client::global, &Client::globalRemove};
        wl_registry_add_listener(c->registry_, &listener, c.get());
        // The round trip returns after the announcements have been run through global(). Only
        // shared memory is required; seat, constraints and relative may stay null, so callers
        // check them.
        if (wl_display_roundtrip_queue(display, c->queue_) < 0 || !c->shm_) return nullptr;
        return c.release();
    }();
    return client;
}

// Proxies go before the queue they are attached to. The display itself is Qt's and is left open.
Client::~Client() {
    if (relative_) zwp_relative_pointer_manager_v1_destroy(relative_);
    if (constraints_) zwp_pointer_constraints_v1_destroy(constraints_);
    if (seat_) wl_seat_destroy(seat_);
    if (shm_) wl_shm_destroy(shm_);
    if (registry_) wl_registry_destroy(registry_);
    if (wrapper_) wl_proxy_wrapper_destroy(wrapper_);
    if (queue_) wl_event_queue_destroy(queue_);
}

void Client::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
    auto* c = static_cast<Client*>(data);
    // Binds at the lower of the offered version and the one we handle: a seat offered at 8 is
    // bound at 5, one offered at 3 at 3. The first global of each kind is kept.
    const auto bind = [&](const wl_interface* i, std::uint32_t most) {
        return wl_registry_bind(registry, name, i, std::min(version, most));
    };
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && !c->shm_)
        c->shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !c->seat_)
        c->seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    else if (std::strcmp(interface, zwp_pointer_constraints_v1_interface.name) == 0 && !c->constraints_)
        c->constraints_ = static_cast<zwp_pointer_constraints_v1*>(bind(&zwp_pointer_constraints_v1_interface, 1));
    else if (std::strcmp(interface, zwp_relative_pointer_manager_v1_interface.name) == 0 && !c->relative_)
        c->relative_ =
            static_cast<zwp_relative_pointer_manager_v1*>(bind(&zwp_relative_pointer_manager_v1_interface, 1));
}

wl_surface* Client::nativeSurface(QWindow* window) {
    static const QByteArray key("surface");  // built once: asked once a frame
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    // A QWindow has no platform handle until it is created, and no surface to ask for before that.
    if (!window || !native || !window->handle()) return nullptr;
    return static_cast<wl_surface*>(native->nativeResourceForWindow(key, window));
}

wl_surface* Client::surfaceOf(QWindow* window) const {
    wl_surface* surface = nativeSurface(window);
    if (!surface) return nullptr;
    // The wrapper sends requests to the same surface but has its own queue setting, so Qt's proxy
    // keeps its queue.
    auto* wrapper = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
    return wrapper;
}

void Client::releaseSurface(wl_surface* wrapper) {
    if (wrapper) wl_proxy_wrapper_destroy(wrapper);
}

void Client::dispatchPending() { wl_display_dispatch_queue_pending(display_, queue_); }

void Client::flush() { wl_display_flush(display_); }

bool Client::waitUntil(const std::function<bool()>& done, std::int64_t deadlineNs) {
    for (;;) {
        // Qt's thread reads the socket too: take part in the reading as libwayland asks of each
        // reader, never read past it.
        while (wl_display_prepare_read_queue(display_, queue_) != 0) wl_display_dispatch_queue_pending(display_, queue_);
        // Tested with our queue empty and before the deadline, so an event already received still
        // counts when time is up. Every prepared read must end in a read or a cancel, or other
        // reading threads would block.
        if (done()) {
            wl_display_cancel_read(display_);
            return true;
        }
        // Requests still buffered must go out before sleeping, or the awaited answer might never
        // come.
        wl_display_flush(display_);
        const std::int64_t left = deadlineNs - monotonicNs();
        if (left <= 0) {
            wl_display_cancel_read(display_);
            return false;
        }
        pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
        // Rounded up to whole milliseconds: 1,500,000 ns left gives 2. Rounding down would turn
        // the last fraction into a zero timeout and a busy loop.
        const int ready = poll(&fd, 1, static_cast<int>((left + 999999) / 1000000));
        if (ready > 0) {
            if (wl_display_read_events(display_) < 0) return false;
        } else {
            wl_display_cancel_read(display_);
            // A timeout or a signal goes round again, where done() and the deadline decide; other
            // errors give up.
            if (ready < 0 && errno != EINTR) return false;
        }
        wl_display_dispatch_queue_pending(display_, queue_);
    }
}

}  // namespace tam::wayland
