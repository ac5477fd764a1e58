// The pictures. Everything is drawn over black in double precision and then stored in the bitmap
// form and depth the image list expects; indexed pictures share one palette.
#include <cmath>
#include <functional>
#include <numbers>

#include "assets/generator/assets.h"
#include "assets/generator/bmp.h"
#include "assets/generator/font.h"
#include "assets/generator/palette.h"
#include "assets/generator/png.h"
#include "assets/generator/raster.h"
#include "assets/generator/rng.h"

namespace tam::gen {

namespace {

constexpr double kPi = std::numbers::pi;

const Rgb kWhite{1, 1, 1};
const Rgb kBlack{0, 0, 0};

using Dist = std::function<double(double, double)>;

// Outward unit normal of a distance field, by central differences.
void normalOf(const Dist& d, double px, double py, double& nx, double& ny) {
    const double e = 0.5;
    nx = d(px + e, py) - d(px - e, py);
    ny = d(px, py + e) - d(px, py - e);
    const double len = std::hypot(nx, ny);
    if (len > 1e-9)
        nx /= len, ny /= len;
    else
        nx = ny = 0;
}

// How much an edge facing (nx, ny) faces the light, which comes from the upper left.
double facing(double nx, double ny) {
    return nx * -0.55 + ny * -0.835;
}

Rgb lit(Rgb base, double light, double up, double down) {
    return light >= 0 ? mix(base, kWhite, clamp01(light * up)) : mix(base, kBlack, clamp01(-light * down));
}

// A raised panel: flat face inside, a bevel lit from the upper left along its edge.
void raisedPanel(Canvas& cv, double x0, double y0, double x1, double y1, double radius, double bevel,
                 const std::function<Rgb(double, double)>& face, double up = 0.55, double down = 0.6,
                 bool sunken = false) {
    const Dist d = [=](double px, double py) { return sdBox(px, py, x0, y0, x1, y1, radius); };
    cv.fillShape(static_cast<int>(x0) - 1, static_cast<int>(y0) - 1, static_cast<int>(x1) + 2,
                 static_cast<int>(y1) + 2, d, [&](double px, double py) {
                     const double depth = -d(px, py);
                     Rgb c = face(px, py);
                     const double mask = clamp01(bevel - depth + 0.5);
                     if (mask > 0) {
                         double nx, ny;
                         normalOf(d, px, py, nx, ny);
                         double l = facing(nx, ny);
                         if (sunken) l = -l;
                         c = mix(c, lit(c, l, up, down), mask);
                     }
                     return c;
                 });
}

Rgb vertical(const std::vector<Rgb>& stops, double y0, double y1, double py) {
    return ramp(stops, (py - y0) / (y1 - y0));
}

// Where a design is drawn: its units scaled by k from (x, y). The game's pictures are drawn at the
// origin with k = 1, where both conversions give back their argument exactly; the icon draws the
// same designs smaller.
struct Place {
    double x = 0, y = 0, k = 1;
    double toX(double u) const { return x + u * k; }
    double toY(double v) const { return y + v * k; }
    double fromX(double px) const { return (px - x) / k; }
    double fromY(double py) const { return (py - y) / k; }
};

// A raised panel given in design units; the face is asked for its colour in design units too.
void placedPanel(Canvas& cv, const Place& at, double x0, double y0, double x1, double y1, double radius,
                 double bevel, const std::function<Rgb(double, double)>& face, double up = 0.55,
                 double down = 0.6, bool sunken = false) {
    raisedPanel(
        cv, at.toX(x0), at.toY(y0), at.toX(x1), at.toY(y1), radius * at.k, bevel * at.k,
        [&](double px, double py) { return face(at.fromX(px), at.fromY(py)); }, up, down, sunken);
}

// ---------------------------------------------------------------------------------------------
// Bricks

// The bricks are 60 x 30 designs.
void drawOneHitBrick(Canvas& cv, const Place& at) {
    const std::vector<Rgb> body{rgb8(255, 196, 92), rgb8(255, 150, 48), rgb8(236, 100, 24),
                                rgb8(200, 62, 14)};
    placedPanel(cv, at, 0, 0, 60, 30, 2.5, 3.2, [&](double px, double py) {
        Rgb c = vertical(body, 0, 30, py);
        // A glossy band across the upper half.
        const double gloss = smoothstep(3.5, 6, py) * (1 - smoothstep(10, 14, py));
        c = mix(c, rgb8(255, 246, 210), 0.38 * gloss);
        // A soft shine towards the upper left.
        c = mix(c, kWhite, 0.25 * std::exp(-(std::pow((px - 14) / 9, 2) + std::pow((py - 8) / 4, 2))));
        return c;
    });
}

Canvas oneHitBrick() {
    Canvas cv(60, 30);
    drawOneHitBrick(cv, {});
    return cv;
}

void drawTwoHitBrick(Canvas& cv, const Place& at) {
    const std::vector<Rgb> rim{rgb8(120, 160, 240), rgb8(60, 100, 210), rgb8(30, 56, 150)};
    const std::vector<Rgb> inner{rgb8(110, 160, 255), rgb8(56, 104, 232), rgb8(34, 64, 176),
                                 rgb8(24, 44, 130)};
    // Outer frame, then a dark groove, then the inner raised plate: the double frame of a sturdy brick.
    placedPanel(cv, at, 0, 0, 60, 30, 2.5, 2.6, [&](double, double py) { return vertical(rim, 0, 30, py); });
    placedPanel(
        cv, at, 3.6, 3.6, 56.4, 26.4, 1.5, 1.4, [&](double, double) { return rgb8(14, 22, 70); }, 0.35, 0.5,
        true);
    placedPanel(cv, at, 5.2, 5.2, 54.8, 24.8, 1.5, 2.2, [&](double px, double py) {
        Rgb c = vertical(inner, 5, 25, py);
        const double gloss = smoothstep(6, 9, py) * (1 - smoothstep(11, 14, py));
        return mix(c, kWhite, 0.18 * gloss * (0.75 + 0.25 * std::sin(px * 0.11)));
    });
    // A small sunken slot in the middle, like a reinforcing bar.
    placedPanel(
        cv, at, 22, 13.7, 38, 16.3, 1.2, 1.2, [&](double, double) { return rgb8(30, 54, 150); }, 0.5, 0.6,
        true);
}

Canvas twoHitBrick() {
    Canvas cv(60, 30);
    drawTwoHitBrick(cv, {});
    return cv;
}

void rivet(Canvas& cv, const Place& at, double x, double y, double radius) {
    const double cx = at.toX(x), cy = at.toY(y), r = radius * at.k, k = at.k;
    // Shadow ring, then the dome, lit from the upper left.
    cv.fillShape(
        static_cast<int>(cx - r - 2 * k), static_cast<int>(cy - r - 2 * k), static_cast<int>(cx + r + 3 * k),
        static_cast<int>(cy + r + 3 * k),
        [=](double px, double py) { return sdCircle(px, py, cx + 0.5 * k, cy + 0.6 * k, r + 0.7 * k); },
        [&](double, double) { return rgb8(52, 54, 62); });
    cv.fillShape(
        static_cast<int>(cx - r - 1 * k), static_cast<int>(cy - r - 1 * k), static_cast<int>(cx + r + 2 * k),
        static_cast<int>(cy + r + 2 * k), [=](double px, double py) { return sdCircle(px, py, cx, cy, r); },
        [=](double px, double py) {
            const double dx = (px - cx) / r, dy = (py - cy) / r;
            const double z = std::sqrt(clamp01(1 - dx * dx - dy * dy));
            const double l = clamp01(-0.5 * dx - 0.6 * dy + 0.62 * z);
            const double glint = std::pow(l, 14);
            return mix(mix(rgb8(70, 72, 80), rgb8(200, 202, 210), l), kWhite, glint);
        });
}

void drawSolidBrick(Canvas& cv, const Place& at) {
    placedPanel(
        cv, at, 0, 0, 60, 30, 2.5, 3.0,
        [&](double px, double py) {
            // Brushed steel: fine horizontal streaks over a soft vertical gradient.
            const double streak = fbm(px * 0.08, py * 1.3, 77, 3) - 0.5;
            Rgb c = vertical({rgb8(184, 186, 194), rgb8(150, 152, 162), rgb8(118, 120, 130)}, 0, 30, py);
            return c * (1 + 0.22 * streak);
        },
        0.6, 0.65);
    // A thin engraved line inside the bevel.
    placedPanel(
        cv, at, 4.4, 4.4, 55.6, 25.6, 1.0, 0.9,
        [&](double px, double py) {
            const double streak = fbm(px * 0.08, py * 1.3, 77, 3) - 0.5;
            return vertical({rgb8(176, 178, 186), rgb8(146, 148, 158), rgb8(120, 122, 132)}, 4, 26, py) *
                   (1 + 0.22 * streak);
        },
        0.45, 0.55, true);
    for (double x : {7.5, 52.5})
        for (double y : {7.5, 22.5}) rivet(cv, at, x, y, 2.4);
}

Canvas solidBrick() {
    Canvas cv(60, 30);
    drawSolidBrick(cv, {});
    return cv;
}

Canvas variantBrick() {
    Canvas cv(61, 29);
    const std::vector<Rgb> body{rgb8(170, 250, 150), rgb8(90, 205, 80), rgb8(46, 150, 50), rgb8(26, 100, 34)};
    raisedPanel(cv, 0, 0, 61, 29, 2.5, 3.0, [&](double, double py) { return vertical(body, 0, 29, py); });
    // An embossed diamond in the middle.
    const double cx = 30.5, cy = 14.5;
    const Dist diamond = [=](double px, double py) {
        return (std::abs(px - cx) / 11.0 + std::abs(py - cy) / 6.5 - 1.0) * 5.6;
    };
    cv.fillShape(18, 6, 43, 22, diamond, [&](double px, double py) {
        Rgb c = vertical({rgb8(150, 240, 130), rgb8(60, 170, 60)}, 7, 21, py);
        const double depth = -diamond(px, py);
        const double mask = clamp01(2.0 - depth + 0.5);
        double nx, ny;
        normalOf(diamond, px, py, nx, ny);
        return mix(c, lit(c, facing(nx, ny), 0.55, 0.6), mask);
    });
    return cv;
}

// ---------------------------------------------------------------------------------------------
// Paddle and balls

// Chrome: the environment seen along a surface normal's vertical component (-1 up, +1 down).
Rgb chrome(double ny) {
    const double t = (ny + 1) / 2;
    if (t < 0.5)
        return ramp({rgb8(255, 255, 255), rgb8(232, 240, 252), rgb8(176, 198, 236), rgb8(120, 146, 200)},
                    t / 0.5);
    if (t < 0.56) return mix(rgb8(120, 146, 200), rgb8(34, 36, 52), (t - 0.5) / 0.06);
    return ramp({rgb8(34, 36, 52), rgb8(70, 70, 84), rgb8(130, 128, 138), rgb8(196, 190, 186)},
                (t - 0.56) / 0.44);
}

// A 116 x 26 design.
void drawPaddle(Canvas& cv, const Place& at) {
    const double r = 12.6, cy = 13, ax = 13, bx = 103;
    const Dist body = [&](double px, double py) {
        return sdBox(px, py, at.toX(0.4), at.toY(0.4), at.toX(115.6), at.toY(25.6), r * at.k);
    };
    const auto left = static_cast<int>(std::floor(at.x)), top = static_cast<int>(std::floor(at.y));
    const auto right = static_cast<int>(std::ceil(at.toX(116))), bottom = static_cast<int>(std::ceil(at.toY(26)));
    cv.fillShape(left, top, right, bottom, body, [&](double x, double y) {
        const double px = at.fromX(x), py = at.fromY(y);
        // A capsule: the normal points away from the nearest point of its axis.
        const double qx = std::clamp(px, ax, bx);
        const double vx = (px - qx) / r, vy = (py - cy) / r;
        const double vz = std::sqrt(clamp01(1 - vx * vx - vy * vy));
        // Reflect the view ray: the environment is looked up by the reflected ray's height.
        const double ry = 2 * vz * vy;
        Rgb c = chrome(std::clamp(ry, -1.0, 1.0));
        // Red end caps beyond the grooves.
        const double capL = 1 - smoothstep(17.5, 18.5, px), capR = smoothstep(97.5, 98.5, px);
        const double cap = std::max(capL, capR);
        if (cap > 0) c = mix(c, c * Rgb{1.0, 0.36, 0.30} + Rgb{0.18, 0.0, 0.0}, cap);
        // Grooves between caps and body.
        for (double g : {18.0, 98.0}) {
            const double dg = std::abs(px - g);
            if (dg < 1.0)
                c = mix(c, c * 0.35, 1 - dg);
            else if (dg < 2.0 && px > g)
                c = mix(c, kWhite, 0.25 * (2 - dg));
        }
        // A thin blue light strip along the middle of the body.
        if (px > 24 && px < 92) {
            const double strip = std::exp(-std::pow((py - 13.6) / 0.9, 2)) * smoothstep(24, 30, px) *
                                 (1 - smoothstep(86, 92, px));
            c = mix(c, rgb8(120, 220, 255), 0.55 * strip);
        }
        // A glint from a light above-left.
        const double lx = -0.35, ly = -0.55, lz = 0.76;
        const double glint = std::pow(clamp01(vx * lx + vy * ly + vz * lz), 24);
        return mix(c, kWhite, glint * 0.8);
    });
}

Canvas paddle() {
    Canvas cv(116, 26);
    drawPaddle(cv, {});
    return cv;
}

// A shaded sphere.
void ballAt(Canvas& cv, double cx, double cy, double r, Rgb base) {
    cv.fillShape(
        static_cast<int>(std::floor(cx - r - 1)), static_cast<int>(std::floor(cy - r - 1)),
        static_cast<int>(std::ceil(cx + r + 1)), static_cast<int>(std::ceil(cy + r + 1)),
        [=](double px, double py) { return sdCircle(px, py, cx, cy, r); },
        [=](double px, double py) {
            const double dx = (px - cx) / r, dy = (py - cy) / r;
            const double z = std::sqrt(clamp01(1 - dx * dx - dy * dy));
            const double lx = -0.45, ly = -0.55, lz = 0.70;
            const double diffuse = clamp01(dx * lx + dy * ly + z * lz);
            const double glint = std::pow(diffuse, 18);
            Rgb c = base * (0.22 + 0.85 * diffuse);
            return mix(c, kWhite, glint * 0.9);
        });
}

// The ball filling a 10 x 10 picture.
void ball(Canvas& cv, Rgb base) {
    ballAt(cv, 5.0, 5.0, 4.75, base);
}

// ---------------------------------------------------------------------------------------------
// Life icon

Canvas lifeHeart() {
    Canvas cv(16, 16);
    const Dist heart = [](double px, double py) {
        const double a = sdCircle(px, py, 5.1, 5.9, 3.7);
        const double b = sdCircle(px, py, 10.9, 5.9, 3.7);
        // The lower point: the region under both tangents to the lobes.
        const double t1 = ((px - 8.0) * 0.80 + (py - 14.6) * 0.60);
        const double t2 = (-(px - 8.0) * 0.80 + (py - 14.6) * 0.60);
        const double wedge = std::max({t1, t2, 5.6 - py});
        // Smooth union, so the shading flows from the lobes into the point.
        auto smin = [](double x, double y, double k) {
            const double h = clamp01(0.5 + 0.5 * (y - x) / k);
            return y + (x - y) * h - k * h * (1 - h);
        };
        return smin(smin(a, b, 1.5), wedge, 1.5);
    };
    // Light a pillow shape: the outline's coverage, blurred, serves as the height of the surface.
    const int pad = 4, n = 16 + 2 * pad;
    std::vector<double> mask(n * n, 0.0), tmp(n * n, 0.0), height(n * n, 0.0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) mask[y * n + x] = coverage(heart(x - pad + 0.5, y - pad + 0.5));
    const double sigma = 1.7;
    auto blur = [&](const std::vector<double>& in, std::vector<double>& out, int dx, int dy) {
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                double sum = 0, weight = 0;
                for (int k = -5; k <= 5; ++k) {
                    const int sx = x + k * dx, sy = y + k * dy;
                    if (sx < 0 || sy < 0 || sx >= n || sy >= n) continue;
                    const double w = std::exp(-k * k / (2 * sigma * sigma));
                    sum += w * in[sy * n + sx];
                    weight += w;
                }
                out[y * n + x] = sum / weight;
            }
    };
    blur(mask, tmp, 1, 0);
    blur(tmp, height, 0, 1);
    auto h = [&](int x, int y) { return height[(y + pad) * n + (x + pad)]; };
    cv.fillShape(0, 0, 16, 16, heart, [&](double px, double py) {
        const int x = static_cast<int>(px), y = static_cast<int>(py);
        const double gx = (h(std::min(x + 1, 15), y) - h(std::max(x - 1, 0), y)) * 3.0;
        const double gy = (h(x, std::min(y + 1, 15)) - h(x, std::max(y - 1, 0))) * 3.0;
        double nx = -gx, ny = -gy, nz = 1.0;
        const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        nx /= len, ny /= len, nz /= len;
        const double lx = -0.45, ly = -0.6, lz = 0.66;
        const double diffuse = clamp01(nx * lx + ny * ly + nz * lz);
        const double glint = std::pow(diffuse, 16);
        Rgb c = mix(rgb8(80, 4, 16), rgb8(240, 44, 70), diffuse);
        return mix(c, rgb8(255, 226, 232), glint * 0.85);
    });
    return cv;
}

// ---------------------------------------------------------------------------------------------
// Walls: steel pipes with collars

// Brightness of a pipe across its width, t from 0 (lit side) to 1.
Rgb pipeShade(double t, double collar) {
    const double n = 2 * t - 1;
    const double z = std::sqrt(clamp01(1 - n * n));
    const double diffuse = clamp01(-0.62 * n + 0.78 * z);
    const double glint = std::pow(clamp01(-0.35 * n + 0.94 * z), 30);
    Rgb base = mix(rgb8(112, 124, 152), rgb8(150, 160, 186), collar);
    Rgb c = base * (0.28 + 0.82 * diffuse);
    return mix(c, kWhite, glint * (0.55 + 0.3 * collar));
}

// One wall pixel: across in [0, 1] over the pipe's width, along in pixels.
Rgb wallPixel(double across, double along, double firstCollar, double spacing) {
    // Collars: raised bands 7 px wide; a rivet in each.
    const double phase = std::fmod(along - firstCollar + 10 * spacing, spacing);
    const double local = phase < spacing / 2 ? phase : phase - spacing;  // distance to collar centre
    const double dist = std::abs(local);
    const double collar = 1 - smoothstep(3.0, 4.0, dist);
    Rgb c = pipeShade(across, collar);
    if (collar > 0) {
        // Edge lines of the collar.
        const double edge = std::exp(-std::pow((dist - 3.5) / 0.55, 2));
        c = mix(c, c * 0.45, edge * 0.8);
        // Rivet in the middle.
        const double rr = std::hypot(local, (across - 0.5) * 12.0);
        if (rr < 1.8) {
            const double l = clamp01(0.6 - 0.35 * (local / 1.8) - 0.35 * ((across - 0.5) * 12.0 / 1.8));
            c = mix(c, mix(rgb8(60, 66, 84), rgb8(230, 236, 250), l), clamp01(1.8 - rr));
        }
    } else {
        // Fine machining grooves along the pipe.
        c = c * (1 + 0.05 * std::sin(along * 2.1));
    }
    return c;
}

Canvas wallHorizontal() {
    Canvas cv(640, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 640; ++x) cv.set(x, y, wallPixel((y + 0.5) / 12.0, x + 0.5, 80, 80), 1);
    return cv;
}

Canvas wallVertical() {
    Canvas cv(12, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 12; ++x) {
            // The top block meets the top wall at the corner.
            Rgb c = wallPixel((x + 0.5) / 12.0, y + 0.5, 80, 80);
            if (y < 12) {
                const double t = (y + 0.5) / 12.0;
                const double u = (x + 0.5) / 12.0;
                const double l = clamp01(0.6 - 0.7 * (u - 0.5) - 0.7 * (t - 0.5));
                c = mix(rgb8(70, 78, 100), rgb8(200, 208, 228), l);
                if (x == 0 || y == 0) c = mix(c, kWhite, 0.3);
                if (x == 11 || y == 11) c = c * 0.5;
                if (std::hypot(x + 0.5 - 6, y + 0.5 - 6) < 2.0)
                    c = mix(rgb8(230, 236, 250), rgb8(80, 86, 104), clamp01((x + y - 10) / 4.0));
            }
            cv.set(x, y, c, 1);
        }
    return cv;
}

// ---------------------------------------------------------------------------------------------
// Stars

struct StarLook {
    double cx, cy;  // centre in the pattern
    double core;    // core brightness
    double sigma;   // core radius
    double rays;    // brightness of the horizontal and vertical rays
    double rayLength;
    double diagonals;  // brightness of the diagonal rays
    double halo;       // soft glow
    double haloRadius;
    Rgb tint;
};

double starIntensity(const StarLook& s, double px, double py, Rgb& color) {
    const double dx = px - s.cx, dy = py - s.cy;
    const double r2 = dx * dx + dy * dy;
    double v = s.core * std::exp(-r2 / (2 * s.sigma * s.sigma));
    const double w = 0.36;
    if (s.rays > 0)
        v += s.rays * (std::exp(-std::abs(dx) / s.rayLength) * std::exp(-dy * dy / (2 * w * w)) +
                       std::exp(-std::abs(dy) / s.rayLength) * std::exp(-dx * dx / (2 * w * w)));
    if (s.diagonals > 0) {
        const double u = (dx + dy) / std::sqrt(2.0), t = (dx - dy) / std::sqrt(2.0);
        const double len = s.rayLength * 0.55;
        v += s.diagonals * (std::exp(-std::abs(u) / len) * std::exp(-t * t / (2 * w * w)) +
                            std::exp(-std::abs(t) / len) * std::exp(-u * u / (2 * w * w)));
    }
    if (s.halo > 0) v += s.halo * std::exp(-std::sqrt(r2) / s.haloRadius);
    // Only the brightest middle goes white; the rest keeps the star's tint.
    color = mix(s.tint, kWhite, clamp01((v - 0.75) * 2.5));
    return std::min(v, 1.0);
}

void drawStar(Canvas& cv, int ox, int oy, const StarLook& s) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // 4 x 4 samples per pixel: the cores are smaller than a pixel.
            Rgb sum{};
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    Rgb c;
                    const double v = starIntensity(s, x + (i + 0.5) / 4, y + (j + 0.5) / 4, c);
                    sum = sum + c * v;
                }
            sum = sum * (1.0 / 16);
            // Keep a pattern's light inside its own cell.
            const double edge = std::min({x + 0.5, y + 0.5, 15.5 - x, 15.5 - y});
            sum = sum * smoothstep(0.0, 2.0, edge);
            cv.addLight(ox + x, oy + y, sum);
        }
}

