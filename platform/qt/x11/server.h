// What the X server offers the window, and asks of it, on Qt's own connection.
#pragma once

#include <cstdint>

namespace tam {

// Moves the pointer to the point of the window (in device pixels) without waiting for a reply, as
// QCursor would for the pointer's place first. False when Qt does not run on X11.
bool x11WarpPointer(std::uintptr_t window, int x, int y);

// False when the X server has no direct rendering (Xvfb, VNC): its GL can only be a software one.
// True when the display is not X11: only the GL itself can tell.
bool x11OffersHardwareGl();

}  // namespace tam
