// Drawing in double precision: a premultiplied RGBA canvas, distance-field shapes and noise.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tam::gen {

struct Rgb {
    double r = 0, g = 0, b = 0;
};
inline Rgb operator+(Rgb a, Rgb b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline Rgb operator-(Rgb a, Rgb b) {
    return {a.r - b.r, a.g - b.g, a.b - b.b};
}
inline Rgb operator*(Rgb a, double k) {
    return {a.r * k, a.g * k, a.b * k};
}
inline Rgb operator*(Rgb a, Rgb b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b};
}
inline Rgb mix(Rgb a, Rgb b, double t) {
    return a + (b - a) * t;
}
// A colour from 0..255 components.
inline Rgb rgb8(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0};
}

inline double clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}
inline double smoothstep(double e0, double e1, double x) {
    const double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
// Pixel coverage of a shape from its signed distance (negative inside) at the pixel centre.
inline double coverage(double d) {
    return clamp01(0.5 - d);
}

// Colour ramp through evenly spaced stops, t in [0, 1].
Rgb ramp(const std::vector<Rgb>& stops, double t);

// Signed distances, in pixels.
double sdCircle(double px, double py, double cx, double cy, double r);
double sdBox(double px, double py, double x0, double y0, double x1, double y1, double radius);
// Distance to the segment (no thickness).
double distSegment(double px, double py, double ax, double ay, double bx, double by);

// Smooth value noise in [0, 1] and its fractal sum.
double valueNoise(double x, double y, std::uint32_t seed);
double fbm(double x, double y, std::uint32_t seed, int octaves);

// Premultiplied colour: what the pixel shows over black, and how much it covers.
class Canvas {
public:
    Canvas(int width, int height) : w_(width), h_(height), c_(width * height), a_(width * height, 0.0) {}
    int width() const { return w_; }
    int height() const { return h_; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }

    const Rgb& color(int x, int y) const { return c_[index(x, y)]; }
    double alpha(int x, int y) const { return a_[index(x, y)]; }
    void set(int x, int y, Rgb c, double a) {
        c_[index(x, y)] = c;
        a_[index(x, y)] = a;
    }
    // Paints an opaque colour with coverage k over what is there.
    void over(int x, int y, Rgb c, double k);
    // Adds light: brightens the pixel and makes it as visible as its brightness.
    void addLight(int x, int y, Rgb c);

    // Fills the pixels a shape covers: dist(x, y) the signed distance, paint(x, y) its colour.
    template <class Dist, class Paint>
    void fillShape(int x0, int y0, int x1, int y1, Dist dist, Paint paint) {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w_), y1 = std::min(y1, h_);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double k = coverage(dist(px, py));
                if (k > 0) over(x, y, paint(px, py), k);
            }
    }

private:
    int index(int x, int y) const { return y * w_ + x; }
    int w_, h_;
    std::vector<Rgb> c_;
    std::vector<double> a_;
};

// One 8-bit component of a colour value.
inline std::uint8_t toByte(double v) {
    return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0));
}

// 24-bit pixels, row-major from the top, red-green-blue.
struct Pixels24 {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// How a picture's see-through pixels are stored.
enum class Keying {
    opaque,    // every pixel as painted over black
    blackKey,  // weakly covered pixels become pure black; no visible pixel is pure black
};

Pixels24 toPixels(const Canvas& canvas, Keying keying, double visibleAlpha = 0.3);

}  // namespace tam::gen