Canvas stars() {
    Canvas cv(128, 64);
    Rng rng(0x57A125);
    const Rgb white = rgb8(255, 255, 255), ice = rgb8(200, 216, 255), blue = rgb8(140, 170, 255),
              warm = rgb8(255, 226, 170), orange = rgb8(255, 190, 120);
    const Rgb tints[] = {ice, white, warm, blue, white, ice, warm, blue};
    for (int i = 0; i < 32; ++i) {
        const int ox = (i % 8) * 16, oy = (i / 8) * 16;
        if (i == 24) continue;  // blank: a cell that shows no star
        StarLook s{};
        if (i < 8) {
            // Showpieces: large twinkles with long rays, every other one with diagonals too.
            s = {7.5, 7.5, 1.0, 0.75, 0.9, 2.6 + 0.2 * (i % 3), (i % 2) ? 0.0 : 0.45, 0.16, 2.4, tints[i]};
        } else if (i < 16) {
            // Glowing stars with coloured halos.
            const Rgb glow[] = {blue, orange, ice, warm};
            s = {7.5, 7.5, 1.0, 0.8, 0.3, 1.5, 0.0, 0.5, 2.0 + 0.15 * (i % 3), glow[i % 4]};
        } else if (i < 24) {
            // The near layer's bright twinkles, a little off centre.
            const double j = 1.5;
            s = {
                7.5 + rng.signedUnit() * j, 7.5 + rng.signedUnit() * j, 1.0, 0.62, 0.6 + 0.25 * rng.uniform(),
                1.7 + 0.6 * rng.uniform(),  (i % 3 == 0) ? 0.3 : 0.0,   0.1, 1.6,  tints[i % 8]};
        } else if (i < 28) {
            // Medium stars with short crosses.
            const double j = 3.0;
            s = {7.5 + rng.signedUnit() * j,
                 7.5 + rng.signedUnit() * j,
                 0.95,
                 0.6,
                 0.28,
                 1.0,
                 0.0,
                 0.08,
                 1.2,
                 tints[i % 8]};
        } else {
            // Small dim dots for the far layer.
            const double j = 4.0;
            s = {7.5 + rng.signedUnit() * j,
                 7.5 + rng.signedUnit() * j,
                 0.8 + 0.1 * (i - 28),
                 0.5,
                 0.0,
                 0.0,
                 0.0,
                 0.0,
                 1.0,
                 tints[(i + 1) % 8]};
        }
        drawStar(cv, ox, oy, s);
    }
    return cv;
}

