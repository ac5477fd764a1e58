// The paddle: steered by the player in play and by the autopilot in the demo; it sends the ball up
// by the ninth of it that the ball meets, and explodes when the ball is lost.
#pragma once

#include "playfield/engine.h"

namespace tam {

inline constexpr int PaddleZoneStepY[9] = {-2, -3, -4, -5, -6, -5, -4, -3, -2};

class TPlayerSprite : public TImageSprite {
public:
    TPlayerSprite(TSpriteEngine& engine, SpriteKey key);

    void MoveStep(int MoveCount) override;
    void CollideWith(TSprite& Other, bool& Done) override;

private:
    void startExplosion();
    void autopilot(int MoveCount);
};

}  // namespace tam
