/*
 * Each step advances the animation, then either runs the explosion or steers and ends in a
 * collision pass. That pass decides the bounce off the paddle, since the ball's own handler has no
 * case for it. The ball shares its position, its loss and the last-hit time through the form's
 * state, and the paddle reports its own end there the same way.
 */
#include "playfield/paddle.h"

#include <algorithm>

#include "playfield/ball.h"
#include "playfield/roster.h"
#include "shell/datetime.h"
#include "shell/form.h"

namespace tam {

namespace {
constexpr double kPaddleSecond = 0.000011574074074;
constexpr double kPaddleStep = 1.8;
}  // namespace

TPlayerSprite::TPlayerSprite(TSpriteEngine& engine, SpriteKey key) : TImageSprite(engine, key) {
    // Sets Width and Height, which the two position lines need.
    usePicture("barra");
    X = 320 - Width / 2;
    Y = 460 - Height;
    SetZ(2);
    InMotion = true;
}

void TPlayerSprite::startExplosion() {
    TfrmDirectx& form = Engine.Form;
    GameState& s = form.S;
    s.PaddleExploding = true;
    s.ExplosionStart = form.platform.clock.elapsed();
    if (s.MusicOn) form.DXWaveList.Find("Explosion").PlayWave();
    // The old size must be read before the new picture replaces it, or the centring below has
    // nothing to work from.
    const int w0 = Width, h0 = Height;
    Image = &form.IMageList.Find("Explosion2");
    FrameCount = Image->PatternCount();
    FrameLooped = true;
    FrameSpeed = 0.015;
    FramePos = 0;
    Width = Image->patternWidth();
    Height = Image->patternHeight();
    // Centred where the paddle was.
    Y = Y - (Height / 2.0 - h0 / 2.0);
    X = X + (w0 / 2.0 - Width / 2.0);
}

void TPlayerSprite::autopilot(int MoveCount) {
    TfrmDirectx& form = Engine.Form;
    const GameState& s = form.S;
    bool move = false;
    const int r1 = form.Random.next(30);
    if (X + r1 > s.BallX) {
        move = true;
    } else {
        // Drawn only when the first test fails, so a call uses one or two random numbers.
        const int r2 = form.Random.next(30);
        move = X + Width - r2 - 1 < s.BallX && s.BallY > 100;
    }
    if (!move) return;
    if (X + Width / 2 >= s.BallX) X = X - MoveCount * kPaddleStep;
    else X = X + MoveCount * kPaddleStep;
}

void TPlayerSprite::MoveStep(int MoveCount) {
    TImageSprite::MoveStep(MoveCount);
    TfrmDirectx& form = Engine.Form;
    GameState& s = form.S;
    // startExplosion sets PaddleExploding, so this branch is taken once even while BallLost stays
    // true.
    if (s.BallLost && !s.PaddleExploding) {
        startExplosion();
        return;
    }
    if (s.PaddleExploding) {
        const double now = form.platform.clock.elapsed();
        if (now > s.ExplosionStart + kPaddleSecond) {
            MarkDead();
            s.PaddleGone = true;
            s.LifeLostTime = now;
        }
        return;
    }
    if (s.GameMode == gmJuego) {
        if (form.DXInput.held(StateLeft)) X = X - MoveCount * kPaddleStep;
        if (form.DXInput.held(StateRight)) X = X + MoveCount * kPaddleStep;
        // Between the walls, as a collision with them would leave it.
        if (const int travel = form.DXInput.takeMouseTravel())
            X = std::clamp<double>(X + travel, s.GridLeft, kSurfaceWidth - s.GridLeft - Width);
    } else if (s.GameMode == gmDemo) {
        autopilot(MoveCount);
    }
    CheckCollisions();
}

void TPlayerSprite::CollideWith(TSprite& Other, bool& Done) {
    TfrmDirectx& form = Engine.Form;
    GameState& s = form.S;
    if (auto* ball = dynamic_cast<TBolitaSprite*>(&Other)) {
        // The ninth of the paddle that holds the ball's left edge; on a boundary counts to the left.
        const double zone = Width / 9.0;
        double edge = X + zone;
        int i = 0;
        // With X 100 and Width 90, a ball at 125 passes edges 110 and 120 and gets zone 2. The cap
        // keeps i a valid index into PaddleZoneStepY.
        while (edge < ball->X && i < 8) {
            edge = edge + zone;
            i = i + 1;
        }
        const double now = form.platform.clock.elapsed();
        if (now > s.LastBrickHitTime + kTenSeconds) {
            if (i == 4) i = form.Random.next(2) == 0 ? 5 : 3;
            else if (i > 4) i = 4 + form.Random.next(5);
            else i = 4 - form.Random.next(5);
            // staleBallCheck reads the same time, so this restarts the wait for both.
            s.LastBrickHitTime = now;
        }
        if ((i == 0 || i == 1) && ball->DX > 0) ball->DX = -ball->DX;
        else if ((i == 7 || i == 8) && ball->DX < 0) ball->DX = -ball->DX;
        // Assigned rather than negated, so a ball still overlapping on the next step keeps rising.
        ball->DY = PaddleZoneStepY[i] * s.BallSpeed;
        if (s.MusicOn) form.DXWaveList.Find("Beep").PlayWave();
        Done = false;
    } else if (auto* right = dynamic_cast<TBarraVerticalDerSprite*>(&Other)) {
        X = right->X - Width;
        Done = false;
    } else if (auto* left = dynamic_cast<TBarraVerticalIzqSprite*>(&Other)) {
        // Takes the left wall to start at x 0.
        X = left->Width;
        Done = false;
    }
}

}  // namespace tam