// ---------------------------------------------------------------------------------------------
// Explosions

Rgb fireColor(double heat) {
    return ramp({rgb8(0, 0, 0), rgb8(96, 12, 4), rgb8(196, 44, 8), rgb8(250, 112, 18), rgb8(255, 190, 60),
                 rgb8(255, 240, 170), rgb8(255, 255, 240)},
                heat);
}

struct ExplosionStyle {
    double grow = 1.0;  // how far the fireball grows across the frames
    int sparks = 24;
    int chunks = 0;  // debris pieces
    Rgb chunkColor{};
    std::uint32_t seed = 1;
};

// One frame at progress t (0 start, 1 end) in the box (ox, oy, w, h).
void explosionFrame(Canvas& cv, int ox, int oy, int w, int h, double t, const ExplosionStyle& st) {
    const double cx = w / 2.0, cy = h / 2.0, sx = w / 2.0, sy = h / 2.0;
    const double radius = 0.30 + 0.62 * std::pow(t, 0.7) * st.grow;
    const double fade = std::pow(1 - t, 1.25);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5 - cx) / sx, v = (y + 0.5 - cy) / sy;
            const double r = std::hypot(u, v);
            // Warp the ball's outline and texture with noise, so it billows.
            const double wu = u + 0.35 * (fbm(u * 3 + 5, v * 3, st.seed + 3, 3) - 0.5);
            const double wv = v + 0.35 * (fbm(u * 3, v * 3 + 9, st.seed + 5, 3) - 0.5);
            const double n = fbm(wu * 3.4 + 11, wv * 3.4 + 3, st.seed, 4);
            const double n2 = fbm(wu * 6.3 + 7 + t * 3, wv * 6.3 + 1, st.seed + 7, 3);
            const double rr = std::hypot(wu, wv) / radius * (0.7 + 0.62 * n);
            // A ball of fire that burns out from the middle as it grows.
            double heat = (1 - smoothstep(0.55, 1.0, rr)) * (0.55 + 0.7 * n2);
            heat *= 1 - t * 0.75 * (1 - smoothstep(0.15, 0.75, rr));
            heat *= 0.3 + 0.72 * fade;
            // The first moments are white hot at the core.
            heat += (1 - t) * (1 - t) * 0.5 * std::exp(-r * r / 0.02);
            Rgb c = fireColor(clamp01(heat));
            // Smoke around the fire later on.
            const double smoke =
                smoothstep(0.5, 1.0, rr) * (1 - smoothstep(1.0, 1.35, rr)) * t * (1 - t) * 1.6;
            c = c + rgb8(70, 56, 48) * (smoke * (0.4 + 0.6 * n2));
            // Keep the light inside the frame.
            const double edge = std::min({x + 0.5, y + 0.5, w - x - 0.5, h - y - 0.5});
            c = c * smoothstep(0.0, 2.5, edge);
            cv.addLight(ox + x, oy + y, c);
        }
    Rng rng(st.seed * 7919u + 17u);
    const double lifeFade = std::pow(1 - t, 0.6);
    for (int i = 0; i < st.sparks; ++i) {
        const double a = rng.uniform() * 2 * kPi;
        const double speed = 0.45 + 0.55 * rng.uniform();
        const double along = (0.18 + 0.82 * t) * speed;
        const double px = cx + std::cos(a) * along * sx * 0.95, py = cy + std::sin(a) * along * sy * 0.95;
        const double bright = (0.6 + 0.4 * rng.uniform()) * lifeFade;
        // A short streak pointing back to the centre.
        for (int k = 0; k < 5; ++k) {
            const double back = k * 0.9;
            const double qx = px - std::cos(a) * back, qy = py - std::sin(a) * back * (sy / sx);
            const int ix = static_cast<int>(qx), iy = static_cast<int>(qy);
            if (ix < 1 || iy < 1 || ix >= w - 1 || iy >= h - 1) continue;
            const double k1 = bright * (1 - k / 5.0);
            cv.addLight(ox + ix, oy + iy, mix(rgb8(255, 200, 90), kWhite, 0.5 * k1) * k1);
        }
    }
    for (int i = 0; i < st.chunks; ++i) {
        const double a = (i + 0.8 * rng.uniform()) / st.chunks * 2 * kPi;
        const double speed = 0.5 + 0.5 * rng.uniform();
        const double along = (0.25 + 0.8 * t) * speed;
        const double px = cx + std::cos(a) * along * sx, py = cy + std::sin(a) * along * sy;
        const double size = 1.0 + rng.uniform() * 1.2;
        const double spin = rng.uniform() * kPi;
        const double shade = 0.6 + 0.4 * rng.uniform();
        if (t < 0.15 || t > 0.8) continue;  // hidden in the flash at first, flown off by the end
        cv.fillShape(
            ox + static_cast<int>(px - 3), oy + static_cast<int>(py - 3), ox + static_cast<int>(px + 4),
            oy + static_cast<int>(py + 4),
            [=](double qx, double qy) {
                const double lx = qx - ox - px, ly = qy - oy - py;
                const double rx = lx * std::cos(spin) + ly * std::sin(spin);
                const double ry = -lx * std::sin(spin) + ly * std::cos(spin);
                const double edge = std::min({qx - ox, qy - oy, ox + w - qx, oy + h - qy});
                if (edge < 1) return 10.0;
                return std::max(std::abs(rx) - size, std::abs(ry) - size * 0.7);
            },
            [=](double, double) { return st.chunkColor * shade; });
    }
}

