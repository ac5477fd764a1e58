#include "platform/raster/surface.h"

#include <algorithm>
#include <cmath>

#include "platform/raster/pixels.h"

namespace tam {

using raster::blendPixels;
using raster::copyPixels;
using raster::DrawingKey;
using raster::fillPixels;
using raster::fit16;
using raster::kHeight;
using raster::kWidth;

namespace {

std::uint32_t pixelOf(Color c) { return 0xFF000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b; }

}  // namespace

QtSurface::QtSurface() = default;

QtSurface::~QtSurface() { endPainting(); }

QPainter& QtSurface::painter() {
    if (!painting_ && !back_.isNull()) {
        finishFrame();
        beforeWriting();
        painting_ = painter_.begin(&back_);
        contents_.known = false;
        addChanged(cut(0, 0, kWidth, kHeight));
    }
    return painter_;
}

void QtSurface::stopPainting() {
    painter_.end();
    painting_ = false;
}

const QImage& QtSurface::backSurface() {
    endPainting();
    finishFrame();
    return back_;
}

QRect QtSurface::takeChanged() {
    takenCount_ = 0;
    if (!trackChanges_) return QRect(0, 0, width_, height_);
    const Box b = changed_;
    changed_ = {0, 0, 0, 0};
    if (partsKnown_)
        for (int k = 0; k < partCount_; ++k) {
            const Box& p = parts_[k];
            taken_[takenCount_++] = QRect(p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0);
        }
    partCount_ = 0;
    partsKnown_ = true;
    return b.empty() ? QRect() : QRect(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
}

void QtSurface::makeBackSurfaces(QImage& first, QImage& second) {
    first = QImage(kWidth, kHeight, QImage::Format_RGB32);
    second = QImage();
}

bool QtSurface::create(std::string& error) {
    endPainting();
    framing_ = false;
    makeBackSurfaces(back_, other_);
    contents_ = Contents();
    otherContents_ = Contents();
    // Room for a frame's drawings once, so that drawing never allocates.
    for (auto* list : {&contents_.drawings, &otherContents_.drawings, &frame_}) list->reserve();
    usePixels();
    if (back_.isNull()) {
        error = "Not enough memory for the back surface";
        return false;
    }
    fill(0);
    finishFrame();
    keptSteps_ = 0;
    return true;
}

void QtSurface::destroy() {
    endPainting();
    // The pictures of an unfinished frame may be gone already: it is not drawn.
    framing_ = false;
    frame_.count = 0;
    back_ = other_ = QImage();
    contents_ = Contents();
    otherContents_ = Contents();
    pixels_ = nullptr;
    keptSteps_ = 0;  // their pictures go with the display
}

void QtSurface::flipBackSurface() {
    if (other_.isNull()) return;
    endPainting();
    finishFrame();
    std::swap(back_, other_);
    std::swap(contents_, otherContents_);
    usePixels();
}

void QtSurface::usePixels() {
    // Written in place: whoever shares the image (the window's view, the X server) sees the frame.
    pixels_ = back_.isNull() ? nullptr : reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(back_.constBits()));
    stride_ = back_.isNull() ? 0 : static_cast<int>(back_.bytesPerLine() / 4);
    width_ = back_.width(), height_ = back_.height();
}

std::unique_ptr<ImageSurface> QtSurface::makeSurface(const PictureSource& source) {
    return QtImageSurface::make(source);
}

void QtSurface::blitPattern(const QtImageSurface& surface, const QtImageSurface::Pattern& pattern, int dx, int dy,
                            const Box& clip) {
    const auto* run = surface.patternRuns.data() + pattern.first;
    const auto* end = run + pattern.count;
    // A row of a wave is drawn again where a star passed behind it: its runs are in order of x, the
    // first one reaching into the clip is looked up, not walked to.
    if (pattern.count > 8 && pattern.bottom - pattern.top == 1) {
        using Run = QtImageSurface::PatternRun;
        run = std::partition_point(run, end, [&](const Run& r) { return dx + r.dx + r.length <= clip.x0; });
        end = std::partition_point(run, end, [&](const Run& r) { return dx + r.dx < clip.x1; });
    }
    const std::uint32_t* src = surface.pixels + static_cast<std::size_t>(pattern.sy) * surface.stride + pattern.sx;
    if (dx + pattern.left >= clip.x0 && dx + pattern.right <= clip.x1 && dy + pattern.top >= clip.y0 &&
        dy + pattern.bottom <= clip.y1) {
        // All of it inside the clip (a star that moved): its runs as they are.
        std::uint32_t* dst = pixels_ + dy * stride_ + dx;
        for (; run != end; ++run)
            copyPixels(dst + run->dy * stride_ + run->dx, src + run->dy * surface.stride + run->dx, run->length);
        return;
    }
    for (; run != end; ++run) {
        const int row = dy + run->dy;
        if (row < clip.y0) continue;
        if (row >= clip.y1) break;  // in order of rows
        const int start = dx + run->dx;
        const int a = std::max(start, clip.x0), b = std::min(start + static_cast<int>(run->length), clip.x1);
        if (a >= b) continue;
        copyPixels(pixels_ + row * stride_ + a, src + run->dy * surface.stride + run->dx + (a - start), b - a);
    }
}

void QtSurface::fillBox(const Box& b, std::uint32_t pixel) {
    if (b.empty()) return;
    for (int r = b.y0; r < b.y1; ++r) fillPixels(pixels_ + r * stride_ + b.x0, b.x1 - b.x0, pixel);
}

void QtSurface::fill(std::uint32_t colorValue) {
    if (!pixels_) return;
    endPainting();
    finishFrame();
    // A colour value is 0x00BBGGRR.
    framePixel_ = pixelOf({static_cast<std::uint8_t>(colorValue & 0xFF), static_cast<std::uint8_t>((colorValue >> 8) & 0xFF),
                           static_cast<std::uint8_t>((colorValue >> 16) & 0xFF)});
    wholeFrame_ = !contents_.known || contents_.fill != framePixel_;
    framing_ = true;
    frame_.count = 0;
    frameMotions_.count = 0;
    frameMotions_.open = false;
    frameTextUses_ = texts_.uses();
}

void QtSurface::beginAtOnce() {
    if (framing_) spill();
    // Drawn over whatever is there: what the image holds is no longer its last frame.
    beforeWriting();
    contents_.known = false;
    addChanged(cut(0, 0, kWidth, kHeight));
}

void QtSurface::spill() {
    finishFrame();
    contents_.known = false;
}

void QtSurface::finishFrame() {
    if (!framing_) return;
    framing_ = false;
    beforeWriting();
    const Box all = cut(0, 0, kWidth, kHeight);
    if (wholeFrame_) {
        fillBox(all, framePixel_);
        for (const Drawing& d : frame_) draw(d, all);
        addChanged(all);
    } else {
        damaged_.compare(contents_.drawings, frame_);
        if (trackChanges_) {
            // What the frame changed: the damaged cells, all of them filled here.
            damaged_.forDamaged(all, [&](const Box& b) {
                fillBox(b, framePixel_);
                addChangedPart(b);
            });
        } else {
            damaged_.forDamaged(all, [&](const Box& b) { fillBox(b, framePixel_); });
        }
        // A drawing that changed has its box damaged all over: the damaged cells inside it are the box.
        for (const Drawing& d : frame_) {
            if (d.changed)
                draw(d, d.box());
            else
                damaged_.forDamaged(d.box(), [&](const Box& b) { draw(d, b); });
        }
    }
    std::swap(contents_.drawings, frame_);
    frame_.count = 0;
    contents_.known = true;
    contents_.fill = framePixel_;
}

void QtSurface::blitRow(const QtImageSurface& surface, int sx, int sy, int w, int dx, int dy) {
    const std::uint32_t* src = surface.pixels + static_cast<std::size_t>(sy) * surface.stride;
    std::uint32_t* dst = pixels_ + dy * stride_ + dx;
    if (!surface.keyed()) {
        copyPixels(dst, src + sx, w);
        return;
    }
    const int end = sx + w;
    const auto first = surface.runs.begin() + surface.rowRuns[static_cast<std::size_t>(sy)];
    const auto last = surface.runs.begin() + surface.rowRuns[static_cast<std::size_t>(sy) + 1];
    for (auto run = first; run != last; ++run) {
        const int a = std::max<int>(run->x, sx), b = std::min<int>(run->x + run->length, end);
        if (a < b) copyPixels(dst + (a - sx), src + a, b - a);
    }
}

void QtSurface::blitRows(const QtImageSurface& surface, int sx, int sy, const Box& to, const Box& clip) {
    const Box b = {std::max(to.x0, clip.x0), std::max(to.y0, clip.y0), std::min(to.x1, clip.x1),
                   std::min(to.y1, clip.y1)};
    if (b.empty()) return;
    for (int r = b.y0; r < b.y1; ++r) blitRow(surface, sx + (b.x0 - to.x0), sy + (r - to.y0), b.x1 - b.x0, b.x0, r);
}

void QtSurface::blitText(const Text& t, int dx, int dy, std::uint32_t colour, std::uint32_t brush, const Box& clip) {
    if (brush != kNoBrush) {
        const Box box = {std::max(dx, clip.x0), std::max(dy, clip.y0), std::min(dx + t.advance, clip.x1),
                         std::min(dy + t.lineHeight, clip.y1)};
        fillBox(box, brush);
    }
    // The rows inside the clip, each from its first to its last drawn pixel.
    const int x = dx + t.left, y = dy + t.top, w = t.right - t.left;
    for (int row = std::max(clip.y0, y), end = std::min(clip.y1, dy + t.bottom); row < end; ++row) {
        const Text::Span span = t.rows[static_cast<std::size_t>(row - y)];
        const int a = std::max(x + span.from, clip.x0), b = std::min(x + span.to, clip.x1);
        if (a >= b) continue;
        const std::size_t at = static_cast<std::size_t>(row - y) * w + static_cast<std::size_t>(a - x);
        blendPixels(pixels_ + row * stride_ + a, t.coverage.data() + at, colour, b - a);
    }
}

void QtSurface::draw(const Drawing& d, const Box& clip) {
    const auto& picture = [&d]() -> const QtImageSurface& { return *static_cast<const QtImageSurface*>(d.what); };
    switch (d.kind) {
    case Drawing::pattern:
        blitPattern(picture(), picture().patternAt(d.key.patternIndex()), d.dx, d.dy, clip);
        break;
    case Drawing::rows:
        blitRows(picture(), d.key.sx(), d.key.sy(), d.box(), clip);
        break;
    case Drawing::text:
        blitText(*static_cast<const Text*>(d.what), d.dx, d.dy, d.key.colour(), d.key.brush(), clip);
        break;
    }
}

void QtSurface::drawPattern(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy) {
    if (!pixels_) return;
    endPainting();
    const auto& s = static_cast<const QtImageSurface&>(surface);
    if (const QtImageSurface::Pattern* p = s.pattern(sx, sy, w, h)) {
        if (p->count == 0) return;
        const Box box = cut(dx + p->left, dy + p->top, dx + p->right, dy + p->bottom);
        if (box.empty()) return;
        if (keeping(fit16(sx, sy, w, h, dx, dy))) {
            keep(dx, dy, box, Drawing::pattern, s.serial, DrawingKey::pattern(s.indexOf(*p)), &s);
            return;
        }
        blitPattern(s, *p, dx, dy, cut(0, 0, kWidth, kHeight));
        return;
    }
    drawRows(s, sx, sy, w, h, dx, dy);
}

// A rectangle off the picture's pattern grid, or of an opaque picture: its rows as they are.
void QtSurface::drawRows(const QtImageSurface& s, int sx, int sy, int w, int h, int dx, int dy) {
    const int iw = s.image.width(), ih = s.image.height();
    // The source rectangle as a painter takes it: no size at all is the rest of the picture, and
    // what lies outside the picture is cut from the target too.
    if (w <= 0) w = iw - sx;
    if (h <= 0) h = ih - sy;
    if (sx < 0) dx -= sx, w += sx, sx = 0;
    if (sy < 0) dy -= sy, h += sy, sy = 0;
    w = std::min(w, iw - sx);
    h = std::min(h, ih - sy);
    // Then the back surface clips.
    if (dx < 0) sx -= dx, w += dx, dx = 0;
    if (dy < 0) sy -= dy, h += dy, dy = 0;
    w = std::min(w, width_ - dx);
    h = std::min(h, height_ - dy);
    if (w <= 0 || h <= 0) return;
    const Box box = {dx, dy, dx + w, dy + h};
    if (keeping(fit16(sx, sy, w, h, dx, dy))) {
        keep(dx, dy, box, Drawing::rows, s.serial, DrawingKey::rect(sx, sy, w, h), &s);
        return;
    }
    blitRows(s, sx, sy, box, cut(0, 0, kWidth, kHeight));
}

void QtSurface::drawWave(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy,
                         const std::vector<int>& shifts) {
    for (int r = 0; r < h; ++r) {
        const int shift = r < static_cast<int>(shifts.size()) ? shifts[static_cast<std::size_t>(r)] : 0;
        drawPattern(surface, sx, sy + r, w, 1, dx + shift, dy + r);
    }
}

void QtSurface::textOut(const TextStyle& style, int x, int y, const std::string& text) {
    if (!pixels_) return;
    endPainting();
    // Every kept text may be in the frame in progress: it is drawn before one of them is replaced.
    Text& t = texts_.laidOut(style, text, [this](const Text& old) {
        if (framing_ && old.lastUse > frameTextUses_) spill();
    });
    const std::uint32_t colour = pixelOf(style.color) & 0xFFFFFF;
    const std::uint32_t brush = style.brushClear ? kNoBrush : pixelOf(style.brushColor);
    int x0 = x + t.left, y0 = y + t.top, x1 = x + t.right, y1 = y + t.bottom;
    if (t.empty()) x0 = y0 = x1 = y1 = 0;
    if (!style.brushClear && t.advance > 0 && t.lineHeight > 0) {
        if (x0 >= x1 || y0 >= y1) x0 = x, y0 = y, x1 = x + t.advance, y1 = y + t.lineHeight;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + t.advance), y1 = std::max(y1, y + t.lineHeight);
    }
    const Box box = cut(x0, y0, x1, y1);
    if (box.empty()) return;
    if (keeping(fit16(x, y))) {
        keep(x, y, box, Drawing::text, t.serial, DrawingKey::text(colour, brush), &t);
        return;
    }
    blitText(t, x, y, colour, brush, cut(0, 0, kWidth, kHeight));
}

