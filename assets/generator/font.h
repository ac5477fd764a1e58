// A stroke font of capitals: each glyph is a few strokes (straight lines and elliptic arcs), drawn
// thick with round ends. Text becomes a signed distance field, so fills, outlines, bevels and
// shadows are all cheap to draw from it.
#pragma once

#include <string>
#include <vector>

namespace tam::gen {

struct Segment {
    double ax, ay, bx, by;
};

// Laid-out text: strokes in pixels, and their thickness.
class StrokeText {
public:
    // Capital letters and spaces; capHeight and the stroke's half width in pixels; italic shears
    // the glyphs to the right by that fraction of their height.
    StrokeText(const std::string& text, double capHeight, double halfWidth, double spacing,
               double italic = 0.0);

    double width() const { return maxX_ - minX_; }  // ink extent, strokes included
    double height() const { return maxY_ - minY_; }
    // Moves the text so that its ink box starts at (x, y).
    void placeAt(double x, double y);
    double left() const { return minX_; }
    double top() const { return minY_; }

    // Signed distance from the ink: negative inside the strokes.
    double distance(double px, double py) const;

private:
    struct Glyph {
        double x0, y0, x1, y1;  // stroke bounding box
        std::vector<Segment> segments;
    };
    std::vector<Glyph> glyphs_;
    double halfWidth_;
    double minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
};

}  // namespace tam::gen
