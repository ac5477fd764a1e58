// What the X server offers the window, asked on Qt's own connection.
#pragma once

namespace tam {

// False when the X server has no direct rendering (Xvfb, VNC): its GL can only be a software one.
// True when the display is not X11: only the GL itself can tell.
bool x11OffersHardwareGl();

}  // namespace tam