Canvas explosionStrip(int frames, int w, int h, int totalWidth, const ExplosionStyle& style) {
    Canvas cv(totalWidth, h);
    for (int f = 0; f < frames; ++f) {
        const double t = (f + 0.35) / frames;
        explosionFrame(cv, f * w, 0, w, h, t, style);
    }
    return cv;
}

// ---------------------------------------------------------------------------------------------
// Title pictures

Canvas titleLogo() {
    Canvas cv(500, 168);
    const double cap = 88, half = 8.6, spacing = 5.0;
    StrokeText text("TAMBERLIN", cap, half, spacing, 0.14);
    // Condensed enough to leave room for the outline and the extrusion.
    const double scale = std::min(1.0, 452.0 / text.width());
    StrokeText fit("TAMBERLIN", cap * scale, half * scale, spacing * scale, 0.14);
    // Letters, extrusion and underline centred as one block.
    const double left = (500 - fit.width()) / 2 - 3, top = std::floor((168 - (fit.height() + 27)) / 2);
    fit.placeAt(left, top);
    const double textTop = fit.top(), textBottom = fit.top() + fit.height();
    const Dist d = [&](double px, double py) { return fit.distance(px, py); };
    const double outline = 3.4;
    const std::vector<Rgb> gold{rgb8(255, 255, 226), rgb8(255, 226, 120), rgb8(255, 176, 40),
                                rgb8(238, 120, 16)};
    const std::vector<Rgb> lower{rgb8(120, 36, 8), rgb8(210, 90, 16), rgb8(255, 170, 60),
                                 rgb8(255, 214, 120)};
    const double ex = 0.55, ey = 0.83;  // extrusion direction: down and to the right
    for (int y = 0; y < 168; ++y)
        for (int x = 0; x < 500; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double dd = d(px, py);
            // Glow far out.
            if (dd > outline + 0.5) {
                double ext = 1e9;
                for (int k = 1; k <= 7; ++k) ext = std::min(ext, d(px - ex * k, py - ey * k));
                if (ext < outline) {
                    const double k = coverage(ext - outline);
                    const double depthShade = 0.55 + 0.45 * clamp01((py - textTop) / (textBottom - textTop));
                    cv.over(x, y, rgb8(64, 26, 120) * depthShade, k);
                    if (k >= 1) continue;
                }
                const double glow = 0.55 * std::exp(-(dd - outline) / 5.5);
                if (glow > 0.02) cv.over(x, y, rgb8(70, 110, 255), glow);
                continue;
            }
            Rgb c;
            if (dd > 0) {
                // The dark outline with a faint light rim outside.
                c = mix(rgb8(22, 14, 60), rgb8(90, 130, 255), smoothstep(outline - 1.2, outline, dd) * 0.6);
                cv.over(x, y, c, coverage(dd - outline));
                continue;
            }
            // The fill: gold above a horizon line, reflected light below, with a bevel.
            const double t = (py - textTop) / (textBottom - textTop);
            if (t < 0.56)
                c = ramp(gold, t / 0.56);
            else
                c = ramp(lower, (t - 0.56) / 0.44);
            const double depth = -dd;
            const double bevel = 3.2;
            if (depth < bevel + 0.5) {
                double nx, ny;
                normalOf(d, px, py, nx, ny);
                c = mix(c, lit(c, facing(nx, ny), 0.7, 0.55), clamp01(bevel - depth + 0.5));
            }
            // Outline colour where the fill meets it, antialiased.
            const double k = coverage(dd);
            c = mix(rgb8(22, 14, 60), c, k);
            cv.over(x, y, c, 1.0);
        }
    // An underline: a thin tapered bar with a bright middle.
    const double uy = textBottom + 20;
    for (int y = static_cast<int>(uy - 4); y <= static_cast<int>(uy + 4); ++y)
        for (int x = 30; x < 470; ++x) {
            const double u = (x + 0.5 - 250) / 220.0;
            const double thick = 2.2 * (1 - u * u);
            const double dist = std::abs(y + 0.5 - uy) - thick;
            const double k = coverage(dist);
            if (k <= 0) continue;
            Rgb c = mix(rgb8(60, 110, 255), rgb8(220, 240, 255), std::exp(-u * u * 8));
            cv.over(x, y, c, k);
        }
    // Glints on a few letter tops.
    Rng rng(0x106);
    for (int i = 0; i < 4; ++i) {
        const double gx = left + fit.width() * (0.1 + 0.27 * i) + rng.signedUnit() * 6;
        const double gy = top + 4 + rng.uniform() * 6;
        StarLook s{gx, gy, 1.0, 1.1, 0.9, 3.0, 0.4, 0.3, 2.4, rgb8(255, 250, 230)};
        for (int y = static_cast<int>(gy - 12); y < static_cast<int>(gy + 12); ++y)
            for (int x = static_cast<int>(gx - 12); x < static_cast<int>(gx + 12); ++x) {
                if (!cv.inside(x, y)) continue;
                Rgb c;
                const double v = starIntensity(s, x + 0.5, y + 0.5, c);
                if (v > 0.03) cv.addLight(x, y, c * std::min(v, 1.2));
            }
    }
    return cv;
}

