// A ball that is already inside a wall or a brick must come out of it, not bounce in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "playfield/ball.h"
#include "playfield/paddle.h"
#include "playfield/roster.h"
#include "shell/form.h"
#include "tests/playfield/field_fixture.h"

namespace tam::test {
namespace {

// One step against the three walls; a wall turns only a ball that is heading into it.
TEST_F(FieldTest, AWallTurnsOnlyABallHeadingIntoIt) {
    struct Row {
        const char* what;
        double x, y, dx, dy;              // before the step
        double endX, endY, endDX, endDY;  // after it
        int beeps;
    };
    const Row rows[] = {
        {"inside the top wall, going down", 300, 5, -10, 5, 290, 10, -10, 5, 0},
        {"inside the left wall, going right", 0, 200, 10, 15, 10, 215, 10, 15, 0},
        {"inside the right wall, going left", 639, 200, -10, 15, 629, 215, -10, 15, 0},
        {"into the top wall, out of the left one", 0, 10, 10, -15, 10, 15, 10, 15, 1},
        {"into the right wall, out of the top one", 615, 0, 10, 5, 615, 5, -10, 5, 1},
        {"into the top and the left wall", 13, 14, -10, -15, 13, 15, 10, 15, 2},
        {"into the right wall alone", 610, 200, 10, 15, 610, 215, -10, 15, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        engine.RemoveAll();
        waves.clear();
        walls();
        TBolitaSprite& b = ball(r.x, r.y, r.dx, r.dy);
        step();
        EXPECT_EQ(b.X, r.endX);
        EXPECT_EQ(b.Y, r.endY);
        EXPECT_EQ(b.DX, r.endDX);
        EXPECT_EQ(b.DY, r.endDY);
        EXPECT_EQ(plays("Beep"), r.beeps);
    }
}

// A stale-ball re-pick gives a slow vertical speed right at the top corner: the ball used to stay
// inside the top wall, turning there every step and beeping, until it had crossed the field twice.
TEST_F(FieldTest, ASlowBallAtTheTopCornerLeavesTheWallAtOnce) {
    s.BallSpeed = 2.6;
    walls();
    TBolitaSprite& b = ball(618.4, 18, 10.4, -15.6);
    form.Random.seed(0);
    fake.clock.advanceMs(10001);
    step();
    ASSERT_DOUBLE_EQ(b.DY, -2 * 2.6) << "the re-pick this case needs";
    // It used to take 119 steps and as many beeps; the next wall is 60 steps away.
    int stepsInWall = 1;
    for (int i = 0; i < 40; ++i) {
        step();
        if (b.Y < 12) ++stepsInWall;
    }
    EXPECT_LE(stepsInWall, 3);
    EXPECT_LE(plays("Beep"), 2);
    EXPECT_GT(b.Y, 150) << "on its way down";
}

class EmbeddedBallTest : public FieldTest {
protected:
    // The standing solid bricks the ball's box overlaps.
    std::set<const TSprite*> solidsAt(const TBolitaSprite& b) const {
        std::set<const TSprite*> found;
        for (int i = 0; i < engine.Count(); ++i) {
            const TSprite& sprite = engine.Items(i);
            if (sprite.is<TSolidoSprite>() && !sprite.Dead() && sprite.BoundsRect().overlaps(b.BoundsRect()))
                found.insert(&sprite);
        }
        return found;
    }
    bool inSolid(const TBolitaSprite& b) const { return !solidsAt(b).empty(); }

    struct Run {
        int stepsToLeave = 0;  // steps that end inside solid bricks before the ball is first clear of them
        int solidPlays = 0;    // "Solido" played in those steps
        int solidsCrossed = 0;  // different solid bricks it was inside of in those steps
        int longest = 0;       // the longest stretch of steps ending in solid bricks, over the whole run
    };
    Run run(TBolitaSprite& b, int steps) {
        Run r;
        bool left = false;
        int stretch = 0;
        std::set<const TSprite*> crossed;
        for (int i = 0; i < steps; ++i) {
            step();
            if (s.BallLost) break;  // and gone
            const auto at = solidsAt(b);
            stretch = at.empty() ? 0 : stretch + 1;
            r.longest = std::max(r.longest, stretch);
            if (left) continue;
            crossed.insert(at.begin(), at.end());
            if (stretch == 0) {
                left = true;
                r.stepsToLeave = i;
                r.solidPlays = plays("solido");
            }
        }
        if (!left) r.stepsToLeave = steps;
        r.solidsCrossed = static_cast<int>(crossed.size());
        return r;
    }
};

// One step of a ball that was inside the brick of row 2 (Y 82 to 112) before it: it is sent out the
// nearest way that does not run into more solid bricks or the side of the field.
TEST_F(EmbeddedBallTest, ABallInsideABrickIsSentOutTheNearestWay) {
    enum Kind { solid, oneHit, twoHit };
    struct Row {
        const char* what;
        Kind kind;
        int col;        // of the brick, row 2
        int neighbour;  // a column of row 2 holding a solid brick, 0 for none
        double x, y, dx, dy;
        double endX, endY, endDX, endDY;
    };
    // Column 5 spans X 260 to 320; column 10, 570 to 630.
    const Row rows[] = {
        {"near its top, going down: turned up", solid, 5, 0, 280, 84, 10, 5, 290, 84, 10, -5},
        {"near its top, going up: kept", solid, 5, 0, 280, 86, 10, -5, 290, 81, 10, -5},
        {"near its left side: turned left", solid, 5, 0, 252, 94, 10, -5, 252, 89, -10, -5},
        {"near its left side, a solid brick beside it: keeps going up", solid, 5, 4, 252, 94, 10, -5, 262, 89, 10, -5},
        {"near the field's side: keeps going down", solid, 10, 0, 629, 90, -10, 5, 619, 95, -10, 5},
        {"a one-hit brick still breaks", oneHit, 5, 0, 280, 84, 10, 5, 290, 84, 10, -5},
        {"a two-hit brick still cracks", twoHit, 5, 0, 280, 84, 10, 5, 290, 84, 10, -5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        engine.RemoveAll();
        waves.clear();
        s.Score = 0;
        s.BricksLeft = 1;
        for (int c = 1; c <= 10; ++c) s.BrickGrid[2][c] = false;
        if (r.kind == solid) brick<TSolidoSprite>(2, r.col);
        if (r.kind == oneHit) brick<TEnemySprite>(2, r.col);
        if (r.kind == twoHit) brick<TNormalSprite>(2, r.col);
        if (r.neighbour) brick<TSolidoSprite>(2, r.neighbour);
        TBolitaSprite& b = ball(r.x, r.y, r.dx, r.dy);
        step();
        EXPECT_EQ(b.X, r.endX);
        EXPECT_EQ(b.Y, r.endY);
        EXPECT_EQ(b.DX, r.endDX);
        EXPECT_EQ(b.DY, r.endDY);
        const char* sound = r.kind == solid ? "solido" : r.kind == oneHit ? "Explosion" : "crash";
        EXPECT_EQ(waves, (std::vector<std::string>{sound}));
        EXPECT_EQ(s.Score, r.kind == solid ? 0 : 100);
        EXPECT_EQ(s.BricksLeft, r.kind == oneHit ? 0 : 1);
        EXPECT_EQ(s.BrickGrid[2][r.col], r.kind != oneHit);
    }
}

// Loading a layout while the ball flies can put solid bricks around it; it used to slide along the
// whole row, turning up and down inside it every step, for 40 steps and more. Now it heads out, and
// where breakable bricks stand on that side it rattles between them and the solid one it is leaving,
// breaking them, for a few steps more.
TEST_F(EmbeddedBallTest, ABallALayoutPutsAmongSolidBricksLeavesThem) {
    struct Row {
        const char* what;
        int level;
        double x, y, dx, dy;
    };
    const Row rows[] = {
        {"level 12, row 8, going up", 12, 100, 280, 10, -15},
        {"level 12, row 8, going down", 12, 300, 280, -10, 15},
        {"level 12, row 7, going down", 12, 290, 250, -10, 15},
        {"level 12, row 7, going up", 12, 80, 262, 10, -5},
        {"level 11, in a solid column", 11, 160, 160, 10, 15},
        {"level 11, between two solid rows", 11, 150, 140, -10, 5},
        {"level 10, in a solid block", 10, 400, 130, 10, -15},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        engine.RemoveAll();
        waves.clear();
        s.BallLost = false;
        walls();
        TBolitaSprite& b = ball(r.x, r.y, r.dx, r.dy);
        s.Level = r.level;
        form.CargarAventura();
        ASSERT_TRUE(inSolid(b));
        const Run run = this->run(b, 60);
        EXPECT_LE(run.stepsToLeave, 10);
        EXPECT_LE(run.solidPlays, 8);
        EXPECT_LE(run.solidsCrossed, 3);
        EXPECT_LE(run.longest, 10);
    }
}

// Two full rows of solid bricks with the ball in the seam between them.
TEST_F(EmbeddedBallTest, ABallInTheSeamOfTwoSolidRowsLeavesIt) {
    for (double dy : {5.0, -5.0, 15.0, -15.0}) {
        SCOPED_TRACE(dy);
        engine.RemoveAll();
        waves.clear();
        s.BallLost = false;
        walls();
        for (int c = 1; c <= 10; ++c) {
            brick<TSolidoSprite>(3, c);
            brick<TSolidoSprite>(4, c);
        }
        // Row 3 ends at Y 144, row 4 begins at 146.
        TBolitaSprite& b = ball(100, 140, 10, dy);
        const Run run = this->run(b, 60);
        EXPECT_LE(run.stepsToLeave, 7) << "the way out is at most 31 pixels long, 5 a step";
        EXPECT_LE(run.solidsCrossed, 2);
        EXPECT_LE(run.longest, 7);
    }
}

// The autopilot plays the layouts with solid bricks, a new layout coming in while the ball flies.
TEST_F(EmbeddedBallTest, TheBallNeverLingersInSolidBricksThroughoutADemo) {
    s.GameMode = gmDemo;
    s.MusicOn = false;
    s.BallSpeed = 4.0;
    form.Random.seed(99);
    engine.create<TPlayerSprite>();
    walls();
    TBolitaSprite* b = &engine.create<TBolitaSprite>();
    int longest = 0, stretch = 0, loads = 0;
    for (int i = 0; i < 20000; ++i) {
        if (i % 150 == 0) {
            s.Level = 10 + loads++ % 3;
            form.CargarAventura();
        }
        fake.clock.advanceMs(20);
        step();
        if (s.PaddleGone) {
            b = &engine.create<TBolitaSprite>();
            engine.create<TPlayerSprite>();
            s.PaddleGone = s.PaddleExploding = s.BallLost = false;
            stretch = 0;
            continue;
        }
        if (s.BallLost) continue;
        stretch = inSolid(*b) ? stretch + 1 : 0;
        longest = std::max(longest, stretch);
    }
    EXPECT_LE(longest, 8) << "sliding through rows it took 9 to 50 steps";
}

}  // namespace
}  // namespace tam::test