void QtSurface::motion(std::uint64_t id, int x, int y) {
    if (!framing_) return;
    Motions& m = frameMotions_;
    m.close(frame_.count);
    if (id == 0 || m.count == Motions::kMost) return;
    const auto at = static_cast<std::uint32_t>(frame_.count);
    m.groups[m.count++] = {id, x, y, at, at};
    m.open = true;
}

bool QtSurface::keepStep() {
    endPainting();
    if (!framing_) {
        keptSteps_ = 0;
        return false;
    }
    for (Step& step : steps_)
        if (!step.drawings.items) step.drawings.reserve();
    frameMotions_.close(frame_.count);
    // The step before's room takes the next frame: nothing is copied.
    lastStep_ ^= 1;
    Step& last = steps_[lastStep_];
    std::swap(last.drawings, frame_);
    frame_.count = 0;
    last.motions = frameMotions_;
    last.fill = framePixel_;
    framing_ = false;
    keptSteps_ = std::min(keptSteps_ + 1, 2);
    return true;
}

bool QtSurface::plainMotion(const MotionGroup& g, double fraction, int& sx, int& sy,
                            const MotionGroup*& before) const {
    if (keptSteps_ < 2) return false;
    const Step& last = steps_[lastStep_];
    const Step& prev = steps_[lastStep_ ^ 1];
    before = nullptr;
    for (int k = 0; k < prev.motions.count; ++k)
        if (prev.motions.groups[k].id == g.id) before = &prev.motions.groups[k];
    if (!before || (g.begin == g.end && before->begin == before->end)) return false;
    // One picture's patterns in both: a sprite whose picture changed (an explosion) jumps. A group
    // may be empty: all of it off the surface.
    const std::uint64_t serial =
        g.begin != g.end ? last.drawings[g.begin].serial : prev.drawings[before->begin].serial;
    const auto samePicture = [&](const raster::Drawings& list, const MotionGroup& group) {
        for (std::uint32_t k = group.begin; k < group.end; ++k)
            if (list[k].kind != Drawing::pattern || list[k].serial != serial) return false;
        return true;
    };
    if (!samePicture(last.drawings, g) || !samePicture(prev.drawings, *before)) return false;
    // Rounded the same way wherever the origin lies, so that the step before's drawings moved on
    // land where the last step's moved back do.
    const auto back = [&](int delta) {
        return static_cast<int>(std::floor((fraction - 1.0) * delta + 0.5));
    };
    sx = back(g.x - before->x);
    sy = back(g.y - before->y);
    return true;
}

