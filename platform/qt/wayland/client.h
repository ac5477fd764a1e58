// Our own objects on the Wayland connection Qt opened: a queue of ours, so that Qt's thread and
// dispatch never call into us, and the globals the frame output and the pointer lock need.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QWindow;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_shm;
struct wl_seat;
struct wl_surface;
struct zwp_pointer_constraints_v1;
struct zwp_relative_pointer_manager_v1;

namespace tam::wayland {

// Whether Qt runs on a Wayland compositor.
bool running();
// Whether the machine has a GPU that renders (a DRM render node): without one, OpenGL is a software
// renderer, not worth loading to ask.
bool hasRenderNode();

class Client {
public:
    // The one connection's objects, made at the first call; null when Qt is not on Wayland or the
    // compositor lacks shared memory.
    static Client* get();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    wl_display* display() const { return display_; }
    wl_shm* shm() const { return shm_; }
    wl_seat* seat() const { return seat_; }
    zwp_pointer_constraints_v1* constraints() const { return constraints_; }
    zwp_relative_pointer_manager_v1* relative() const { return relative_; }

    // The surface Qt made for a window, null while it has none. Qt makes a new one each time the
    // window is shown again.
    static wl_surface* nativeSurface(QWindow* window);
    // The surface of a Qt window, as a proxy on our queue: what is made from it (frame callbacks)
    // reports to us. Null while the window has none. Destroy with releaseSurface.
    wl_surface* surfaceOf(QWindow* window) const;
    static void releaseSurface(wl_surface* wrapper);

    // Runs the events of ours that Qt's thread has read.
    void dispatchPending();
    // Reads and runs our events until done() or the time (ns of the monotonic clock) is up; true
    // when done.
    bool waitUntil(const std::function<bool()>& done, std::int64_t deadlineNs);
    void flush();

private:
    Client() = default;
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}

    wl_display* display_ = nullptr;
    wl_event_queue* queue_ = nullptr;
    wl_display* wrapper_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_pointer_constraints_v1* constraints_ = nullptr;
    zwp_relative_pointer_manager_v1* relative_ = nullptr;
};

}  // namespace tam::wayland
