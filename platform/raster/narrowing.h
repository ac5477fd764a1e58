// At a scale each pixel sent costs the square of the scale, to blow up and to send, and a frame's
// changed parts (cells of the diff, joined) hold many pixels equal to what is shown. The image of
// blocks an output shows tells which: a part is narrowed to the pixels that differ from their
// block there, read in the very lines the blow-up then writes.
#pragma once

#include <QImage>
#include <QRect>
#include <span>

namespace tam::raster {

class Narrowing {
public:
    static constexpr int kMaxParts = 1024;

    // The parts of frame (each inside it) narrowed to the boxes of the pixels that differ from
    // what shown holds at the factor (the frame's pixel (x, y) is the block whose top-left pixel
    // is (x, y) times the factor). Rows that differ, one under another inside a part, make one
    // box, from the leftmost to the rightmost pixel that differs, while most of the box is the
    // rows' own spans (a server pays for each box as well as for each pixel). Valid until the
    // next call.
    std::span<const QRect> narrow(const QImage& frame, std::span<const QRect> parts, const QImage& shown, int factor);

private:
    void add(const QRect& box);

    QRect boxes_[kMaxParts];
    int count_ = 0;
};

}  // namespace tam::raster
