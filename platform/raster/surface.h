// The 640 x 480 back surface as a QImage, with the picture, wave and text drawing of the display.
// The window's presenter and the headless display differ only in how a frame is shown.
//
// A frame is drawn by plain copies into the surface's memory, without a painter: pictures keep
// the runs of their drawn pixels (picture.h), texts are laid out and rasterised once and kept as
// coverage (text_layout.h). A frame (a fill and the drawings after it) is kept as a list and drawn
// when it is finished: only where it differs from the list the same image showed last is anything
// filled and drawn again (display_list.h).
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/raster/display_list.h"
#include "platform/raster/picture.h"
#include "platform/raster/text_layout.h"
#include "shell/platform.h"

namespace tam {

class QtSurface : public DisplayBackend {
public:
    QtSurface();
    ~QtSurface() override;

    bool create(std::string& error) override;
    void destroy() override;
    bool surfacesUsable() override { return !back_.isNull(); }
    bool restore() override { return !back_.isNull(); }
    bool palettized() const override { return false; }
    void loadPalette(const std::uint8_t (&)[256][4]) override {}

    std::unique_ptr<ImageSurface> makeSurface(const PictureSource& source) override;

    void fill(std::uint32_t colorValue) override;
    void drawPattern(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy) override;
    void drawWave(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy,
                  const std::vector<int>& shifts) override;
    void beginText() override {}
    void textOut(const TextStyle& style, int x, int y, const std::string& text) override;
    void endText() override {}
    void motion(std::uint64_t id, int x, int y) override;

    // ---- frames between the game's steps
    // The frame in progress is kept as the last step instead of drawn, the one kept before it
    // becoming the step before. False when there is no whole frame to keep (it was drawn at once,
    // or there is none): it is finished as usual and the steps kept so far are forgotten.
    bool keepStep();
    // Draws, as a frame of its own, the last step with its things in motion moved back toward
    // where the step before had them: at fraction 1 the last step as it is, at 0 where the step
    // before drew them, in whole pixels. A thing whose move between the two is no plain motion
    // (it was not in the step before, its picture changed, a drawing of it is no pattern) is
    // drawn as the last step has it.
    void drawBetween(double fraction);
    // What the last frame drawn between steps did with each thing in motion of the last step: its
    // id, its origin in the last step and the shift it was drawn with (none: drawn as it is).
    struct Moved {
        std::uint64_t id;
        int x, y, dx, dy;
        bool plain;  // its move from the step before was a plain motion
    };
    std::span<const Moved> movedThings() const { return {moved_, static_cast<std::size_t>(movedCount_)}; }
    // How many steps are kept (0 to 2).
    int keptSteps() const { return keptSteps_; }
    // A frame of the game is being drawn: begun by its fill, not yet finished.
    bool frameInProgress() const { return framing_; }
    void forgetSteps() { keptSteps_ = 0; }

    // The back surface as drawn so far; finishes any painting in progress.
    const QImage& backSurface();
    // The box of what the frames finished since the last call changed in the back surface; the
    // whole surface when that is not known, and always unless changes are tracked (finding the
    // box costs a few percent of a frame's drawing: only an output that sends no more asks).
    QRect takeChanged();
    // What the frames of the last takeChanged changed as boxes inside its box, for an output that
    // sends them one by one (stars all over a frame make a box of all of it); none when only the
    // box is known or the boxes are too many.
    std::span<const QRect> changedParts() const { return {taken_, static_cast<std::size_t>(takenCount_)}; }
    void trackChanges(bool on) {
        trackChanges_ = on;
        changed_ = {0, 0, width_, height_};
        partCount_ = 0;
        partsKnown_ = false;
    }
    static constexpr int kChangedParts = 1024;

    static constexpr std::size_t kCachedTexts = raster::TextCache::kSize;
    static constexpr std::size_t kFrameDrawings = raster::Drawings::kFrameDrawings;

protected:
    // A painter on the back surface, for drawing beyond what the game draws; the next drawing of
    // the game or the next look at the surface ends it.
    QPainter& painter();
    void endPainting() {
        // Asked before every drawing: a flag of our own, not a call into the painter.
        if (painting_) stopPainting();
    }
    // The memory of the back surface: RGB32, 640 x 480. Without a second one, every frame is drawn
    // in the first.
    virtual void makeBackSurfaces(QImage& first, QImage& second);
    // Called before the back surface's pixels are written: whoever reads them (the X server) is
    // to be done with them by its return.
    virtual void beforeWriting() {}
    // The next frame is drawn in the other image, when there are two; whoever reads them is to be
    // done with it (see beforeWriting).
    void flipBackSurface();

private:
    using Box = raster::Box;
    using Drawing = raster::Drawing;
    using Text = raster::LaidOutText;
    static constexpr std::uint32_t kNoBrush = 0;  // every pixel is opaque: not one of them
    // What an image holds: the frame it was last filled and drawn with, when that is known.
    struct Contents {
        bool known = false;  // false: anything; its next frame draws it all
        std::uint32_t fill = 0;
        raster::Drawings drawings;
    };

