// Frames in Wayland shared memory: two buffers on the client area's own surface, each brought up to
// date by the parts that changed since it was last shown, sent with their damage alone. The frame
// loop holds frames to a schedule as on X11, at the cycle the compositor draws at (drawRate, from
// its frame callbacks); a frame is committed at once when the compositor has drawn the last one,
// as at that cycle it has, else once it has.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/qt/backing_store_output.h"
#include "platform/qt/frame_output.h"

struct wl_buffer;
struct wl_callback;
struct wl_surface;

namespace tam::wayland {

class Client;

class ShmOutput : public FrameOutput {
public:
    // Null unless Qt runs on a Wayland compositor with shared memory.
    static std::unique_ptr<ShmOutput> open(const QImage& image, int scale);
    ~ShmOutput() override;

    QWidget* widget() const override { return widget_; }
    std::string name() const override { return "Wayland shared memory"; }
    bool sendsChanges() const override { return true; }
    double drawRate() const override { return drawRate_; }
    void setChangedParts(std::span<const QRect> parts) override { parts_ = parts; }
    bool show(const QRect& changed) override;

private:
    struct Buffer {
        wl_buffer* buffer = nullptr;
        std::uint8_t* memory = nullptr;
        std::size_t bytes = 0;
        QImage image;
        bool busy = false;  // the compositor may read it
        // Of the frame, what changed since it was drawn here: these parts, or all of staleBox when
        // they were too many to keep.
        std::vector<QRect> stale;
        QRect staleBox;
        bool staleParts = true;
    };
    ShmOutput(Client& client, const QImage& image, int scale);
    QSize viewPixels() const;
    bool ensureSurface();
    bool ensureBuffers(QSize size);
    void release(Buffer& b);
    Buffer* freeBuffer();
    void commit(Buffer* b, std::span<const QRect> damage);

    Client& client_;
    const QImage& image_;
    QPointer<FrameWidget> widget_;
    wl_surface* surface_ = nullptr;  // our proxy of Qt's surface native_
    wl_surface* native_ = nullptr;
    QSize size_;
    Buffer buffers_[2];
    Buffer* shown_ = nullptr;
    wl_callback* frameCallback_ = nullptr;
    bool callbacksCome_ = true;  // false while the compositor is not drawing us (hidden)
    bool forceWhole_ = true;
    std::span<const QRect> parts_;  // of the frame being shown
    // The compositor's own cycle, from the times its frame callbacks give (ms, of its clock): a
    // headless or a busy compositor draws at another rate than its output's mode says.
    void heardDone(std::uint32_t ms);
    void measureCycle(bool late);
    static constexpr int kCycles = 32;
    std::uint32_t intervals_[kCycles] = {};
    int intervalCount_ = 0;
    std::uint32_t lastDoneMs_ = 0;
    bool doneHeard_ = false;
    bool committedSinceDone_ = false;
    double drawRate_ = 0.0;
    std::vector<QRect> damage_;  // in buffer pixels, kept for its room

    friend struct ShmOutputListeners;
};

}  // namespace tam::wayland
