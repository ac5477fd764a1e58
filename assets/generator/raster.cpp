/*
 * Computes the numbers a pixel painter needs and turns a finished canvas into bytes. The shape
 * functions give a distance that coverage() turns into an edge weight, and Canvas::over() lays a
 * colour down with that weight. ramp(), valueNoise() and fbm() keep no state, so the same
 * arguments give the same colour or texture. Colours stay in doubles and may pass 1 through
 * addLight(), until toPixels() clamps and rounds them.
 */
#include "assets/generator/raster.h"

#include "assets/generator/rng.h"

namespace tam::gen {

Rgb ramp(const std::vector<Rgb>& stops, double t) {
    if (stops.size() == 1) return stops[0];
    const double s = clamp01(t) * static_cast<double>(stops.size() - 1);
    // Stopping at the second-last stop lets t = 1 reach the end: with three stops s is 2, i is 1
    // and the fraction 1 gives stops[2]. The list must not be empty.
    const auto i = std::min(static_cast<std::size_t>(s), stops.size() - 2);
    return mix(stops[i], stops[i + 1], s - static_cast<double>(i));
}

double sdCircle(double px, double py, double cx, double cy, double r) {
    return std::hypot(px - cx, py - cy) - r;
}

double sdBox(double px, double py, double x0, double y0, double x1, double y1, double radius) {
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // The box shrinks by the radius here and the final subtraction grows it back, which rounds the
    // corners.
    const double hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    const double qx = std::abs(px - cx) - hx, qy = std::abs(py - cy) - hy;
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

double distSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    // A segment of zero length counts as its point a instead of dividing by zero.
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = clamp01(t);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

double valueNoise(double x, double y, std::uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<std::int32_t>(fx), iy = static_cast<std::int32_t>(fy);
    const double tx = x - fx, ty = y - fy;
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    // The top 24 bits over 2^24 - 1 give 0 to 1 inclusive.
    auto v = [&](std::int32_t a, std::int32_t b) { return (hash3(a, b, seed) >> 8) / 16777215.0; };
    const double top = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * sx;
    const double bottom = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * sx;
    return top + (bottom - top) * sy;
}

double fbm(double x, double y, std::uint32_t seed, int octaves) {
    double sum = 0, amplitude = 0.5, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * valueNoise(x, y, seed + static_cast<std::uint32_t>(o) * 101u);
        total += amplitude;
        x *= 2.03, y *= 2.03;
        amplitude *= 0.5;
    }
    // Dividing by the summed weights, 0.75 for two octaves, keeps the result in 0..1; octaves must
    // be at least 1.
    return sum / total;
}

void Canvas::over(int x, int y, Rgb c, double k) {
    if (!inside(x, y) || k <= 0) return;
    k = clamp01(k);
    const int i = index(x, y);
    // c comes in unweighted, while the stored colour already carries its alpha and only fades.
    c_[i] = c * k + c_[i] * (1 - k);
    a_[i] = k + a_[i] * (1 - k);
}

void Canvas::addLight(int x, int y, Rgb c) {
    if (!inside(x, y)) return;
    const int i = index(x, y);
    c_[i] = c_[i] + c;
    const double bright = std::max({c_[i].r, c_[i].g, c_[i].b});
    a_[i] = std::max(a_[i], clamp01(bright));
}

Pixels24 toPixels(const Canvas& canvas, Keying keying, double visibleAlpha) {
    Pixels24 out;
    out.width = canvas.width();
    out.height = canvas.height();
    out.rgb.resize(static_cast<std::size_t>(out.width * out.height * 3));
    std::size_t i = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const Rgb& c = canvas.color(x, y);
            std::uint8_t r = toByte(c.r), g = toByte(c.g), b = toByte(c.b);
            if (keying == Keying::blackKey) {
                if (canvas.alpha(x, y) < visibleAlpha) {
                    r = g = b = 0;
                } else if (r == 0 && g == 0 && b == 0) {
                    r = g = b = 1;  // black would be left out
                }
            }
            out.rgb[i++] = r;
            out.rgb[i++] = g;
            out.rgb[i++] = b;
        }
    return out;
}

}  // namespace tam::gen
