// The sprite engine and its base sprites: creation order, draw order by Z, the dead list, and
// the move, collision and draw passes the game's classes rely on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/images.h"
#include "shell/platform.h"

namespace tam {

class TfrmDirectx;
class TSpriteEngine;

inline constexpr int kSurfaceWidth = 640;
inline constexpr int kSurfaceHeight = 480;

// Only the engine can make one, so sprites come into being through TSpriteEngine::create alone.
class SpriteKey {
    friend class TSpriteEngine;
    SpriteKey() = default;
};

// A sprite's box; Right and Bottom lie outside it.
struct SpriteBox {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;

    // Boxes that only touch along an edge do not overlap.
    bool overlaps(const SpriteBox& b) const {
        return Left < b.Right && b.Left < Right && Top < b.Bottom && b.Top < Bottom;
    }
    friend bool operator==(const SpriteBox&, const SpriteBox&) = default;
};

// Trunc toward zero, held inside the int range so that a coordinate grown without limit stays defined.
int truncCoord(double v);

class TSprite {
public:
    TSprite(TSpriteEngine& engine, SpriteKey key);
    virtual ~TSprite();
    TSprite(const TSprite&) = delete;
    TSprite& operator=(const TSprite&) = delete;

    TSpriteEngine& Engine;

    double X = 0, Y = 0;
    int Width = 0, Height = 0;
    bool CanCollide = true;
    // Drawn as a thing in motion (the ball, the paddle, a star layer): a host may draw it between
    // its steps. Its id is its own for its lifetime.
    bool InMotion = false;
    std::uint64_t motionId() const { return motionId_; }

    int Z() const { return z_; }
    // Takes the sprite out of the draw order and puts it back by the new value.
    void SetZ(int value);
    bool Dead() const { return dead_; }

    // Called by this sprite's collision pass for each sprite it meets.
    virtual void CollideWith(TSprite& Other, bool& Done);
    // Called once per move pass.
    virtual void MoveStep(int MoveCount);

    // Runs a collision pass for this sprite; the number of CollideWith calls.
    int CheckCollisions();
    // The sprite goes at the next PurgeDead; marking it again does nothing.
    void MarkDead();

    SpriteBox BoundsRect() const;

    template <typename T>
    bool is() const {
        return dynamic_cast<const T*>(this) != nullptr;
    }

protected:
    friend class TSpriteEngine;
    // Whether the draw pass draws it at all: its box meets the surface.
    virtual bool onSurface() const;
    virtual void draw(DisplayBackend& display) const;

private:
    int z_ = 0;
    bool dead_ = false;
    std::uint64_t motionId_;
};

class TImageSprite : public TSprite {
public:
    TImageSprite(TSpriteEngine& engine, SpriteKey key) : TSprite(engine, key) {}

    TPictureCollectionItem* Image = nullptr;
    int FrameStart = 0;
    int FrameCount = 0;
    double FramePos = 0;
    double FrameSpeed = 0;
    bool FrameLooped = false;

    // The animation step.
    void MoveStep(int MoveCount) override;

    int patternIndex() const { return FrameStart + truncCoord(FramePos); }

protected:
    // Image := the named picture, and the box takes its pattern size.
    void usePicture(const std::string& name);
    void draw(DisplayBackend& display) const override;
};

// A map of picture cells, each a pattern index (negative: empty); with Tile it repeats endlessly.
class TBackgroundSprite : public TSprite {
public:
    TBackgroundSprite(TSpriteEngine& engine, SpriteKey key);

    TPictureCollectionItem* Image = nullptr;
    bool Tile = false;

    int MapWidth() const { return mapWidth_; }
    int MapHeight() const { return mapHeight_; }
    void SetMapSize(int mapWidth, int mapHeight);
    void SetCell(int col, int row, int patternIndex);
    // The cell's pattern index; -1 outside the map.
    int cell(int col, int row) const;

protected:
    bool onSurface() const override;
    void draw(DisplayBackend& display) const override;

private:
    int mapWidth_ = 0, mapHeight_ = 0;
    std::vector<int> cells_;  // row by row
    // For each cell, the first column from it on in its row with a pattern (mapWidth_: none): a
    // field of stars is mostly empty cells. Worked out again at the first drawing after a change.
    mutable std::vector<int> nextDrawn_;
    mutable bool nextStale_ = true;
};

class TSpriteEngine {
public:
    explicit TSpriteEngine(TfrmDirectx& form) : Form(form) {}
    ~TSpriteEngine();
    TSpriteEngine(const TSpriteEngine&) = delete;
    TSpriteEngine& operator=(const TSpriteEngine&) = delete;

    // Sprites reach the game's state, pictures and sounds through it.
    TfrmDirectx& Form;

    // A new sprite at the end of the creation order, owned by the engine.
    template <typename T, typename... Args>
    T& create(Args&&... args) {
        static_assert(std::is_base_of_v<TSprite, T>);
        // The base constructor hands the sprite to the list; a constructor that fails takes it
        // back out before the memory goes.
        return *new T(*this, SpriteKey{}, std::forward<Args>(args)...);
    }

    int Count() const { return static_cast<int>(list_.size()); }
    // The sprite at a 0-based index in creation order; a range error outside.
    TSprite& Items(int index) const;

    // MoveStep for the sprites present at the start, in creation order.
    void StepAll(int MoveCount);
    // Frees the sprites marked dead, the latest marked first.
    void PurgeDead();
    // Draws in draw order on the back surface, if the display is up.
    void RenderAll();
    // Frees every sprite, the last created first.
    void RemoveAll();

    TPictureCollectionItem& FindImage(const std::string& name) const;

    const std::vector<TSprite*>& drawOrder() const { return draw_; }
    int deadCount() const { return static_cast<int>(dead_.size()); }

private:
    friend class TSprite;
    void enter(TSprite* sprite);
    void insertByZ(TSprite* sprite);
    void forget(TSprite* sprite);
    void freeAt(std::size_t index);

    std::vector<std::unique_ptr<TSprite>> list_;  // creation order
    std::vector<TSprite*> draw_;                  // ascending Z
    std::vector<TSprite*> dead_;                  // in the order marked
    int passDepth_ = 0;                           // move and collision passes under way
    std::uint64_t motionIds_ = 0;                 // the last sprite's motion id
};

}  // namespace tam
