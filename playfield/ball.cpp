#include "playfield/ball.h"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "playfield/roster.h"
#include "shell/datetime.h"
#include "shell/form.h"

namespace tam {

namespace {
// The brick grid's last row and column; both count from 1.
constexpr int kLastRow = 8;
constexpr int kLastCol = 10;
}  // namespace

TBolitaSprite::TBolitaSprite(TSpriteEngine& engine, SpriteKey key) : TImageSprite(engine, key) {
    usePicture("spread");
    X = 400;
    Y = 300;
    DX = -BallStepX * engine.Form.S.BallSpeed;
    DY = 6 * engine.Form.S.BallSpeed;
    SetZ(2);
    InMotion = true;
}

void TBolitaSprite::play(const char* wave) {
    TfrmDirectx& form = Engine.Form;
    if (form.S.MusicOn) form.DXWaveList.Find(wave).PlayWave();
}

void TBolitaSprite::MoveStep(int MoveCount) {
    TImageSprite::MoveStep(MoveCount);
    GameState& s = Engine.Form.S;
    PrevX = truncCoord(X);
    PrevY = truncCoord(Y);
    X = X + DX;
    Y = Y + DY;
    if (Y > 480) {
        MarkDead();
        s.BallLost = true;
    }
    if (X < 0) X = 0;
    if (X > 639) X = 639;
    if (Y < 0) Y = 0;
    CheckCollisions();
    s.BallX = X;
    s.BallY = Y;
}

void TBolitaSprite::scoreHit() {
    TfrmDirectx& form = Engine.Form;
    GameState& s = form.S;
    s.Score = s.Score + 100;
    if (s.Score > s.BestRecord.Score && s.GameMode == gmJuego) {
        s.BestRecord.Score = s.Score;
        s.BestRecord.SetName("");
        s.BestRecord.Date = form.platform.clock.now();
    }
    if (s.Score % 10000 == 0 && s.GameMode == gmJuego) {
        s.Lives = s.Lives + 1;
        s.ExtraLifeBlink = true;
        s.ExtraLifeTime = form.platform.clock.elapsed();
        s.LivesBlinkTime = s.ExtraLifeTime;
        s.LivesVisible = false;
        play("NuevaVida");
    }
}

void TBolitaSprite::reflect(const TImageSprite& k, int row, int col) {
    if (DX == 0 || DY == 0) return;
    // The face and side tests read where the ball came from; from inside the brick they would
    // flip it back and forth while it slides through a row.
    const SpriteBox before{PrevX, PrevY, PrevX + Width, PrevY + Height};
    if (before.overlaps(k.BoundsRect())) {
        leave(k, row, col);
        return;
    }
    const GameState& s = Engine.Form.S;
    const bool over = k.X <= PrevX && PrevX < k.X + k.Width - 1;
    const bool fromAbove = PrevY < k.Y;
    const bool fromBelow = PrevY > k.Y + k.Height - 1;
    const bool faceHit = DY > 0 ? fromAbove && over : fromBelow && over;
    if (faceHit) {
        DY = -DY;
        return;
    }
    // Heading right, the ball struck the left side unless a brick or the grid's edge is there.
    const int side = DX > 0 ? col - 1 : col + 1;
    const bool occupied = side < 1 || side > 10 || s.BrickGrid[row][side];
    if (occupied) DY = -DY;
    else DX = -DX;
}

void TBolitaSprite::leave(const TImageSprite& k, int row, int col) {
    // Solid bricks by cell: a way out through them only leads into the next one.
    bool solid[kLastRow + 2][kLastCol + 2] = {};
    for (int i = 0; i < Engine.Count(); ++i) {
        const auto* other = dynamic_cast<const TSolidoSprite*>(&Engine.Items(i));
        if (other && !other->Dead() && other->Row >= 1 && other->Row <= kLastRow && other->Col >= 1 &&
            other->Col <= kLastCol)
            solid[other->Row][other->Col] = true;
    }
    const SpriteBox b = BoundsRect(), kb = k.BoundsRect();
    struct Way {
        int dRow, dCol;
        int depth;     // pixels to move that way until clear of the brick
        bool heading;  // the ball already moves that way
        bool walled = false;
        int solids = 0;  // solid bricks in a line beyond it
    };
    Way ways[] = {
        {-1, 0, b.Bottom - kb.Top, DY < 0},
        {1, 0, kb.Bottom - b.Top, DY > 0},
        {0, -1, b.Right - kb.Left, DX < 0},
        {0, 1, kb.Right - b.Left, DX > 0},
    };
    for (Way& w : ways) {
        int r = row + w.dRow, c = col + w.dCol;
        while (r >= 1 && r <= kLastRow && c >= 1 && c <= kLastCol && solid[r][c]) {
            ++w.solids;
            r += w.dRow, c += w.dCol;
        }
        // Above and below the grid lies open field; beside it, the side walls.
        w.walled = c < 1 || c > kLastCol;
    }
    const auto key = [](const Way& w) { return std::tuple(w.walled, w.solids, w.depth, !w.heading); };
    const Way& out = *std::min_element(std::begin(ways), std::end(ways),
                                       [&](const Way& x, const Way& y) { return key(x) < key(y); });
    if (out.heading) return;
    if (out.dRow != 0) DY = -DY;
    else DX = -DX;
}

void TBolitaSprite::staleBallCheck() {
    TfrmDirectx& form = Engine.Form;
    GameState& s = form.S;
    const double now = form.platform.clock.elapsed();
    if (now > s.LastBrickHitTime + kTenSeconds) {
        s.LastBrickHitTime = now;
        const double speed = (2 + form.Random.next(5)) * s.BallSpeed;
        DY = DY > 0 ? speed : -speed;
    }
}

void TBolitaSprite::CollideWith(TSprite& Other, bool& Done) {
    TfrmDirectx& form = Engine.Form;
    GameState& s = form.S;
    const double DX0 = DX, DY0 = DY;
    const auto stepOut = [&] {
        if (DX != DX0) X = X + DX;
        if (DY != DY0) Y = Y + DY;
    };
    // A wall turns only a ball heading into it: one still inside it after the last bounce, or
    // just turned by the other wall of a corner, must be let out, not turned back in.
    if (Other.is<TBarraVerticalIzqSprite>() || Other.is<TBarraVerticalDerSprite>()) {
        Done = false;
        if (Other.is<TBarraVerticalIzqSprite>() ? DX < 0 : DX > 0) {
            DX = -DX;
            X = X + DX;
            play("Beep");
        }
    } else if (Other.is<TBarraHorizontalSprite>()) {
        Done = false;
        if (DY < 0) {
            DY = -DY;
            Y = Y + DY;
            play("Beep");
        }
    } else if (auto* e = dynamic_cast<TEnemySprite*>(&Other)) {
        if (e->Exploding || s.BrickHitThisStep) return;
        scoreHit();
        s.BrickHitThisStep = true;
        s.LastBrickHitTime = form.platform.clock.elapsed();
        reflect(*e, e->Row, e->Col);
        Done = false;
        play("Explosion");
        e->CanCollide = false;
        e->Exploding = true;
        e->Image = &form.IMageList.Find("Explosion");
        s.BricksLeft = s.BricksLeft - 1;
        e->Width = e->Image->patternWidth();
        e->Height = e->Image->patternHeight();
        e->FrameCount = e->Image->PatternCount();
        e->FrameLooped = false;
        e->FrameSpeed = 0.015;
        e->FramePos = 0;
        s.BrickGrid[e->Row][e->Col] = false;
        stepOut();
    } else if (auto* solid = dynamic_cast<TSolidoSprite*>(&Other)) {
        if (s.BrickHitThisStep) return;
        s.BrickHitThisStep = true;
        reflect(*solid, solid->Row, solid->Col);
        Done = false;
        play("Solido");
        stepOut();
    } else if (auto* n = dynamic_cast<TNormalSprite*>(&Other)) {
        if (s.BrickHitThisStep) return;
        s.BrickHitThisStep = true;
        scoreHit();
        reflect(*n, n->Row, n->Col);
        Done = false;
        // The cracked brick takes the struck one's place and cell; this pass does not visit it.
        TEnemySprite& cracked = Engine.create<TEnemySprite>();
        cracked.X = n->X;
        cracked.Y = n->Y;
        cracked.SetZ(n->Z());
        cracked.Row = n->Row;
        cracked.Col = n->Col;
        play("Crash");
        n->MarkDead();
        stepOut();
    }
    staleBallCheck();
}

}  // namespace tam