Canvas presentsBanner() {
    const int W = 346, H = 90;
    Canvas cv(W, H);
    // The plate: deep blue, faintly brushed.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double t = (y + 0.5) / H;
            Rgb c = ramp({rgb8(10, 14, 44), rgb8(26, 38, 104), rgb8(18, 26, 76), rgb8(8, 12, 38)}, t);
            c = c * (1 + 0.12 * (fbm(x * 0.05, y * 0.7, 404, 3) - 0.5));
            cv.set(x, y, c, 1);
        }
    const std::vector<Rgb> goldFrame{rgb8(255, 236, 150), rgb8(230, 170, 60), rgb8(160, 96, 24)};
    // Outer gold frame: a raised rim, hollow in the middle.
    const Dist outer = [=](double px, double py) { return sdBox(px, py, 0, 0, W, H, 0); };
    const Dist innerEdge = [=](double px, double py) { return -sdBox(px, py, 5, 5, W - 5, H - 5, 1.5); };
    const Dist rim = [=](double px, double py) { return std::max(outer(px, py), innerEdge(px, py)); };
    cv.fillShape(0, 0, W, H, rim, [&](double px, double py) {
        Rgb c = ramp(goldFrame, (py) / H);
        double nx, ny;
        normalOf(rim, px, py, nx, ny);
        const double depth = -rim(px, py);
        return mix(c, lit(c, facing(nx, ny), 0.6, 0.6), clamp01(2.2 - depth + 0.5));
    });
    // A thin inner gold line.
    const Dist line = [=](double px, double py) {
        return std::abs(sdBox(px, py, 9, 9, W - 9, H - 9, 2.5)) - 0.6;
    };
    cv.fillShape(0, 0, W, H, line, [&](double, double py) { return ramp(goldFrame, py / H) * 0.95; });
    // Diamonds in the corners.
    for (double cx : {9.0, W - 9.0})
        for (double cy : {9.0, H - 9.0}) {
            const Dist dm = [=](double px, double py) {
                return (std::abs(px - cx) + std::abs(py - cy)) - 3.6;
            };
            cv.fillShape(static_cast<int>(cx) - 5, static_cast<int>(cy) - 5, static_cast<int>(cx) + 6,
                         static_cast<int>(cy) + 6, dm, [&](double px, double py) {
                             double nx, ny;
                             normalOf(dm, px, py, nx, ny);
                             return lit(rgb8(240, 190, 80), facing(nx, ny), 0.6, 0.6);
                         });
        }

    // Upper line in silver, the lower one large in gold.
    StrokeText small("THE TAMBERLIN TEAM", 13, 1.45, 2.4, 0.1);
    small.placeAt((W - small.width()) / 2, 17);
    const Dist ds = [&](double px, double py) { return small.distance(px, py); };
    for (int y = 12; y < 40; ++y)
        for (int x = 14; x < W - 14; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double shadow = ds(px - 1.2, py - 1.4);
            if (shadow < 0.5) cv.over(x, y, rgb8(4, 6, 20), coverage(shadow) * 0.8);
            const double dd = ds(px, py);
            if (dd < 0.5) {
                const double t = (py - small.top()) / small.height();
                cv.over(x, y, ramp({rgb8(255, 255, 255), rgb8(190, 210, 250), rgb8(140, 160, 220)}, t),
                        coverage(dd));
            }
        }
    // Flourishes either side of the upper line.
    for (int side = 0; side < 2; ++side) {
        const double x0 = side == 0 ? 26 : small.left() + small.width() + 8;
        const double x1 = side == 0 ? small.left() - 8 : W - 26;
        const double yMid = small.top() + small.height() / 2;
        const Dist bar = [=](double px, double py) {
            const double u = clamp01((px - x0) / (x1 - x0));
            const double thick = 0.45 + 0.9 * (side == 0 ? u : 1 - u);
            return std::max(std::abs(py - yMid) - thick, std::max(x0 - px, px - x1));
        };
        cv.fillShape(static_cast<int>(x0) - 1, static_cast<int>(yMid) - 3, static_cast<int>(x1) + 2,
                     static_cast<int>(yMid) + 4, bar, [&](double, double) { return rgb8(230, 180, 80); });
    }

    StrokeText big("PRESENTS", 30, 3.3, 5.5, 0.12);
    big.placeAt((W - big.width()) / 2, 42);
    const Dist db = [&](double px, double py) { return big.distance(px, py); };
    const double bt = big.top(), bh = big.height();
    const std::vector<Rgb> gold{rgb8(255, 252, 214), rgb8(255, 214, 100), rgb8(240, 150, 30),
                                rgb8(255, 200, 90)};
    for (int y = 36; y < H - 10; ++y)
        for (int x = 12; x < W - 12; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double shadow = db(px - 2.2, py - 2.6);
            if (shadow < 2.0) cv.over(x, y, rgb8(2, 4, 16), coverage(shadow - 1.5) * 0.85);
            const double dd = db(px, py);
            if (dd < 2.2) {
                Rgb c = rgb8(30, 16, 8);  // outline
                if (dd < 0.5) {
                    Rgb f = ramp(gold, (py - bt) / bh);
                    double nx, ny;
                    normalOf(db, px, py, nx, ny);
                    f = mix(f, lit(f, facing(nx, ny), 0.6, 0.5), clamp01(1.6 + dd + 0.5));
                    c = mix(c, f, coverage(dd));
                }
                cv.over(x, y, c, coverage(dd - 1.7));
            }
        }
    return cv;
}

