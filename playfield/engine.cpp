#include "playfield/engine.h"

#include <algorithm>
#include <cmath>

#include "shell/errors.h"
#include "shell/form.h"

namespace tam {

namespace {

constexpr SpriteBox kSurface{0, 0, kSurfaceWidth, kSurfaceHeight};

// Floor division and a remainder in 0..n-1, for tile indexes left of or above the origin.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
int wrap(std::int64_t i, int n) {
    const std::int64_t r = i % n;
    return static_cast<int>(r < 0 ? r + n : r);
}

void eraseOne(std::vector<TSprite*>& v, const TSprite* s) {
    const auto it = std::find(v.begin(), v.end(), s);
    if (it != v.end()) v.erase(it);
}

// Passes hold indexes into the engine's list; nothing may free sprites while one runs.
class PassGuard {
public:
    explicit PassGuard(int& depth) : depth_(depth) { ++depth_; }
    ~PassGuard() { --depth_; }
    PassGuard(const PassGuard&) = delete;
    PassGuard& operator=(const PassGuard&) = delete;

private:
    int& depth_;
};

}  // namespace

int truncCoord(double v) {
    // 2^30 pixels is far beyond any field, and keeps sums of a coordinate and a size in range.
    constexpr double kLimit = 1073741824.0;
    if (!(v > -kLimit)) return v != v ? 0 : -static_cast<int>(kLimit);
    if (v >= kLimit) return static_cast<int>(kLimit);
    return static_cast<int>(v);
}

// ---- TSprite

TSprite::TSprite(TSpriteEngine& engine, SpriteKey) : Engine(engine), motionId_(++engine.motionIds_) { engine.enter(this); }

TSprite::~TSprite() { Engine.forget(this); }

void TSprite::SetZ(int value) {
    if (value == z_) return;
    eraseOne(Engine.draw_, this);
    z_ = value;
    Engine.insertByZ(this);
}

void TSprite::CollideWith(TSprite&, bool&) {}

void TSprite::MoveStep(int) {}

SpriteBox TSprite::BoundsRect() const {
    const int left = truncCoord(X), top = truncCoord(Y);
    return SpriteBox{left, top, left + Width, top + Height};
}

int TSprite::CheckCollisions() {
    if (dead_ || !CanCollide) return 0;
    PassGuard guard(Engine.passDepth_);
    // The box of the pass is the one at its start, whatever the handlers do to this sprite.
    const SpriteBox r = BoundsRect();
    bool done = false;
    int met = 0;
    // Sprites created by a handler land beyond n and are not visited.
    const std::size_t n = Engine.list_.size();
    for (std::size_t i = 0; i < n; ++i) {
        TSprite& other = *Engine.list_[i];
        if (!other.CanCollide) continue;
        if (&other == this || !r.overlaps(other.BoundsRect())) continue;
        ++met;
        CollideWith(other, done);
        if (dead_ || !CanCollide) done = true;
    }
    return met;
}

void TSprite::MarkDead() {
    if (dead_) return;
    dead_ = true;
    Engine.dead_.push_back(this);
}

bool TSprite::onSurface() const { return BoundsRect().overlaps(kSurface); }

void TSprite::draw(DisplayBackend&) const {}

// ---- TImageSprite

void TImageSprite::MoveStep(int MoveCount) {
    FramePos = FramePos + FrameSpeed * MoveCount;
    if (FrameLooped) {
        if (FrameCount > 0) {
            FramePos = FramePos - std::trunc(FramePos / FrameCount) * FrameCount;
            if (FramePos < 0) FramePos = FramePos + FrameCount;
        } else {
            FramePos = 0;
        }
    } else {
        if (FramePos >= FrameCount) {
            FramePos = FrameCount - 1;
            FrameSpeed = 0;
        }
        if (FramePos < 0) {
            FramePos = 0;
            FrameSpeed = 0;
        }
    }
}

void TImageSprite::usePicture(const std::string& name) {
    Image = &Engine.FindImage(name);
    Width = Image->patternWidth();
    Height = Image->patternHeight();
}

void TImageSprite::draw(DisplayBackend& display) const {
    if (!Image) return;
    const SpriteBox b = BoundsRect();
    // Centred on the box; C++ division truncates toward zero, as the game's div does.
    Image->Draw(display, b.Left + (Width - Image->patternWidth()) / 2,
                b.Top + (Height - Image->patternHeight()) / 2, patternIndex());
}

// ---- TBackgroundSprite

TBackgroundSprite::TBackgroundSprite(TSpriteEngine& engine, SpriteKey key) : TSprite(engine, key) {
    CanCollide = false;
}

void TBackgroundSprite::SetMapSize(int mapWidth, int mapHeight) {
    if (mapWidth <= 0 || mapHeight <= 0) mapWidth = mapHeight = 0;
    if (mapWidth == mapWidth_ && mapHeight == mapHeight_) return;
    mapWidth_ = mapWidth;
    mapHeight_ = mapHeight;
    cells_.assign(static_cast<std::size_t>(mapWidth) * static_cast<std::size_t>(mapHeight), 0);
    nextDrawn_.assign(cells_.size(), 0);
    nextStale_ = true;
}

void TBackgroundSprite::SetCell(int col, int row, int patternIndex) {
    if (col < 0 || col >= mapWidth_ || row < 0 || row >= mapHeight_) return;
    cells_[static_cast<std::size_t>(row) * mapWidth_ + col] = patternIndex;
    nextStale_ = true;
}

int TBackgroundSprite::cell(int col, int row) const {
    if (col < 0 || col >= mapWidth_ || row < 0 || row >= mapHeight_) return -1;
    return cells_[static_cast<std::size_t>(row) * mapWidth_ + col];
}

bool TBackgroundSprite::onSurface() const {
    if (Tile) return true;
    if (!Image) return false;
    const int left = truncCoord(X), top = truncCoord(Y);
    const SpriteBox map{left, top, left + mapWidth_ * Image->patternWidth(),
                        top + mapHeight_ * Image->patternHeight()};
    return map.overlaps(kSurface);
}

void TBackgroundSprite::draw(DisplayBackend& display) const {
    if (!Image || mapWidth_ <= 0 || mapHeight_ <= 0) return;
    const int cw = Image->patternWidth(), ch = Image->patternHeight();
    if (cw <= 0 || ch <= 0) return;
    const std::int64_t ox = truncCoord(X), oy = truncCoord(Y);
    // Tile (i, j) spans ox + i*cw .. ox + (i+1)*cw; start with the first one that reaches the surface.
    std::int64_t i0 = floorDiv(-ox, cw), i1 = floorDiv(kSurfaceWidth - 1 - ox, cw);
    std::int64_t j0 = floorDiv(-oy, ch), j1 = floorDiv(kSurfaceHeight - 1 - oy, ch);
    if (!Tile) {
        i0 = std::max<std::int64_t>(i0, 0), i1 = std::min<std::int64_t>(i1, mapWidth_ - 1);
        j0 = std::max<std::int64_t>(j0, 0), j1 = std::min<std::int64_t>(j1, mapHeight_ - 1);
    }
    if (nextStale_) {
        for (int r = 0; r < mapHeight_; ++r) {
            const std::size_t base = static_cast<std::size_t>(r) * mapWidth_;
            for (int c = mapWidth_ - 1, next = mapWidth_; c >= 0; --c) {
                if (cells_[base + c] >= 0) next = c;
                nextDrawn_[base + c] = next;
            }
        }
        nextStale_ = false;
    }
    for (std::int64_t j = j0; j <= j1; ++j) {
        const int y = static_cast<int>(oy + j * ch);
        const std::size_t base = static_cast<std::size_t>(wrap(j, mapHeight_)) * mapWidth_;
        const int* row = cells_.data() + base;
        const int* next = nextDrawn_.data() + base;
        // The column wraps as i goes on: counted along, not divided out for every cell; empty
        // cells are stepped over at once.
        int col = wrap(i0, mapWidth_);
        for (std::int64_t i = i0; i <= i1;) {
            const int c = next[col];
            if (c == mapWidth_) {
                i += mapWidth_ - col;
                col = 0;
                continue;
            }
            i += c - col;
            col = c;
            if (i > i1) break;
            Image->Draw(display, static_cast<int>(ox + i * cw), y, row[col]);
            ++i;
            if (++col == mapWidth_) col = 0;
        }
    }
}

// ---- TSpriteEngine

TSpriteEngine::~TSpriteEngine() {
    while (!list_.empty()) freeAt(list_.size() - 1);
}

void TSpriteEngine::enter(TSprite* sprite) {
    // Room first, so that once the list owns the sprite nothing here can fail.
    draw_.reserve(draw_.size() + 1);
    list_.emplace_back(sprite);
    insertByZ(sprite);
}

void TSpriteEngine::insertByZ(TSprite* sprite) {
    // The first place whose Z is not below: the latest assigned goes first among equals.
    const auto at = std::lower_bound(draw_.begin(), draw_.end(), sprite->z_,
                                     [](const TSprite* s, int z) { return s->z_ < z; });
    draw_.insert(at, sprite);
}

void TSpriteEngine::forget(TSprite* sprite) {
    // Still listed only when its constructor failed: the list lets go without freeing it again.
    for (auto it = list_.begin(); it != list_.end(); ++it) {
        if (it->get() == sprite) {
            (void)it->release();
            list_.erase(it);
            break;
        }
    }
    eraseOne(draw_, sprite);
    eraseOne(dead_, sprite);
}

void TSpriteEngine::freeAt(std::size_t index) {
    std::unique_ptr<TSprite> owned = std::move(list_[index]);
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
    owned.reset();  // its destructor takes it out of the draw order and the dead list
}

TSprite& TSpriteEngine::Items(int index) const {
    if (index < 0 || index >= Count()) raiseRangeError();
    return *list_[static_cast<std::size_t>(index)];
}

void TSpriteEngine::StepAll(int MoveCount) {
    PassGuard guard(passDepth_);
    // Sprites created during the pass move first in the next one.
    const std::size_t n = list_.size();
    for (std::size_t i = 0; i < n; ++i) list_[i]->MoveStep(MoveCount);
}

void TSpriteEngine::PurgeDead() {
    if (passDepth_ > 0) throw GameError("Sprites cannot be freed during a pass");
    while (!dead_.empty()) {
        const TSprite* latest = dead_.back();
        const auto it = std::find_if(list_.begin(), list_.end(),
                                     [latest](const auto& s) { return s.get() == latest; });
        freeAt(static_cast<std::size_t>(it - list_.begin()));
    }
}

void TSpriteEngine::RenderAll() {
    if (!Form.DXDraw.Initialized()) return;
    DisplayBackend& display = Form.DXDraw.backend();
    bool tagged = false;  // the last drawings were of a thing in motion
    for (const TSprite* sprite : draw_) {
        if (!sprite->onSurface()) continue;
        if (sprite->InMotion) {
            display.motion(sprite->motionId_, truncCoord(sprite->X), truncCoord(sprite->Y));
            tagged = true;
        } else if (tagged) {
            display.motion(0, 0, 0);
            tagged = false;
        }
        sprite->draw(display);
    }
    if (tagged) display.motion(0, 0, 0);
}

void TSpriteEngine::RemoveAll() {
    if (passDepth_ > 0) throw GameError("Sprites cannot be freed during a pass");
    while (!list_.empty()) freeAt(list_.size() - 1);
}

TPictureCollectionItem& TSpriteEngine::FindImage(const std::string& name) const {
    return Form.IMageList.Find(name);
}

}  // namespace tam
