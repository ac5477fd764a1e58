// Where a finished frame goes: the window's client area, by OpenGL, the backing store or X11
// shared memory. Each output reads the back surface it was made with; it is replaced in place,
// never moved.
#pragma once

#include <QImage>
#include <QRect>
#include <span>
#include <string>

class QWidget;

namespace tam {

class FrameOutput {
public:
    virtual ~FrameOutput() = default;

    // The client-area widget, black until the first frame; the window takes it over.
    virtual QWidget* widget() const = 0;
    // "OpenGL (<renderer>)", "raster" or "X11 shared memory".
    virtual std::string name() const = 0;
    // Whether show() waits for the vertical blank, as a buffer swap may.
    virtual bool swapWaits() const { return false; }
    // The rate in hertz at which the display server draws the window, as measured by the output;
    // 0 when it does not know (the screen's refresh rate is the frames' then).
    virtual double drawRate() const { return 0.0; }
    // Memory of the output's own to draw the frames in, which it reads itself; a null image when
    // the frame is to be drawn in memory of the surface's.
    virtual QImage backSurface() { return QImage(); }
    // Called before the back surface's pixels are written: the output is done reading them.
    virtual void beforeWriting() {}
    // Whether show() uses the box of what changed; an output that does not is given the whole frame.
    virtual bool sendsChanges() const { return false; }
    // Takes the frame to the screen; false when the window cannot be drawn now. changed: the part
    // of the frame that differs from the one shown before (all of it when that is not known), for
    // an output that sends only that.
    virtual bool show(const QRect& changed) = 0;
    // Given just before show(): the changed part as boxes inside its box, for an output that sends
    // them one by one; none when only the box is known. Valid until show() returns.
    virtual void setChangedParts(std::span<const QRect> parts) { (void)parts; }
    virtual void hideCursor() {}
};

}  // namespace tam
