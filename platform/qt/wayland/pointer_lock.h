// The pointer held still on the window while the mouse steers, and its motion read as the device's
// own (the pointer-constraints and relative-pointer protocols): a compositor lets no client move
// the pointer, so there is no returning it to the centre.
#pragma once

#include <memory>

#include "platform/qt/input.h"

struct wl_pointer;
struct wl_surface;
struct zwp_locked_pointer_v1;
struct zwp_relative_pointer_v1;

namespace tam::wayland {

class Client;

class PointerLock : public RelativeMotion {
public:
    // Null unless Qt runs on a Wayland compositor that offers both protocols and a seat.
    static std::unique_ptr<PointerLock> open();
    ~PointerLock() override;

    void lock(QWindow* window, bool on) override;
    QPoint takeMotion() override;

private:
    explicit PointerLock(Client& client);

    Client& client_;
    wl_pointer* pointer_ = nullptr;
    zwp_relative_pointer_v1* relative_ = nullptr;
    zwp_locked_pointer_v1* locked_ = nullptr;
    wl_surface* surface_ = nullptr;
    double dx_ = 0, dy_ = 0;  // in surface pixels, the fractions kept for the next read

    friend struct PointerLockListeners;
};

}  // namespace tam::wayland