// ---------------------------------------------------------------------------------------------
// Storage

std::vector<std::uint8_t> as24(const Canvas& cv, Keying keying, double visible = 0.3) {
    return bmp24(toPixels(cv, keying, visible));
}

std::vector<std::uint8_t> as8(const Canvas& cv, Keying keying, double dither,
                              const std::vector<int>& allowed) {
    return bmpIndexed(quantize(cv, sharedPalette().table, keying, 0.3, dither, allowed),
                      sharedPalette().table, 8);
}

std::vector<std::uint8_t> asRle8(const Canvas& cv, double visible, double dither,
                                 const std::vector<int>& allowed) {
    return bmpRle8(quantize(cv, sharedPalette().table, Keying::blackKey, visible, dither, allowed),
                   sharedPalette().table);
}

std::vector<std::uint8_t> as4(const Canvas& cv, const std::vector<Color8>& table) {
    return bmpIndexed(quantize(cv, table, Keying::blackKey, 0.3, 0.0), table, 4);
}

Canvas onFuchsia(const Canvas& cv) {
    // Opaque picture: the ball where it covers at least half a pixel, fuchsia elsewhere.
    Canvas out(cv.width(), cv.height());
    for (int y = 0; y < cv.height(); ++y)
        for (int x = 0; x < cv.width(); ++x) {
            const double a = cv.alpha(x, y);
            if (a >= 0.5)
                out.set(x, y, cv.color(x, y) * (1.0 / a), 1);
            else
                out.set(x, y, Rgb{1, 0, 1}, 1);
        }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The program's icon: rows of bricks, the ball and the paddle on the dark field, laid out anew for
// every size so that the bricks' edges fall on whole pixels.

Canvas icon(int size) {
    Canvas cv(size, size);
    const int margin = size / 32, pad = std::max(1, size / 16), gap = std::max(1, size / 32);
    const double lo = margin, hi = size - margin;

    // The field, a rounded square from deep blue at the top to almost black.
    const Dist field = [=](double px, double py) { return sdBox(px, py, lo, lo, hi, hi, std::max(3.0, size / 8.0)); };
    cv.fillShape(0, 0, size, size, field, [&](double, double py) {
        return vertical({rgb8(28, 36, 84), rgb8(12, 16, 44), rgb8(4, 6, 18)}, lo, hi, py);
    });
    if (size >= 48) {
        // A few stars of the attract screens.
        for (const auto& [fx, fy] : {std::pair{0.2, 0.62}, {0.83, 0.5}, {0.3, 0.8}, {0.72, 0.86}}) {
            const double sx = size * fx, sy = size * fy, r = size / 96.0;
            cv.fillShape(
                static_cast<int>(sx - r - 1), static_cast<int>(sy - r - 1), static_cast<int>(sx + r + 2),
                static_cast<int>(sy + r + 2), [=](double px, double py) { return sdCircle(px, py, sx, sy, r); },
                [&](double, double) { return rgb8(150, 170, 220); });
        }
    }

    // Three bricks a row, centred; two rows below 32 px, three from there on.
    const int inner = size - 2 * (margin + pad);
    const int brickW = (inner - 2 * gap) / 3, brickH = std::max(2, brickW / 2);
    const int left = margin + pad + (inner - 3 * brickW - 2 * gap) / 2;
    using Brick = void (*)(Canvas&, const Place&);
    std::vector<Brick> rows{drawTwoHitBrick, drawOneHitBrick};
    if (size >= 32) rows.insert(rows.begin(), drawSolidBrick);
    int y = margin + pad;
    for (Brick brick : rows) {
        for (int col = 0; col < 3; ++col) brick(cv, {double(left + col * (brickW + gap)), double(y), brickH / 30.0});
        y += brickH + gap;
    }

    // The paddle along the bottom, left of the middle, and the ball on its way down to it.
    const int paddleH = std::max(2, static_cast<int>(std::lround(size * 0.1)));
    const double k = paddleH / 26.0;
    const int paddleY = size - margin - pad - paddleH;
    const int paddleX = static_cast<int>(std::lround(size * 0.44 - 58 * k));
    drawPaddle(cv, {double(paddleX), double(paddleY), k});
    const int ballD = std::max(3, static_cast<int>(std::lround(size * 0.16)));
    const double ballTop = std::round((y + paddleY - ballD) / 2.0), ballLeft = std::round(size * 0.6);
    ballAt(cv, ballLeft + ballD / 2.0, ballTop + ballD / 2.0, ballD / 2.0 - 0.25, rgb8(214, 222, 240));
    return cv;
}

std::vector<std::uint8_t> asPng(const Canvas& cv) {
    Pixels32 p;
    p.width = cv.width();
    p.height = cv.height();
    p.rgba.reserve(static_cast<std::size_t>(p.width * p.height * 4));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const double a = cv.alpha(x, y);
            const Rgb c = a > 0 ? cv.color(x, y) * (1 / a) : Rgb{};
            p.rgba.insert(p.rgba.end(), {toByte(c.r), toByte(c.g), toByte(c.b), toByte(a)});
        }
    return pngFile(p);
}

}  // namespace