bool QtSurface::movedPattern(const Drawing& d, int sx, int sy, Drawing& moved) const {
    const auto& picture = *static_cast<const QtImageSurface*>(d.what);
    const QtImageSurface::Pattern& p = picture.patternAt(d.key.patternIndex());
    const int dx = d.dx + sx, dy = d.dy + sy;
    const Box box = cut(dx + p.left, dy + p.top, dx + p.right, dy + p.bottom);
    if (box.empty() || !fit16(dx, dy)) return false;
    moved = d;
    moved.dx = static_cast<std::int16_t>(dx);
    moved.dy = static_cast<std::int16_t>(dy);
    moved.x0 = static_cast<std::int16_t>(box.x0);
    moved.y0 = static_cast<std::int16_t>(box.y0);
    moved.x1 = static_cast<std::int16_t>(box.x1);
    moved.y1 = static_cast<std::int16_t>(box.y1);
    moved.changed = false;
    return true;
}

void QtSurface::drawBetween(double fraction) {
    if (keptSteps_ == 0 || !pixels_) return;
    endPainting();
    finishFrame();
    fraction = std::clamp(fraction, 0.0, 1.0);
    const Step& last = steps_[lastStep_];
    const Step& prev = steps_[lastStep_ ^ 1];
    frame_.count = 0;
    const auto add = [&](const Drawing& d) {
        if (!frame_.full()) frame_.add(d);
    };
    std::uint32_t k = 0;
    const std::uint32_t n = static_cast<std::uint32_t>(last.drawings.size());
    movedCount_ = 0;
    for (int gi = 0; gi <= last.motions.count; ++gi) {
        // The drawings before the group, as they are; then the group's.
        const MotionGroup* g = gi < last.motions.count ? &last.motions.groups[gi] : nullptr;
        for (const std::uint32_t upTo = g ? g->begin : n; k < upTo; ++k) add(last.drawings[k]);
        if (!g) break;
        int sx = 0, sy = 0;
        const MotionGroup* before = nullptr;
        const bool plain = plainMotion(*g, fraction, sx, sy, before);
        moved_[movedCount_++] = {g->id, g->x, g->y, plain ? sx : 0, plain ? sy : 0, plain};
        if (!plain) {
            for (; k < g->end; ++k) add(last.drawings[k]);
            continue;
        }
        Drawing moved;
        for (; k < g->end; ++k)
            if (movedPattern(last.drawings[k], sx, sy, moved)) add(moved);
        // What of the step before left the surface by the last step (stars drifting off the
        // edge) is not in it: moved on from the step before.
        const int dx = g->x - before->x, dy = g->y - before->y;
        for (std::uint32_t j = before->begin; j < before->end; ++j) {
            const Drawing& d = prev.drawings[j];
            if (!movedPattern(d, dx, dy, moved) && movedPattern(d, dx + sx, dy + sy, moved)) add(moved);
        }
    }
    framing_ = true;
    framePixel_ = last.fill;
    wholeFrame_ = !contents_.known || contents_.fill != framePixel_;
    finishFrame();
}

}  // namespace tam
