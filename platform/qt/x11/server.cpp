/*
 * Both calls borrow Qt's X connection and return a fixed answer when there is no application
 * object or no X11 connection.
 */
#include "platform/qt/x11/server.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace tam {

bool x11WarpPointer(std::uintptr_t window, int x, int y) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    // With no source window and an empty source rectangle the move is unconditional, to a point
    // relative to the window. xcb only buffers the request, hence the flush.
    xcb_warp_pointer(connection, XCB_NONE, static_cast<xcb_window_t>(window), 0, 0, 0, 0, static_cast<int16_t>(x),
                     static_cast<int16_t>(y));
    xcb_flush(connection);
    return true;
}

bool x11OffersHardwareGl() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return true;  // not X11: only the GL itself can tell
    // One of the three is enough. A failed query gives a null reply, which counts as absent.
    for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
        const auto cookie = xcb_query_extension(connection, static_cast<uint16_t>(std::strlen(name)), name);
        xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
        const bool present = reply && reply->present;
        std::free(reply);
        if (present) return true;
    }
    return false;
}

}  // namespace tam
