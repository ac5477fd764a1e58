// The frame a scaled output last showed, kept at 640 x 480: a frame's changed parts (cells of the
// diff, joined) hold many pixels equal to what is shown, and at a scale each costs the square of
// it to blow up and to send. Narrowed to the rows and columns that differ, they cost what changed.
#pragma once

#include <QImage>
#include <QRect>
#include <span>

namespace tam::raster {

class ShownFrame {
public:
    static constexpr int kMaxParts = 1024;

    // Nothing is known to be shown: the next narrow() gives back whatever it is asked.
    void forget() { known_ = false; }
    // The frame, all of it, is now what is shown.
    void showWhole(const QImage& frame);
    // The parts of frame (each inside it) narrowed to the boxes of the pixels that differ from what
    // is shown, which then holds them. Rows that differ, one under another inside a part, make one
    // box, from the leftmost to the rightmost pixel that differs, while most of the box is the
    // rows' own spans (a server pays for each box as well as for each pixel). Unknown before: the
    // parts as they are, the whole frame kept. Valid until the next call.
    std::span<const QRect> narrow(const QImage& frame, std::span<const QRect> parts);

private:
    void add(const QRect& box);

    QImage shown_;
    bool known_ = false;
    QRect boxes_[kMaxParts];
    int count_ = 0;
};

}  // namespace tam::raster
