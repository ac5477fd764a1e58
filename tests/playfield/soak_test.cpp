// A long autopilot run through level after level: the engine's passes create, crack, explode and free
// bricks, balls and paddles all the time; the brick bookkeeping must stay true throughout (and the
// sanitizer build watches the memory).
#include <gtest/gtest.h>

#include "playfield/ball.h"
#include "playfield/paddle.h"
#include "playfield/roster.h"
#include "shell/form.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

struct BrickCount {
    int breakable = 0;  // intact one-hit and two-hit bricks: what BricksLeft counts
    int cells = 0;      // bricks whose cell is still taken
};

BrickCount countBricks(const TSpriteEngine& engine, const GameState& s) {
    BrickCount count;
    for (int i = 0; i < engine.Count(); ++i) {
        const TSprite& sprite = engine.Items(i);
        if (sprite.Dead()) continue;
        int row = 0, col = 0;
        if (auto* e = dynamic_cast<const TEnemySprite*>(&sprite)) {
            if (e->Exploding) continue;
            ++count.breakable;
            row = e->Row, col = e->Col;
        } else if (auto* n = dynamic_cast<const TNormalSprite*>(&sprite)) {
            ++count.breakable;
            row = n->Row, col = n->Col;
        } else if (auto* solid = dynamic_cast<const TSolidoSprite*>(&sprite)) {
            row = solid->Row, col = solid->Col;
        } else {
            continue;
        }
        ++count.cells;
        EXPECT_TRUE(s.BrickGrid[row][col]) << "a standing brick keeps its cell, " << row << ", " << col;
    }
    return count;
}

TEST(Soak, TheAutopilotPlaysLevelAfterLevelAndTheBrickCountsStayTrue) {
    FakePlatform fake;
    TfrmDirectx form(fake.platform);
    form.FormCreate();
    TSpriteEngine& engine = form.SpriteEngine;
    GameState& s = form.S;
    form.Random.seed(2024);
    s.GameMode = gmDemo;
    s.MusicOn = false;
    s.BallSpeed = 4.0;
    s.Level = 1;
    engine.create<TPlayerSprite>();
    engine.create<TBarraHorizontalSprite>();
    engine.create<TBarraVerticalIzqSprite>();
    engine.create<TBarraVerticalDerSprite>();
    engine.create<TBolitaSprite>();
    form.CargarAventura();
    form.CrearEstrellas();

    int levels = 0, lives = 0;
    for (int step = 0; step < 60000 && !HasFailure(); ++step) {
        if (s.BricksLeft == 0) {
            s.Level = s.Level % 12 + 1;
            form.CargarAventura();
            ++levels;
        }
        s.BrickHitThisStep = false;
        fake.clock.advanceMs(20);
        engine.StepAll(16);
        engine.PurgeDead();
        if (s.PaddleGone) {
            // A new ball, then a new paddle, as a lost life brings them.
            engine.create<TBolitaSprite>();
            engine.create<TPlayerSprite>();
            s.PaddleGone = s.PaddleExploding = s.BallLost = false;
            ++lives;
        }
        if (step % 97 == 0) {
            const BrickCount count = countBricks(engine, s);
            ASSERT_EQ(count.breakable, s.BricksLeft) << "step " << step;
            int taken = 0;
            for (int r = 1; r <= 8; ++r)
                for (int c = 1; c <= 10; ++c) taken += s.BrickGrid[r][c];
            ASSERT_EQ(taken, count.cells) << "step " << step;
            ASSERT_LE(engine.Count(), 4 + 2 + 80 + 3 + 80) << "old bricks are freed";
        }
    }
    EXPECT_GE(levels, 3) << "the run went through several layouts";
    EXPECT_GT(s.Score, 0);
    RecordProperty("levels", levels);
    RecordProperty("lives", lives);
}

}  // namespace
}  // namespace tam::test
