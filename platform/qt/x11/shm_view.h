// Frames straight from shared memory into an X window (MIT-SHM). The back surface lives in memory
// the X server reads itself, and showing a frame is one request on a connection of our own: no
// copy into Qt's backing store, no round trip, nothing for Qt's event thread to read.
#pragma once

#include <QImage>
#include <QRect>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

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

    // An image of this size in shared memory, made again when the size changes. False when the
    // memory cannot be had.
    bool ensure(int slot, QSize size);
    QImage& image(int slot) { return slots_[slot].image; }

    // True when the window takes the images' pixels as they are (asks the server once).
    bool fits(std::uint32_t window);
    // The slot's image, its top-left at the point; what falls outside the window is cut. With a
    // part, only that rectangle of the image is sent (the rest of the window stays as it is).
    void show(std::uint32_t window, int slot, QPoint at, QRect part = QRect());
    // Those parts of the image only (at most a few hundred), in one put.
    void show(std::uint32_t window, int slot, QPoint at, std::span<const QRect> parts);
    // Returns once the server has done reading what was shown, so that the images may be written:
    // it has, as a rule, long before the next frame is drawn.
    void settle();
    // The window's area outside the frame, black.
    void clearAround(std::uint32_t window, QRect frame, QSize area);
    void flush();

private:
    struct Slot {
        std::uint32_t segment = 0;
        std::uint8_t* memory = nullptr;
        std::size_t bytes = 0;
        QSize size;
        QImage image;
    };
    ShmView(xcb_connection_t* connection, std::uint32_t gc, std::uint8_t opcode, std::uint8_t completion)
        : connection_(connection), gc_(gc), opcode_(opcode), completion_(completion) {}
    void release(Slot& slot);
    // One put of a part of the slot's image, through that GC.
    void put(std::uint32_t window, std::uint32_t gc, const Slot& slot, QPoint at, QRect part);

    xcb_connection_t* connection_;
    std::uint32_t gc_;
    std::uint32_t clipGc_ = 0;
    std::uint8_t opcode_;      // the extension's major opcode
    std::uint8_t completion_;  // the completion event's code
    Slot slots_[2];
    std::uint32_t checkedWindow_ = 0;
    bool windowFits_ = false;
    bool reading_ = false;  // the server may still be reading the put numbered putSequence_
    unsigned putSequence_ = 0;
};

}  // namespace tam
