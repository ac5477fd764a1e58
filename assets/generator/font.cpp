/*
 * Turns a string into stroke geometry and tells how far a point lies from its ink. Each character
 * becomes line segments in units of the cap height, with arcs broken into short chords. The
 * constructor scales, slants and lines them up along a pen position, recording a bounding box per
 * glyph and one for the whole text. placeAt shifts all of this together, and distance reads it,
 * using the glyph boxes to avoid needless segment tests.
 */
#include "assets/generator/font.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "assets/generator/raster.h"

namespace tam::gen {

namespace {

// Glyph strokes in units of the cap height: x to the right, y down, 0 at the top of the capitals.
struct Shape {
    std::vector<Segment> segments;
    double advance = 0;

    void line(double ax, double ay, double bx, double by) { segments.push_back({ax, ay, bx, by}); }
    // Elliptic arc from angle a0 to a1 in degrees (0 = right, 90 = down).
    void arc(double cx, double cy, double rx, double ry, double a0, double a1) {
        // One chord for about every 9 degrees, but at least 6: the 270 degrees of C give 30. The
        // absolute value admits arcs that run backwards.
        const int steps = std::max(6, static_cast<int>(std::abs(a1 - a0) / 9.0));
        double px = 0, py = 0;
        for (int i = 0; i <= steps; ++i) {
            const double a = (a0 + (a1 - a0) * i / steps) * std::numbers::pi / 180.0;
            const double x = cx + rx * std::cos(a), y = cy + ry * std::sin(a);
            if (i > 0) line(px, py, x, y);
            px = x, py = y;
        }
    }
};

// Lower case, digits, punctuation and the capitals F, J, K, Q, U, W, X and Z have no case here and
// throw, so new wording may need new glyphs first.
Shape glyph(char c) {
    Shape s;
    switch (c) {
        case 'A':
            s.line(0, 1, 0.34, 0), s.line(0.34, 0, 0.68, 1), s.line(0.14, 0.62, 0.54, 0.62);
            s.advance = 0.68;
            break;
        case 'B':
            s.line(0, 0, 0, 1), s.line(0, 0, 0.34, 0), s.arc(0.34, 0.24, 0.24, 0.24, -90, 90);
            s.line(0.34, 0.48, 0, 0.48), s.line(0.34, 0.48, 0.36, 0.48);
            s.arc(0.36, 0.74, 0.26, 0.26, -90, 90), s.line(0.36, 1, 0, 1);
            s.advance = 0.62;
            break;
        case 'C':
            s.arc(0.36, 0.5, 0.36, 0.5, -45, -315);
            s.advance = 0.64;
            break;
        case 'D':
            s.line(0, 0, 0, 1), s.line(0, 0, 0.22, 0), s.arc(0.22, 0.5, 0.40, 0.5, -90, 90),
                s.line(0.22, 1, 0, 1);
            s.advance = 0.62;
            break;
        case 'E':
            s.line(0, 0, 0, 1), s.line(0, 0, 0.52, 0), s.line(0, 0.5, 0.42, 0.5), s.line(0, 1, 0.52, 1);
            s.advance = 0.52;
            break;
        case 'G':
            s.arc(0.36, 0.5, 0.36, 0.5, -45, -340), s.line(0.70, 0.62, 0.70, 0.84);
            s.line(0.42, 0.60, 0.70, 0.60);
            s.advance = 0.70;
            break;
        case 'H':
            s.line(0, 0, 0, 1), s.line(0.60, 0, 0.60, 1), s.line(0, 0.5, 0.60, 0.5);
            s.advance = 0.60;
            break;
        case 'I':
            s.line(0, 0, 0, 1);
            s.advance = 0;
            break;
        case 'L':
            s.line(0, 0, 0, 1), s.line(0, 1, 0.50, 1);
            s.advance = 0.50;
            break;
        case 'M':
            s.line(0, 1, 0, 0), s.line(0, 0, 0.39, 0.64), s.line(0.39, 0.64, 0.78, 0),
                s.line(0.78, 0, 0.78, 1);
            s.advance = 0.78;
            break;
        case 'N':
            s.line(0, 1, 0, 0), s.line(0, 0, 0.62, 1), s.line(0.62, 1, 0.62, 0);
            s.advance = 0.62;
            break;
        case 'O':
            s.arc(0.38, 0.5, 0.38, 0.5, 0, 360);
            s.advance = 0.76;
            break;
        case 'P':
            s.line(0, 0, 0, 1), s.line(0, 0, 0.34, 0), s.arc(0.34, 0.26, 0.26, 0.26, -90, 90),
                s.line(0.34, 0.52, 0, 0.52);
            s.advance = 0.60;
            break;
        case 'R':
            s.line(0, 0, 0, 1), s.line(0, 0, 0.34, 0), s.arc(0.34, 0.25, 0.25, 0.25, -90, 90),
                s.line(0.34, 0.5, 0, 0.5);
            s.line(0.30, 0.5, 0.62, 1);
            s.advance = 0.62;
            break;
        case 'S':
            // The upper bowl ends at -270 degrees and the lower one starts at -90, both at (0.29,
            // 0.5), so they meet without a joining line.
            s.arc(0.29, 0.25, 0.29, 0.25, -20, -270), s.arc(0.29, 0.75, 0.29, 0.25, -90, 160);
            s.advance = 0.58;
            break;
        case 'T':
            s.line(0, 0, 0.62, 0), s.line(0.31, 0, 0.31, 1);
            s.advance = 0.62;
            break;
        case 'V':
            s.line(0, 0, 0.33, 1), s.line(0.33, 1, 0.66, 0);
            s.advance = 0.66;
            break;
        case 'Y':
            s.line(0, 0, 0.32, 0.52), s.line(0.32, 0.52, 0.64, 0), s.line(0.32, 0.52, 0.32, 1);
            s.advance = 0.64;
            break;
        case ' ':
            s.advance = 0.30;
            break;
        default:
            throw std::logic_error(std::string("no glyph for '") + c + "'");
    }
    return s;
}

}  // namespace

StrokeText::StrokeText(const std::string& text, double capHeight, double halfWidth, double spacing,
                       double italic)
    : halfWidth_(halfWidth) {
    double pen = 0;
    bool first = true;
    for (char c : text) {
        const Shape s = glyph(c);
        // A space has no strokes: it leaves the extents alone but still moves the pen.
        if (!s.segments.empty()) {
            Glyph g;
            g.x0 = g.y0 = 1e300;
            g.x1 = g.y1 = -1e300;
            for (const Segment& u : s.segments) {
                auto map = [&](double x, double y, double& ox, double& oy) {
                    oy = y * capHeight;
                    // The slant is measured from the baseline: with capHeight 88 and italic 0.14,
                    // the top of a letter moves 12.32 px right and its foot stays put.
                    ox = pen + x * capHeight + italic * (capHeight - oy);
                };
                Segment v;
                map(u.ax, u.ay, v.ax, v.ay);
                map(u.bx, u.by, v.bx, v.by);
                g.segments.push_back(v);
                g.x0 = std::min({g.x0, v.ax, v.bx}), g.x1 = std::max({g.x1, v.ax, v.bx});
                g.y0 = std::min({g.y0, v.ay, v.by}), g.y1 = std::max({g.y1, v.ay, v.by});
            }
            // The segments are centre lines, so the box grows by the half width to hold the ink
            // around them.
            g.x0 -= halfWidth, g.y0 -= halfWidth, g.x1 += halfWidth, g.y1 += halfWidth;
            // The extents start at 0, so the first box replaces them outright; otherwise the
            // origin would count as ink.
            if (first) minX_ = g.x0, minY_ = g.y0, maxX_ = g.x1, maxY_ = g.y1, first = false;
            minX_ = std::min(minX_, g.x0), minY_ = std::min(minY_, g.y0);
            maxX_ = std::max(maxX_, g.x1), maxY_ = std::max(maxY_, g.y1);
            glyphs_.push_back(std::move(g));
        }
        // Half a stroke sticks out on either side, hence two half widths. At capHeight 13,
        // halfWidth 1.45 and spacing 2.4, a space moves the pen 3.9 + 2.9 + 2.4 = 9.2 px.
        pen += s.advance * capHeight + 2 * halfWidth + spacing;
    }
}

void StrokeText::placeAt(double x, double y) {
    // The shift is relative to the current ink box, so repeated calls do not add up.
    const double dx = x - minX_, dy = y - minY_;
    for (Glyph& g : glyphs_) {
        g.x0 += dx, g.x1 += dx, g.y0 += dy, g.y1 += dy;
        for (Segment& s : g.segments) s.ax += dx, s.bx += dx, s.ay += dy, s.by += dy;
    }
    minX_ += dx, maxX_ += dx, minY_ += dy, maxY_ += dy;
}

double StrokeText::distance(double px, double py) const {
    double best = 1e300;
    for (const Glyph& g : glyphs_) {
        // A glyph's box bounds its distance from below, so far glyphs are skipped.
        const double bx = std::max({g.x0 - px, 0.0, px - g.x1});
        const double by = std::max({g.y0 - py, 0.0, py - g.y1});
        // bx and by are 0 within the box's span. A point 10 px left of a box cannot improve on a
        // best of 4, so its segments are not tested.
        if (std::hypot(bx, by) >= best) continue;
        for (const Segment& s : g.segments)
            best = std::min(best, distSegment(px, py, s.ax, s.ay, s.bx, s.by) - halfWidth_);
    }
    return best;
}

}  // namespace tam::gen