std::vector<std::uint8_t> makeIcon(int size) {
    return asPng(icon(size));
}

std::vector<AssetFile> makePictures() {
    const SharedPalette& pal = sharedPalette();
    std::vector<AssetFile> out;
    out.push_back(
        {"Star.bmp", asRle8(stars(), 0.07, 0.0, entriesOf({pal.greys, pal.starBlue, pal.starWarm}))});
    ExplosionStyle small{1.0, 14, 0, {}, 31};
    out.push_back({"Explosion1.bmp", asRle8(explosionStrip(4, 48, 32, 192, small), 0.08, 5.0,
                                            entriesOf({pal.fire, pal.greys}))});
    Canvas ball24(10, 10);
    ball(ball24, rgb8(255, 196, 110));
    out.push_back({"spread1.bmp", as24(onFuchsia(ball24), Keying::opaque)});
    out.push_back({"barra.bmp", as24(paddle(), Keying::blackKey)});
    const auto steel = entriesOf({pal.greys, pal.starBlue, pal.cobalt});
    out.push_back({"Horizontal.bmp", as8(wallHorizontal(), Keying::opaque, 3.0, steel)});
    out.push_back({"Vertical.bmp", as8(wallVertical(), Keying::opaque, 3.0, steel)});
    ExplosionStyle paddleBlast{1.0, 40, 14, rgb8(200, 206, 222), 53};
    out.push_back(
        {"Explosion2.bmp", as24(explosionStrip(4, 96, 64, 384, paddleBlast), Keying::blackKey, 0.06)});
    out.push_back({"cuadro1.bmp", as8(variantBrick(), Keying::blackKey, 4.0, entriesOf({pal.green}))});
    out.push_back({"cuadro.bmp", as24(oneHitBrick(), Keying::blackKey)});
    out.push_back(
        {"nocortado.bmp", as8(twoHitBrick(), Keying::blackKey, 4.0, entriesOf({pal.cobalt, pal.starBlue}))});
    ExplosionStyle brickBlast{1.0, 22, 10, rgb8(255, 150, 48), 71};
    out.push_back(
        {"Explosion.bmp", as24(explosionStrip(3, 60, 30, 219, brickBlast), Keying::blackKey, 0.06)});
    out.push_back({"Solido.bmp", as8(solidBrick(), Keying::blackKey, 4.0, entriesOf({pal.greys}))});
    out.push_back({"presenta.bmp", as24(presentsBanner(), Keying::opaque)});
    out.push_back({"NombreJuego.bmp", as24(titleLogo(), Keying::blackKey, 0.12)});
    out.push_back({"vida.bmp", as4(lifeHeart(), sixteenFrom(pal.crimson, 0.0, 1.0))});
    Canvas ball4(10, 10);
    ball(ball4, rgb8(214, 222, 240));
    out.push_back({"spread.bmp", as4(ball4, sixteenFrom(pal.greys, 0.08, 1.0))});
    return out;
}

}  // namespace tam::gen
