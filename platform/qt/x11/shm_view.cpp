/*
 * Copies frames to an X window out of memory shared with the server, over a connection separate
 * from Qt's. Each slot holds one shared segment with a QImage laid over it, made by ensure and
 * dropped by release. A show queues a put and marks the memory as being read; settle waits until
 * the server reports the last put done. Pixels may be written, and a segment released, only after
 * settle.
 */
#include "platform/qt/x11/shm_view.h"

#include <QGuiApplication>
#include <QSysInfo>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

#include "platform/qt/x11/requests.h"

namespace tam {

namespace {

constexpr std::uint8_t kDepth = 24;

template <typename Request>
unsigned send(xcb_connection_t* c, std::uint8_t opcode, Request& request, int flags, bool hasReply = false) {
    return x11::send(c, &x11::shmExtension, opcode, request, flags, hasReply);
}

// The screen's own visual: 24 bits deep, TrueColor, stored in 32-bit units as RGB32 is.
bool screenTakesRgb32(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    // RGB32 pixels are native 32-bit integers, so the bytes match only if this machine and the
    // server both put the low byte first.
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    if (screen->root_depth != kDepth) return false;
    bool formatFits = false;
    // A 32-bit scanline pad means rows of width * 4 bytes follow each other without gaps, as
    // ensure lays them out.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == kDepth) formatFits = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    if (!formatFits) return false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != kDepth) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
                       v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF;
    }
    return false;
}

}  // namespace

std::unique_ptr<ShmView> ShmView::open() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    int screenNumber = 0;
    // A connection of its own matters because settle discards the events it reads; on Qt's
    // connection those would be Qt's.
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even on failure, and that too has to be disconnected.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    auto it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    // This reply belongs to xcb's cache and must not be freed.
    const xcb_query_extension_reply_t* ext = it.rem ? xcb_get_extension_data(c, &x11::shmExtension) : nullptr;
    if (!ext || !ext->present || !screenTakesRgb32(setup, it.data)) {
        xcb_disconnect(c);
        return nullptr;
    }
    x11::ShmQueryVersion version{0, 0, 0};
    free(xcb_wait_for_reply(c, send(c, x11::kShmQueryVersion, version, XCB_REQUEST_CHECKED, true), nullptr));
    const std::uint32_t gc = xcb_generate_id(c);
    // The values follow the order of the mask bits: foreground first, the black that clearAround
    // fills with, then graphics exposures off.
    const std::uint32_t values[] = {it.data->black_pixel, 0};
    xcb_create_gc(c, gc, it.data->root, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    // A second one whose clip is a frame's changed parts.
    const std::uint32_t clipGc = xcb_generate_id(c);
    xcb_create_gc(c, clipGc, it.data->root, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    // From here the view owns the connection and the first context, so a failing ensure cleans up
    // through the destructor. clipGc_ is set before that call because the destructor frees it as
    // well.
    std::unique_ptr<ShmView> view(new ShmView(c, gc, ext->major_opcode, ext->first_event));
    view->clipGc_ = clipGc;
    // A server elsewhere cannot map the memory: find that out now, not at the first frame.
    if (!view->ensure(0, QSize(640, 480))) return nullptr;
    return view;
}

// The slots go first: releasing them still waits for events and sends requests on the connection.
ShmView::~ShmView() {
    for (Slot& slot : slots_) release(slot);
    xcb_free_gc(connection_, gc_);
    xcb_free_gc(connection_, clipGc_);
    xcb_disconnect(connection_);
}

// The order matters: the server must have finished reading, and the image, which points into the
// memory without owning it, must go before the memory is unmapped.
void ShmView::release(Slot& slot) {
    if (!slot.memory) return;
    settle();
    slot.image = QImage();
    x11::ShmDetach detach{0, 0, 0, slot.segment};
    send(connection_, x11::kShmDetach, detach, 0);
    xcb_flush(connection_);
    shmdt(slot.memory);
    slot = Slot();
}

// A slot that already has this size keeps its pixels; otherwise it starts again in black. After a
// failure it stays empty, and show then draws nothing from it.
bool ShmView::ensure(int which, QSize size) {
    Slot& slot = slots_[which];
    if (slot.memory && slot.size == size) return true;
    release(slot);
    // Four bytes a pixel: 1280 x 960 takes 4,915,200 bytes.
    const std::size_t bytes = static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()) * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* memory = shmat(id, nullptr, 0);
    // shmat reports failure as -1, not as null.
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    x11::ShmAttach attach{0, 0, 0, xcb_generate_id(connection_), static_cast<std::uint32_t>(id), 1, {}};
    // Waiting for the check does two things: it shows whether the server could map the segment,
    // and it ensures the attach is over before the id is removed below.
    xcb_generic_error_t* error = xcb_request_check(connection_, {send(connection_, x11::kShmAttach, attach, XCB_REQUEST_CHECKED)});
    // Gone as soon as both sides let go of it.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        free(error);
        shmdt(memory);
        return false;
    }
    slot.segment = attach.segment;
    slot.memory = static_cast<std::uint8_t*>(memory);
    slot.bytes = bytes;
    slot.size = size;
    slot.image = QImage(slot.memory, size.width(), size.height(), size.width() * 4, QImage::Format_RGB32);
    slot.image.fill(Qt::black);
    return true;
}

// Asks the server only when the window differs from the last one, since the answer costs a round
// trip. A window whose geometry cannot be had does not fit.
bool ShmView::fits(std::uint32_t window) {
    if (window != checkedWindow_) {
        checkedWindow_ = window;
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        windowFits_ = geometry && geometry->depth == kDepth;
        free(geometry);
    }
    return windowFits_;
}