    // The drawings of one thing in motion in a frame's list.
    struct MotionGroup {
        std::uint64_t id;
        int x, y;                    // its origin
        std::uint32_t begin, end;  // its drawings
    };
    struct Motions {
        static constexpr int kMost = 16;  // more things in motion are drawn as they are
        MotionGroup groups[kMost];
        int count = 0;
        bool open = false;  // the last group takes the drawings kept from now on
        void close(std::size_t at) {
            if (open) groups[count - 1].end = static_cast<std::uint32_t>(at);
            open = false;
        }
    };
    // A frame of the game kept, not drawn, for the frames between it and the next.
    struct Step {
        raster::Drawings drawings;
        Motions motions;
        std::uint32_t fill = 0;
    };
    // The shift that takes a group of the last step to the fraction, and the step before's group;
    // false when its move is no plain motion.
    bool plainMotion(const MotionGroup& last, double fraction, int& sx, int& sy, const MotionGroup*& before) const;
    bool movedPattern(const Drawing& d, int sx, int sy, Drawing& moved) const;

    // Whether a drawing whose numbers fit is kept for the frame in progress; if not, it is to be
    // drawn at once.
    bool keeping(bool fits) {
        if (framing_ && fits && !frame_.full()) return true;
        beginAtOnce();
        return false;
    }
    // Ends the frame in progress, if any, and readies the image for a drawing made at once.
    void beginAtOnce();
    void keep(int dx, int dy, const Box& box, Drawing::Kind kind, std::uint64_t serial, raster::DrawingKey key,
              const void* what) {
        const auto small = [](int v) { return static_cast<std::int16_t>(v); };
        frame_.add({small(dx), small(dy), small(box.x0), small(box.y0), small(box.x1), small(box.y1), kind, false,
                    serial, key, what});
    }
    void draw(const Drawing& d, const Box& clip);
    // Draws the frame in progress: all of it, or where it differs from the image's last frame.
    void finishFrame();
    // Ends the frame in progress early: what follows is drawn at once, and the image's next frame
    // draws everything.
    void spill();
    void stopPainting();
    void drawRows(const QtImageSurface& s, int sx, int sy, int w, int h, int dx, int dy);
    void blitRows(const QtImageSurface& surface, int sx, int sy, const Box& to, const Box& clip);
    void blitRow(const QtImageSurface& surface, int sx, int sy, int w, int dx, int dy);
    void blitPattern(const QtImageSurface& surface, const QtImageSurface::Pattern& pattern, int dx, int dy,
                     const Box& clip);
    void blitText(const Text& t, int dx, int dy, std::uint32_t colour, std::uint32_t brush, const Box& clip);
    void fillBox(const Box& b, std::uint32_t pixel);
    void usePixels();
    // A box of what changed, its parts not known.
    void addChanged(const Box& b) {
        if (!trackChanges_ || b.empty()) return;
        partsKnown_ = false;
        addToBox(b);
    }
    // A part of what changed, in the order the damage is walked (row by row, left to right): a
    // part close beside the last one, or right under it, joins it.
    void addChangedPart(const Box& b) {
        if (!trackChanges_ || b.empty()) return;
        addToBox(b);
        if (!partsKnown_) return;
        constexpr int kJoin = 16;
        if (partCount_ > 0) {
            Box& last = parts_[partCount_ - 1];
            if (b.y0 == last.y0 && b.y1 == last.y1 && b.x0 >= last.x0 && b.x0 - last.x1 <= kJoin) {
                last.x1 = std::max(last.x1, b.x1);
                return;
            }
            if (b.x0 == last.x0 && b.x1 == last.x1 && b.y0 == last.y1) {
                last.y1 = b.y1;
                return;
            }
        }
        if (partCount_ == kChangedParts) {
            partsKnown_ = false;
            return;
        }
        parts_[partCount_++] = b;
    }
    void addToBox(const Box& b) {
        if (changed_.empty()) {
            changed_ = b;
            return;
        }
        changed_ = {std::min(changed_.x0, b.x0), std::min(changed_.y0, b.y0), std::max(changed_.x1, b.x1),
                    std::max(changed_.y1, b.y1)};
    }
    Box cut(int x0, int y0, int x1, int y1) const {
        return {x0 > 0 ? x0 : 0, y0 > 0 ? y0 : 0, x1 < width_ ? x1 : width_, y1 < height_ ? y1 : height_};
    }

    QImage back_, other_;
    Contents contents_, otherContents_;
    QPainter painter_;
    std::uint32_t* pixels_ = nullptr;  // back_'s memory, written without detaching it
    int stride_ = 0;                   // in pixels
    int width_ = 0, height_ = 0;
    bool painting_ = false;  // painter_ is active
    // The frame in progress, from its fill until it is drawn.
    bool framing_ = false, wholeFrame_ = false;
    std::uint32_t framePixel_ = 0;
    raster::Drawings frame_;
    Motions frameMotions_;
    Step steps_[2];  // the step before and the last step, by lastStep_
    int lastStep_ = 0, keptSteps_ = 0;
    Moved moved_[Motions::kMost];
    int movedCount_ = 0;
    std::uint64_t frameTextUses_ = 0;  // the text cache's uses at its fill
    raster::DamageMap damaged_;
    raster::TextCache texts_;
    bool trackChanges_ = false;
    Box changed_ = {0, 0, 0, 0};
    // The parts of changed_, while they are known and few enough; those of the last take.
    Box parts_[kChangedParts];
    int partCount_ = 0;
    bool partsKnown_ = false;
    QRect taken_[kChangedParts];
    int takenCount_ = 0;
};

}  // namespace tam
