// The ball: it moves by a fixed vector, bounces off walls and bricks, breaks bricks and scores.
#pragma once

#include "playfield/engine.h"

namespace tam {

inline constexpr double BallStepX = 4.0;

class TBolitaSprite : public TImageSprite {
public:
    TBolitaSprite(TSpriteEngine& engine, SpriteKey key);

    double DX = 0, DY = 0;
    int PrevX = 0, PrevY = 0;

    void MoveStep(int MoveCount) override;
    void CollideWith(TSprite& Other, bool& Done) override;

private:
    void scoreHit();
    // Reflects off a brick by its faces and the neighbour cell the ball was heading into.
    void reflect(const TImageSprite& brick, int row, int col);
    // Turns a ball that was already inside the brick before its step toward the nearest way out.
    void leave(const TImageSprite& brick, int row, int col);
    void staleBallCheck();
    void play(const char* wave);
};

}  // namespace tam
