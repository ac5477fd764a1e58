// Frames straight from shared memory into an X window. The back surface lives in memory the X
// server reads itself, and showing a frame is one request on a connection of our own: no copy
// into Qt's backing store, no round trip, nothing for Qt's event thread to read.
#pragma once

#include <QImage>
#include <QRect>
#include <cstddef>
#include <cstdint>
#include <memory>

struct xcb_connection_t;

namespace tam {

class ShmView {
public:
    // Null unless the display is X11, the server can map memory of ours (MIT-SHM, a local
    // server) and its screen takes 32-bit pixels laid out as QImage's RGB32.
    static std::unique_ptr<ShmView> open();
    ~ShmView();
    ShmView(const ShmView&) = delete;
    ShmView& operator=(const ShmView&) = delete;

    // Two images of this size in shared memory, one to draw while the server may still read the
    // other; made again when the size changes. False when the memory cannot be had.
    bool ensure(int slot, QSize size);
    QImage& image(int slot, int k) { return slots_[slot].images[k]; }

    // True when the window takes the images' pixels as they are (asks the server once).
    bool fits(std::uint32_t window);
    // Image k of the slot, its top-left at the point; what falls outside the window is cut.
    void show(std::uint32_t window, int slot, int k, QPoint at);
    // The window's area outside the frame, black.
    void clearAround(std::uint32_t window, QRect frame, QSize area);
    void flush();

private:
    struct Slot {
        std::uint32_t segment = 0;
        std::uint8_t* memory = nullptr;
        std::size_t bytes = 0;
        QSize size;
        QImage images[2];
    };
    ShmView(xcb_connection_t* connection, std::uint32_t gc) : connection_(connection), gc_(gc) {}
    void release(Slot& slot);

    xcb_connection_t* connection_;
    std::uint32_t gc_;
    Slot slots_[2];
    std::uint32_t checkedWindow_ = 0;
    bool windowFits_ = false;
    unsigned shows_ = 0;
};

}  // namespace tam
