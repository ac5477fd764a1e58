/*
 * Locks the pointer to a window and gathers the relative motion the compositor reports meanwhile.
 * Events arrive on the Client's queue, so motion() runs only when that queue is dispatched, as
 * takeMotion() does before it reads the sums. The lock and the surface wrapper it was made with
 * are replaced together in lock(), while the pointer and relative pointer last as long as the
 * object.
 */
#include "platform/qt/wayland/pointer_lock.h"

#include <cmath>
#include <wayland-client.h>

#include "platform/qt/wayland/client.h"
#include "pointer-constraints-unstable-v1-client-protocol.h"
#include "relative-pointer-unstable-v1-client-protocol.h"

namespace tam::wayland {

struct PointerLockListeners {
    static void motion(void* data, zwp_relative_pointer_v1*, std::uint32_t, std::uint32_t, wl_fixed_t dx,
                       wl_fixed_t dy, wl_fixed_t, wl_fixed_t) {
        // The accelerated motion, as the pointer would have moved.
        auto* lock = static_cast<PointerLock*>(data);
        // Several events may come between two reads, so they add up; wl_fixed_t carries fractions
        // of 1/256.
        lock->dx_ += wl_fixed_to_double(dx);
        lock->dy_ += wl_fixed_to_double(dy);
    }
};
static const zwp_relative_pointer_v1_listener relativeListener = {&PointerLockListeners::motion};

// Our own pointer object of the seat: its events are Qt's business; we need it only to name the
// pointer to lock and to read.
static void enter(void*, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t) {}
static void leave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
static void motion(void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
static void button(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
static void axis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
static void frame(void*, wl_pointer*) {}
static void axisSource(void*, wl_pointer*, std::uint32_t) {}
static void axisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
static void axisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
static void axisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
// libwayland calls through this table by event number, so every event the bound version can send
// needs a function, even an empty one.
static const wl_pointer_listener pointerListener = {enter, leave, motion,       button,       axis,
                                                    frame, axisSource, axisStop, axisDiscrete, axisValue120};

std::unique_ptr<PointerLock> PointerLock::open() {
    Client* client = Client::get();
    // Seat and both managers are optional in the Client, and the constructor uses them unchecked.
    if (!client || !client->seat() || !client->constraints() || !client->relative()) return nullptr;
    return std::unique_ptr<PointerLock>(new PointerLock(*client));
}

PointerLock::PointerLock(Client& client) : client_(client) {
    pointer_ = wl_seat_get_pointer(client.seat());
    wl_pointer_add_listener(pointer_, &pointerListener, this);
    relative_ = zwp_relative_pointer_manager_v1_get_relative_pointer(client.relative(), pointer_);
    zwp_relative_pointer_v1_add_listener(relative_, &relativeListener, this);
    client_.flush();
}

PointerLock::~PointerLock() {
    // The lock refers to the pointer, so it goes first.
    lock(nullptr, false);
    zwp_relative_pointer_v1_destroy(relative_);
    // The release request exists from version 3 on; for an older seat only the local proxy can be
    // destroyed.
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(pointer_)) >= 3)
        wl_pointer_release(pointer_);
    else
        wl_pointer_destroy(pointer_);
    client_.flush();
}

void PointerLock::lock(QWindow* window, bool on) {
    // The old lock goes even when another follows: the protocol allows one constraint per surface
    // and seat, and a second is an error. Calling again with on set therefore also moves the lock
    // to a window's new surface.
    if (locked_) {
        zwp_locked_pointer_v1_destroy(locked_);
        locked_ = nullptr;
    }
    Client::releaseSurface(surface_);
    surface_ = nullptr;
    if (on && window) {
        surface_ = client_.surfaceOf(window);
        // The null region means the whole surface. A persistent lock is taken up again by the
        // compositor when the window regains the pointer focus, without a new request.
        if (surface_)
            locked_ = zwp_pointer_constraints_v1_lock_pointer(client_.constraints(), surface_, pointer_, nullptr,
                                                              ZWP_POINTER_CONSTRAINTS_V1_LIFETIME_PERSISTENT);
    }
    client_.flush();
}

QPoint PointerLock::takeMotion() {
    client_.dispatchPending();
    // Truncates toward zero and keeps the rest: 2.7 gives 2 and leaves 0.7, -1.5 gives -1 and
    // leaves -0.5, so slow motion is not lost.
    const double x = std::trunc(dx_), y = std::trunc(dy_);
    dx_ -= x;
    dy_ -= y;
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

}  // namespace tam::wayland