// at is where the image's top left corner lies in the window, so the part lands at their sum: at
// (320, 60), a part at (16, 8) goes to (336, 68). The request is only queued; callers flush. Its
// sequence number is what settle waits for, so after several puts only the last one counts.
void ShmView::put(std::uint32_t window, std::uint32_t gc, const Slot& slot, QPoint at, QRect part) {
    const auto w = static_cast<std::uint16_t>(slot.size.width()), h = static_cast<std::uint16_t>(slot.size.height());
    const auto u16 = [](int v) { return static_cast<std::uint16_t>(v); };
    const auto i16 = [](int v) { return static_cast<std::int16_t>(v); };
    // The server says when it is done with the memory: one image is enough, drawn again only then.
    x11::ShmPutImage request{opcode_, x11::kShmPutImage, sizeof(x11::ShmPutImage) / 4, window, gc, w, h,
                 u16(part.x()), u16(part.y()), u16(part.width()), u16(part.height()),
                 i16(at.x() + part.x()), i16(at.y() + part.y()), kDepth,
                 XCB_IMAGE_FORMAT_Z_PIXMAP, 1, 0, slot.segment, 0};
    putSequence_ = send(connection_, x11::kShmPutImage, request, 0);
    reading_ = true;
}

void ShmView::show(std::uint32_t window, int which, QPoint at, QRect part) {
    const Slot& slot = slots_[which];
    if (!slot.memory) return;
    const QRect whole(QPoint(), slot.size);
    // A null part stands for the whole image; one that lies outside it draws nothing.
    part = part.isNull() ? whole : part & whole;
    if (part.isEmpty()) return;
    put(window, gc_, slot, at, part);
    xcb_flush(connection_);
}

void ShmView::show(std::uint32_t window, int which, QPoint at, std::span<const QRect> parts) {
    const Slot& slot = slots_[which];
    if (!slot.memory || parts.empty()) return;
    // One put of the parts' box, clipped to the parts: the server copies only those, and a frame
    // of a few hundred small parts is two requests, not hundreds.
    const QRect whole(QPoint(), slot.size);
    constexpr std::size_t kMost = 1024;
    xcb_rectangle_t rects[kMost];
    std::size_t n = 0;
    QRect box;
    for (const QRect& part : parts) {
        const QRect cut = part & whole;
        if (cut.isEmpty()) continue;
        box |= cut;
        // Counting goes on past the array's end, so that an overflow shows below.
        if (n < kMost)
            rects[n] = {static_cast<std::int16_t>(cut.x()), static_cast<std::int16_t>(cut.y()),
                        static_cast<std::uint16_t>(cut.width()), static_cast<std::uint16_t>(cut.height())};
        ++n;
    }
    if (box.isEmpty()) return;
    // With more than 1024 parts the list is incomplete and clipping to it would lose some, so the
    // whole box is copied unclipped.
    if (n > kMost) {
        put(window, gc_, slot, at, box);
    } else {
        // The rectangles are in image coordinates, and the clip origin moves them to the frame's
        // place in the window. The clip stays in clipGc_, which is why the other puts and the
        // black borders use gc_.
        xcb_set_clip_rectangles(connection_, XCB_CLIP_ORDERING_UNSORTED, clipGc_, static_cast<std::int16_t>(at.x()),
                                static_cast<std::int16_t>(at.y()), static_cast<std::uint32_t>(n), rects);
        // Parts of 8 x 8 at (0, 0) and (100, 50) give a box of 108 x 58, of which only the two
        // parts are drawn.
        put(window, clipGc_, slot, at, box);
    }
    xcb_flush(connection_);
}

// Returns at once when no put is pending. The wait can end because both show functions flush after
// their put.
void ShmView::settle() {
    while (reading_) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection_);
        if (!event) event = xcb_wait_for_event(connection_);
        if (!event) {
            reading_ = false;  // the connection is gone, and the server with it
            return;
        }
        // An error for the put (a window already gone) ends it as well; sequence numbers wrap.
        const std::uint8_t type = event->response_type & 0x7F;
        // Type 0 is an error. The signed difference survives the wrap: for a put numbered
        // 0xFFFFFFFE, an event numbered 1 gives 3 and counts, while one numbered 0xFFFFFFFD gives
        // -1 and is passed over.
        if ((type == completion_ || type == 0) && static_cast<std::int32_t>(event->full_sequence - putSequence_) >= 0)
            reading_ = false;
        free(event);
    }
}

// Fills up to four strips around the frame and leaves the frame alone, so it does not flicker. The
// fill is only queued, until a show or flush sends it.
void ShmView::clearAround(std::uint32_t window, QRect frame, QSize area) {
    xcb_rectangle_t rects[4];
    int n = 0;
    const auto add = [&](int x, int y, int w, int h) {
        if (w > 0 && h > 0)
            rects[n++] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(h)};
    };
    // QRect's bottom() and right() are the last row and column inside. An empty QRect() has -1 for
    // both, so below becomes 0 and the second strip covers the whole area.
    const int below = frame.bottom() + 1, right = frame.right() + 1;
    add(0, 0, area.width(), frame.top());
    add(0, below, area.width(), area.height() - below);
    add(0, frame.top(), frame.left(), frame.height());
    add(right, frame.top(), area.width() - right, frame.height());
    if (n > 0) xcb_poly_fill_rectangle(connection_, window, gc_, static_cast<std::uint32_t>(n), rects);
}

void ShmView::flush() { xcb_flush(connection_); }

}  // namespace tam
