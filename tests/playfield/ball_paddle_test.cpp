/*
 * Places balls, bricks, walls and the paddle on a test field, advances the engine by single steps
 * and compares positions, speeds, score and played sounds with worked-out values. A step first
 * moves the ball and then handles what it touches, so the tests start it one move short of the
 * contact. The game state s is shared by the sprites and carries over between the rows of a table,
 * which is why loops reset parts of it. Time comes from a fake clock that moves only when a test
 * moves it, and this controls the ten-second rule for a ball that breaks nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "playfield/ball.h"
#include "playfield/paddle.h"
#include "playfield/roster.h"
#include "shell/datetime.h"
#include "shell/form.h"
#include "tests/playfield/field_fixture.h"

namespace tam::test {
namespace {

TEST_F(FieldTest, ANewBallStartsAtItsPlaceAndMovesByItsFixedVector) {
    TBolitaSprite& b = engine.create<TBolitaSprite>();
    EXPECT_EQ(b.X, 400);
    EXPECT_EQ(b.Y, 300);
    EXPECT_EQ(b.DX, -10);
    EXPECT_EQ(b.DY, 15);
    EXPECT_EQ(b.Width, 10);
    EXPECT_EQ(b.Z(), 2);
    step();
    EXPECT_EQ(b.X, 390);
    EXPECT_EQ(b.Y, 315);
    EXPECT_EQ(b.PrevX, 400);
    EXPECT_EQ(b.PrevY, 300);
    // The shared state gets the position after the move, while PrevX and PrevY keep the one before
    // it.
    EXPECT_EQ(s.BallX, 390);
    EXPECT_EQ(s.BallY, 315);
}

TEST_F(FieldTest, ABallIsLostOnlyStrictlyBelow480AndThenMeetsNothing) {
    // 470 + 10 lands exactly on 480 and is kept; 470.1 + 10 below is past it and lost.
    TBolitaSprite& kept = ball(300, 470, 1, 10);
    step();
    EXPECT_EQ(kept.Y, 480);
    EXPECT_FALSE(kept.Dead());
    EXPECT_FALSE(s.BallLost);
    engine.RemoveAll();
    ball(300, 470.1, -1, 10);
    brick<TEnemySprite>(8, 5).Y = 470;  // right where the lost ball ends up
    step();
    EXPECT_TRUE(s.BallLost);
    EXPECT_EQ(engine.Count(), 1) << "the lost ball was purged in its own frame";
    EXPECT_EQ(s.Score, 0) << "no collision handled in the losing step";
}

TEST_F(FieldTest, TheBallIsHeldInsideTheSurface) {
    // No walls exist here, so the ball itself does the holding: (-15, -13) becomes (0, 0), and 645
    // becomes 639, the last pixel column.
    TBolitaSprite& b = ball(-5, 2, -10, -15);
    step();
    EXPECT_EQ(b.X, 0);
    EXPECT_EQ(b.Y, 0);
    b.X = 635;
    b.DX = 10;
    step();
    EXPECT_EQ(b.X, 639);
}

// The brick of column 2, row 1 stands at (74, 50), 60 x 30.
TEST_F(FieldTest, BricksReflectByTheirFacesAndTheNeighbourCells) {
    struct Row {
        const char* what;
        int col;            // the struck brick's column, row 1
        double prevX, prevY, dx, dy;
        int neighbour;      // a column of row 1 that also holds a brick, 0 for none
        double endX, endY, endDX, endDY;
    };
    // A hit reverses one axis and takes that axis's move back. A ball that was beside the brick
    // turns sideways if the cell on that side is free, otherwise vertically. From (66, 40) it
    // moves to (76, 55): with column 1 free it ends at (66, 55), with column 1 taken at (76, 40).
    // The outer sides of columns 1 and 10 act like taken cells.
    const Row rows[] = {
        {"top face", 2, 100, 40, 10, 15, 0, 110, 40, 10, -15},
        {"left side, cell free", 2, 66, 40, 10, 15, 0, 66, 55, -10, 15},
        {"left side, cell taken", 2, 66, 40, 10, 15, 1, 76, 40, 10, -15},
        {"last pixel column is not over", 2, 133, 40, -10, 15, 0, 133, 55, 10, 15},
        {"last pixel column, right cell taken", 2, 133, 40, -10, 15, 3, 123, 40, -10, -15},
        {"bottom face", 2, 100, 85, 10, -15, 0, 110, 85, 10, 15},
        {"moving up into a side", 2, 60, 70, 10, -15, 0, 60, 55, -10, -15},
        {"column 10 from its side", 10, 635, 60, -10, 15, 0, 625, 60, -10, -15},
        {"column 1 from its side", 1, 0, 60, 10, 15, 0, 10, 60, 10, -15},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        engine.RemoveAll();
        // A neighbour left in the grid by an earlier row would turn a sideways bounce into a
        // vertical one.
        for (int c = 1; c <= 10; ++c) s.BrickGrid[1][c] = false;
        brick<TEnemySprite>(1, r.col);
        if (r.neighbour) brick<TSolidoSprite>(1, r.neighbour).Y = 400;  // in the grid, out of the way
        TBolitaSprite& b = ball(r.prevX, r.prevY, r.dx, r.dy);
        step();
        EXPECT_EQ(b.DX, r.endDX);
        EXPECT_EQ(b.DY, r.endDY);
        EXPECT_EQ(b.X, r.endX);
        EXPECT_EQ(b.Y, r.endY);
        // The count starts each row at 0 and is not held at zero, so one broken brick leaves -1.
        EXPECT_EQ(s.BricksLeft, -1) << "the one-hit brick broke";
        s.BricksLeft = 0;
    }
}

TEST_F(FieldTest, ABrokenBrickExplodesClearsItsCellScoresAndGoesAfterThirteenSteps) {
    s.BricksLeft = 5;
    TEnemySprite& e = brick<TEnemySprite>(1, 2);
    ball(100, 40, 10, 15);
    // Moves the clock off its starting time, so the hit time checked below can only come from this
    // hit.
    fake.clock.advanceMs(3000);
    step();
    EXPECT_EQ(s.Score, 100);
    EXPECT_EQ(s.BricksLeft, 4);
    EXPECT_FALSE(s.BrickGrid[1][2]);
    EXPECT_DOUBLE_EQ(s.LastBrickHitTime, fake.clock.now());
    EXPECT_TRUE(e.Exploding);
    EXPECT_FALSE(e.CanCollide);
    EXPECT_EQ(e.Image, &form.IMageList.Find("Explosion"));
    EXPECT_EQ(e.FrameCount, 3);
    EXPECT_EQ(waves, (std::vector<std::string>{"Explosion"}));
    // The brick comes before the ball in the list, so its first animation step is the next frame's.
    for (int i = 1; i < 13; ++i) step();
    EXPECT_EQ(engine.Count(), 2);
    step();
    EXPECT_EQ(engine.Count(), 1) << "gone in the 13th step after the hit";
}

TEST_F(FieldTest, OnlyTheFirstOfTwoOverlappedBricksReactsInAStep) {
    TEnemySprite& first = brick<TEnemySprite>(1, 2);
    TEnemySprite& second = brick<TEnemySprite>(1, 3);
    // The bricks now span X 74 to 134 and 94 to 154, and the ball lands at 110, inside both. List
    // order decides which one reacts.
    second.X = first.X + 20;  // both under the ball
    ball(100, 40, 10, 15);
    step();
    EXPECT_TRUE(first.Exploding);
    EXPECT_FALSE(second.Exploding);
    EXPECT_EQ(s.Score, 100);
}

TEST_F(FieldTest, ATwoHitBrickCracksThenBreaks) {
    s.BricksLeft = 1;
    TNormalSprite& n = brick<TNormalSprite>(2, 4);
    // An unusual depth, to show that the cracked brick takes it over from the struck one.
    n.SetZ(5);
    // Copied before the step, because the step destroys the struck brick and leaves n dangling.
    const double x = n.X, y = n.Y;
    TBolitaSprite& b = ball(x + 20, y - 10, 10, 15);
    step();
    EXPECT_EQ(s.Score, 100);
    EXPECT_EQ(s.BricksLeft, 1);
    EXPECT_TRUE(s.BrickGrid[2][4]);
    EXPECT_EQ(waves, (std::vector<std::string>{"crash"})) << "looked up as Crash";
    ASSERT_EQ(engine.Count(), 2) << "the struck brick is gone, a cracked one stands in its place";
    // With the struck brick purged the ball moves up to index 0, and the cracked one, added at the
    // end, is at 1.
    auto* cracked = dynamic_cast<TEnemySprite*>(&engine.Items(1));
    ASSERT_NE(cracked, nullptr);
    EXPECT_EQ(cracked->X, x);
    EXPECT_EQ(cracked->Y, y);
    EXPECT_EQ(cracked->Z(), 5);
    EXPECT_EQ(cracked->Row, 2);
    EXPECT_EQ(cracked->Col, 4);
    EXPECT_FALSE(cracked->Exploding);
    // Puts the ball back above the brick, falling again. DX needs no reset, since a bounce off the
    // top leaves it alone.
    b.X = x + 20, b.Y = y - 10, b.DY = 15;
    step();
    EXPECT_EQ(s.Score, 200);
    EXPECT_EQ(s.BricksLeft, 0);
    EXPECT_TRUE(cracked->Exploding);
}

TEST_F(FieldTest, SolidBricksReflectWithoutBreakingAndReactToAStaleBall) {
    TSolidoSprite& solid = brick<TSolidoSprite>(1, 2);
    TBolitaSprite& b = ball(100, 40, 10, 15);
    step();
    EXPECT_EQ(b.DY, -15);
    EXPECT_EQ(s.Score, 0);
    EXPECT_TRUE(s.BrickGrid[1][2]);
    EXPECT_EQ(waves, (std::vector<std::string>{"solido"})) << "looked up as Solido";
    EXPECT_FALSE(solid.Dead());
    // More than ten seconds after the last destroyed brick, the vertical speed is picked anew.
    const double before = s.LastBrickHitTime;
    // One millisecond over the ten seconds, so the next bounce picks a new speed.
    fake.clock.advanceMs(10001);
    b.X = 100, b.Y = 40, b.DY = 15;
    step();
    EXPECT_LT(b.DY, 0) << "the reflected direction is kept";
    // The new speed is a whole multiple, 2 to 6, of the 2.5 ball speed, so DY lies between -5 and
    // -15.
    const double speed = -b.DY / 2.5;
    EXPECT_TRUE(speed >= 2 && speed <= 6 && speed == std::floor(speed)) << speed;
    // The new pick restarts the ten seconds, although no brick was destroyed.
    EXPECT_GT(s.LastBrickHitTime, before);
}

TEST_F(FieldTest, ACornerBallReflectsOffTwoWallsInOnePass) {
    engine.create<TBarraHorizontalSprite>();
    engine.create<TBarraVerticalIzqSprite>();
    engine.create<TBarraVerticalDerSprite>();
    TBolitaSprite& b = ball(13, 14, -10, -15);  // to (3, -1): held at Y 0, box in both walls
    step();
    EXPECT_EQ(b.DX, 10);
    EXPECT_EQ(b.DY, 15);
    // Each wall reverses its own axis and adds the reversed move: X 3 + 10 = 13, and Y 0 + 15 = 15
    // rather than the starting 14, because the ball was held at 0 first.
    EXPECT_EQ(b.X, 13);
    EXPECT_EQ(b.Y, 15);
    EXPECT_EQ(waves, (std::vector<std::string>{"Beep", "Beep"}));
}

TEST_F(FieldTest, ScoringGivesAnExtraLifeAtEachMultipleOfTenThousandInPlayOnly) {
    for (std::uint8_t mode : {gmJuego, gmDemo}) {
        SCOPED_TRACE(int(mode));
        engine.RemoveAll();
        waves.clear();
        s.GameMode = mode;
        // One brick short of the multiple: 9900 + 100 = 10000. That also passes the best score of
        // 9950, so both rewards are tested by the same hit.
        s.Score = 9900;
        s.Lives = 2;
        s.BestRecord.Score = 9950;
        s.BestRecord.SetName("ANA");
        s.LivesVisible = true;
        brick<TEnemySprite>(1, 2);
        ball(100, 40, 10, 15);
        step();
        EXPECT_EQ(s.Score, 10000);
        if (mode == gmJuego) {
            EXPECT_EQ(s.Lives, 3);
            EXPECT_TRUE(s.ExtraLifeBlink);
            EXPECT_FALSE(s.LivesVisible);
            EXPECT_DOUBLE_EQ(s.ExtraLifeTime, fake.clock.now());
            EXPECT_EQ(s.BestRecord.Score, 10000);
            // A beaten record loses its old name at once and takes the current time as its date.
            EXPECT_EQ(s.BestRecord.Name(), "");
            EXPECT_DOUBLE_EQ(s.BestRecord.Date, fake.clock.now());
            // The order matters: the score is added, with its extra life, before the brick's
            // explosion is played.
            EXPECT_EQ(waves, (std::vector<std::string>{"NuevaVida", "Explosion"}));
        } else {
            EXPECT_EQ(s.Lives, 2);
            EXPECT_EQ(s.BestRecord.Score, 9950);
            EXPECT_EQ(s.BestRecord.Name(), "ANA");
        }
        // Set by the first pass in play mode, so it is cleared before the demo pass.
        s.ExtraLifeBlink = false;
    }
}

TEST_F(FieldTest, NoSoundWhileTheScreenIsSilent) {
    s.MusicOn = false;
    engine.create<TBarraHorizontalSprite>();
    brick<TEnemySprite>(1, 2);
    ball(100, 40, 10, 15);
    // The first ball breaks a brick and this one hits the top wall, so both kinds of sound get
    // their chance.
    ball(300, 5, 10, -15);
    step();
    // Proves that the brick was hit; without it, silence could just mean that nothing touched.
    EXPECT_EQ(s.Score, 100);
    EXPECT_TRUE(waves.empty());
}

TEST_F(FieldTest, ThePaddleStandsAtItsPlaceAndMovesByInputInPlayOnly) {
    TPlayerSprite& p = engine.create<TPlayerSprite>();
    EXPECT_EQ(p.X, 262);
    EXPECT_EQ(p.Y, 434);
    EXPECT_EQ(p.Width, 116);
    fake.input.keys = {0x25};  // Left arrow
    // Must follow each change of the keys and come before the step, since the paddle moves by the
    // state stored here.
    form.DXInput.UpdateInput(fake.input);
    step();
    EXPECT_DOUBLE_EQ(p.X, 262 - 28.8);
    fake.input.keys = {0x25, 0x27};
    form.DXInput.UpdateInput(fake.input);
    step();
    EXPECT_DOUBLE_EQ(p.X, 262 - 28.8) << "both held: it stays";
    s.GameMode = gmLogo;
    fake.input.keys = {0x27};
    form.DXInput.UpdateInput(fake.input);
    step();
    EXPECT_DOUBLE_EQ(p.X, 262 - 28.8) << "no movement outside play and demo";
}

TEST_F(FieldTest, ThePaddleStopsAgainstBothWalls) {
    engine.create<TBarraVerticalIzqSprite>();
    engine.create<TBarraVerticalDerSprite>();
    TPlayerSprite& p = engine.create<TPlayerSprite>();
    fake.input.keys = {'H'};
    form.DXInput.UpdateInput(fake.input);
    // Twelve steps of 28.8 make 345.6 pixels, more than the 250 to the wall, so the last steps
    // push against it and X must hold.
    for (int i = 0; i < 12; ++i) step();
    EXPECT_EQ(p.X, 12);
    fake.input.keys = {'L'};
    form.DXInput.UpdateInput(fake.input);
    for (int i = 0; i < 25; ++i) step();
    // At 512 the 116-pixel paddle has its right edge at 628.
    EXPECT_EQ(p.X, 512);
}

// The ninth of the paddle that meets the ball's left edge sets its vertical speed.
TEST_F(FieldTest, ThePaddleSendsTheBallUpByTheNinthItMeets) {
    struct Row {
        double offset;  // ball X minus paddle X
        double dx;
        int zone;
        bool reversed;
    };
    const double ninth = 116 / 9.0;
    // A ball exactly on a boundary belongs to the lower ninth, and offsets beyond the paddle's
    // ends count as ninth 0 or 8. In the two outermost ninths of either end, a ball heading across
    // the paddle is sent back toward that end: ninth 1 reverses DX 10 but leaves -10. The middle
    // ninth keeps either direction.
    const Row rows[] = {
        {-5, 10, 0, true},          {ninth, 10, 0, true},        {ninth + 0.01, 10, 1, true},
        {ninth + 0.01, -10, 1, false}, {4 * ninth + 1, 10, 4, false}, {4 * ninth + 1, -10, 4, false},
        {7 * ninth + 1, -10, 7, true}, {7 * ninth + 1, 10, 7, false}, {8 * ninth + 1, -10, 8, true},
        {200, -10, 8, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.offset);
        engine.RemoveAll();
        waves.clear();
        TPlayerSprite& p = engine.create<TPlayerSprite>();
        auto& b = engine.create<TBolitaSprite>();
        b.X = p.X + r.offset, b.Y = p.Y + 5, b.DX = r.dx, b.DY = 15;
        // Starts true so that the check below shows the paddle itself clearing it.
        bool done = true;
        p.CollideWith(b, done);
        EXPECT_EQ(b.DY, PaddleZoneStepY[r.zone] * 2.5);
        EXPECT_EQ(b.DX, r.reversed ? -r.dx : r.dx);
        EXPECT_FALSE(done);
        EXPECT_EQ(waves, (std::vector<std::string>{"Beep"}));
    }
}

TEST_F(FieldTest, AfterTenSecondsWithoutABrickThePaddleRepicksTheNinth) {
    TPlayerSprite& p = engine.create<TPlayerSprite>();
    auto& b = engine.create<TBolitaSprite>();
    std::set<double> speeds;
    for (int i = 0; i < 40; ++i) {
        // Needed in every round, because each new pick restarts the ten seconds.
        fake.clock.advanceMs(10001);
        b.X = p.X + 4 * 116 / 9.0 + 1;  // the middle ninth
        b.DY = 15;
        bool done = false;
        p.CollideWith(b, done);
        EXPECT_DOUBLE_EQ(s.LastBrickHitTime, fake.clock.now());
        speeds.insert(b.DY);
    }
    // Ninths 3 and 5 share one speed, so forty random picks leave a single value in the set. The
    // unshifted middle ninth would add -15.
    EXPECT_EQ(speeds, (std::set<double>{-5 * 2.5})) << "the middle ninth goes to ninth 3 or 5";
    // Within ten seconds the ninth stands.
    b.X = p.X + 4 * 116 / 9.0 + 1;
    bool done = false;
    p.CollideWith(b, done);
    EXPECT_EQ(b.DY, -6 * 2.5);
}

TEST_F(FieldTest, ALostBallExplodesThePaddleForOneSecondCentredWhereItWas) {
    TPlayerSprite& p = engine.create<TPlayerSprite>();
    // Set by hand: the paddle reacts to the flag alone, so no ball is needed.
    s.BallLost = true;
    const double start = fake.clock.now();
    step();
    EXPECT_TRUE(s.PaddleExploding);
    EXPECT_DOUBLE_EQ(s.ExplosionStart, start);
    EXPECT_EQ(p.Image, &form.IMageList.Find("Explosion2"));
    EXPECT_EQ(p.Width, 96);
    EXPECT_EQ(p.Height, 64);
    // Half the difference in width keeps the centre: (116 - 96) / 2 = 10, so 262 becomes 272.
    EXPECT_DOUBLE_EQ(p.X, 272) << "10 to the right";
    EXPECT_DOUBLE_EQ(p.Y, 415) << "19 up";
    EXPECT_TRUE(p.FrameLooped);
    EXPECT_EQ(waves, (std::vector<std::string>{"Explosion"}));
    // Dates count in days, so a second is 1 / 86400.
    fake.clock.date = start + 0.5 / 86400;
    step();
    EXPECT_FALSE(s.PaddleGone) << "not before the second has passed";
    // One step's worth of animation: the step that started the explosion did not advance it.
    EXPECT_NEAR(p.FramePos, 0.24, 1e-9) << "the explosion runs";
    // The tiny extra, under a tenth of a millisecond, puts the time past the full second despite
    // rounding.
    fake.clock.date = start + 1.0 / 86400 + 1e-9;
    step();
    EXPECT_TRUE(s.PaddleGone);
    EXPECT_DOUBLE_EQ(s.LifeLostTime, fake.clock.now());
    EXPECT_EQ(engine.Count(), 0);
}

// A seeded demo: the autopilot keeps the ball in play far longer than a paddle that stands still.
TEST_F(FieldTest, TheAutopilotFollowsTheBall) {
    // Each call rebuilds the field with the same seed and sprites, so the mode is the only
    // difference between the runs.
    const auto stepsUntilLost = [&](std::uint8_t mode) {
        engine.RemoveAll();
        s.GameMode = mode;
        s.MusicOn = false;
        s.BallSpeed = 4.0;
        s.BallLost = false;
        form.Random.seed(7);
        engine.create<TPlayerSprite>();
        engine.create<TBarraHorizontalSprite>();
        engine.create<TBarraVerticalIzqSprite>();
        engine.create<TBarraVerticalDerSprite>();
        engine.create<TBolitaSprite>();
        int steps = 0;
        // The cap ends a run in which the ball is never lost. It also means the standing paddle
        // must lose within 1249 steps for the comparison below to hold.
        while (!s.BallLost && steps < 5000) {
            step();
            ++steps;
        }
        return steps;
    };
    // This mode ignores input and autopilot, so the paddle stands still.
    const int still = stepsUntilLost(gmLogo);
    const int demo = stepsUntilLost(gmDemo);
    EXPECT_GT(demo, 4 * still) << "still " << still << ", autopilot " << demo;
}

}  // namespace
}  // namespace tam::test
