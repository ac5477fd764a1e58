/*
 * Checks the concrete sprite classes: the box, picture and Z that walls, bricks and the life icon
 * take on construction, whom a ball-sized sprite meets near the walls, when an exploding brick
 * dies, and how a star layer drifts. Sizes come from the form's pictures, so a test that changes a
 * picture does it before creating the sprite. Walls are created top, left, right, and that order
 * decides their index, their place in the draw record and the order in which they are met.
 */
#include "playfield/roster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/playfield/form_fixture.h"

namespace tam {
namespace {

// Fixes the field types at compile time: these bricks keep row and column in a byte, which holds 0
// to 255, while the solid brick uses int. Changing either stops the build.
static_assert(std::is_same_v<decltype(TEnemySprite::Row), std::uint8_t>);
static_assert(std::is_same_v<decltype(TEnemySprite::Col), std::uint8_t>);
static_assert(std::is_same_v<decltype(TNormalSprite::Row), std::uint8_t>);
static_assert(std::is_same_v<decltype(TSolidoSprite::Row), int>);
static_assert(std::is_same_v<decltype(TSolidoSprite::Col), int>);

class RosterTest : public ::testing::Test {
protected:
    // The order matters: tests below read the walls as items 0, 1 and 2 and expect meetings in
    // this sequence.
    void createWalls() {
        engine.create<TBarraHorizontalSprite>();
        engine.create<TBarraVerticalIzqSprite>();
        engine.create<TBarraVerticalDerSprite>();
    }

    fake::FormFixture f;
    TSpriteEngine& engine = f.engine;
};

struct SpriteCase {
    const char* what;
    // A plain function pointer lets one table create different classes, seen through their common
    // base.
    TImageSprite& (*make)(TSpriteEngine&);
    const char* picture;
    SpriteBox box;
};

template <typename T>
TImageSprite& make(TSpriteEngine& engine) {
    // The new sprite converts to its base reference, which keeps the signature the same for every
    // T.
    return engine.create<T>();
}

// The top wall lies between the side walls: it starts at 12 and is 640 - 2 * 12 = 616 wide, ending
// at 628.
TEST_F(RosterTest, EachClassTakesItsPictureSizePositionAndZ) {
    const SpriteCase cases[] = {
        {"top wall", make<TBarraHorizontalSprite>, "Horizontal", {12, 0, 628, 12}},
        {"left wall", make<TBarraVerticalIzqSprite>, "Vertical", {0, 0, 12, 480}},
        {"right wall", make<TBarraVerticalDerSprite>, "Vertical", {628, 0, 640, 480}},
        {"one-hit brick", make<TEnemySprite>, "cuadro", {0, 0, 60, 30}},
        {"solid brick", make<TSolidoSprite>, "Solido", {0, 0, 60, 30}},
        {"two-hit brick", make<TNormalSprite>, "nocortado", {0, 0, 60, 30}},
        {"life icon", make<TVidaSprite>, "vida", {0, 0, 16, 16}},
    };
    for (const SpriteCase& c : cases) {
        TImageSprite& s = c.make(engine);
        EXPECT_EQ(s.BoundsRect(), c.box) << c.what;
        ASSERT_NE(s.Image, nullptr) << c.what;
        EXPECT_EQ(s.Image->Name, c.picture) << c.what;
        EXPECT_EQ(s.Z(), 2) << c.what;
        EXPECT_TRUE(s.CanCollide) << c.what;
        // Zero count and speed mean that a fresh sprite is not animated; an explosion has to set
        // both.
        EXPECT_EQ(s.FrameCount, 0) << c.what;
        EXPECT_EQ(s.FrameSpeed, 0.0) << c.what;
    }
    // The brick grid starts where the left wall ends, so this equals the width of the "Vertical"
    // picture.
    EXPECT_EQ(f.form.S.GridLeft, 12);
}

TEST_F(RosterTest, WallsFollowTheirPictures) {
    // Set before the walls exist, because their boxes are worked out from the pictures at
    // construction.
    f.setPicture("Horizontal", 800, 20);
    f.setPicture("Vertical", 20, 600);
    createWalls();
    // With side walls 20 wide, the top box runs from 20 to 800 - 20 = 780. The right wall instead
    // keeps to the 640-pixel surface and starts at 640 - 20 = 620.
    EXPECT_EQ(engine.Items(0).BoundsRect(), (SpriteBox{20, 0, 780, 20}));
    EXPECT_EQ(engine.Items(1).BoundsRect(), (SpriteBox{0, 0, 20, 600}));
    EXPECT_EQ(engine.Items(2).BoundsRect(), (SpriteBox{620, 0, 640, 600}));
    EXPECT_EQ(f.form.S.GridLeft, 20);
}

TEST_F(RosterTest, TheTopWallPictureSpansTheFieldWhileItsBoxStopsAtTheSideWalls) {
    f.startDisplay();
    createWalls();
    engine.RenderAll();
    ASSERT_EQ(f.draws().size(), 3u);
    // Equal Z: the last assigned is drawn first.
    EXPECT_EQ(f.draws()[0], (fake::DrawCall{"Vertical", 0, 0, 12, 480, 628, 0}));
    // The top wall was created first and so comes last. Its 640-pixel picture is centred on the
    // 616-pixel box: 12 + (616 - 640) / 2 = 0.
    EXPECT_EQ(f.draws()[1], (fake::DrawCall{"Vertical", 0, 0, 12, 480, 0, 0}));
    EXPECT_EQ(f.draws()[2], (fake::DrawCall{"Horizontal", 0, 0, 640, 12, 0, 0}));
}

// A ball-sized sprite that only records whom its pass meets.
class Meeter : public TSprite {
public:
    // The 10 x 10 box matches the ball pictures, so the corner cases have the ball's reach.
    Meeter(TSpriteEngine& engine, SpriteKey key) : TSprite(engine, key) { Width = Height = 10; }
    void CollideWith(TSprite& other, bool&) override {
        // Tests the class of the sprite met, so the names do not depend on positions.
        met.push_back(other.is<TBarraHorizontalSprite>()   ? "top"
                      : other.is<TBarraVerticalIzqSprite>() ? "left"
                      : other.is<TBarraVerticalDerSprite>() ? "right"
                                                            : "other");
    }
    std::vector<std::string> met;
};

TEST_F(RosterTest, ABallInACornerMeetsBothWallsInCreationOrder) {
    createWalls();
    struct Case {
        int left, top;
        std::vector<std::string> met;
    };
    // The top wall begins at x 12. A ball at x 2 ends exactly there and meets the left wall alone,
    // while at x 3 it meets both. On the right, 618 + 10 = 628 only touches the side wall and 619
    // overlaps it.
    const std::vector<Case> cases = {
        {3, 0, {"top", "left"}},      {11, 11, {"top", "left"}}, {2, 0, {"left"}},
        {2, 11, {"left"}},            {12, 12, {}},              {618, 0, {"top"}},
        {619, 0, {"top", "right"}},   {627, 5, {"top", "right"}}, {300, 470, {}},
        {-5, 300, {"left"}},
    };
    for (const Case& c : cases) {
        Meeter& ball = engine.create<Meeter>();
        ball.X = c.left, ball.Y = c.top;
        EXPECT_EQ(ball.CheckCollisions(), static_cast<int>(c.met.size()));
        EXPECT_EQ(ball.met, c.met) << c.left << "," << c.top;
        // Frees the ball so that the next one can meet nothing but walls.
        ball.MarkDead();
        engine.PurgeDead();
    }
}

TEST_F(RosterTest, AnExplodingBrickGoesInThe13thStepAndIsNoLongerMet) {
    TEnemySprite& brick = engine.create<TEnemySprite>();
    brick.X = 74, brick.Y = 50;
    EXPECT_FALSE(brick.Exploding);
    // As the ball starts the explosion.
    brick.CanCollide = false;
    // The picture must be set before the lines below, which take the box size and the frame count
    // from it.
    brick.Exploding = true;
    brick.Image = &f.form.IMageList.Find("Explosion");
    brick.Width = brick.Image->patternWidth(), brick.Height = brick.Image->patternHeight();
    brick.FrameCount = brick.Image->PatternCount();
    brick.FrameLooped = false, brick.FrameSpeed = 0.015, brick.FramePos = 0;
    // The step numbers below hold for three patterns only, so the test stops here if the picture
    // gives another count.
    ASSERT_EQ(brick.FrameCount, 3);
    Meeter& ball = engine.create<Meeter>();
    // Places the ball inside the brick's box, so only the cleared CanCollide keeps them from
    // meeting.
    ball.X = 100, ball.Y = 60;

    std::vector<int> shown;
    for (int step = 1; step <= 12; ++step) {
        engine.StepAll(16);
        // Pattern 2 shows from step 9, at 9 * 0.24 = 2.16, but the brick must live until the
        // animation has been stopped on it.
        EXPECT_FALSE(brick.Dead()) << step;
        EXPECT_EQ(ball.CheckCollisions(), 0) << step;
        shown.push_back(brick.patternIndex());
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}));
    // The position would reach 3.12, is set back to 2.0, and the brick marks itself dead in this
    // same step.
    engine.StepAll(16);
    EXPECT_TRUE(brick.Dead());
    engine.PurgeDead();
    EXPECT_EQ(engine.Count(), 1);
}

TEST_F(RosterTest, ABrickThatIsNotExplodingNeverRemovesItself) {
    TEnemySprite& brick = engine.create<TEnemySprite>();
    brick.FrameCount = 3, brick.FrameSpeed = 0.015;  // animated, but not an explosion
    for (int step = 0; step < 30; ++step) engine.StepAll(16);
    EXPECT_EQ(brick.FramePos, 2.0);
    EXPECT_FALSE(brick.Dead());
    TEnemySprite& still = engine.create<TEnemySprite>();  // defaults: FramePos 0, FrameCount - 1 is -1
    still.Exploding = true;
    engine.StepAll(16);
    EXPECT_FALSE(still.Dead());
}

// A step of 16 moves the layer by 0.96 times its speed: speed 2 gives 1.92, so 100 steps take Y
// from 40 to 232.
TEST_F(RosterTest, AStarLayerDriftsDownByItsSpeedAndNeverCollides) {
    struct Case {
        double speed, perFrame;
    };
    for (const Case c : {Case{2.0, 1.92}, Case{1.0, 0.96}, Case{0.5, 0.48}}) {
        TScrollBackground& layer = engine.create<TScrollBackground>();
        // Below the Z of 2 that walls and bricks take, so the stars are drawn behind them.
        EXPECT_EQ(layer.Z(), 0);
        EXPECT_EQ(layer.Image, nullptr);
        EXPECT_FALSE(layer.CanCollide);
        layer.ScrollSpeed = c.speed;
        layer.Y = 40;
        engine.StepAll(16);
        EXPECT_NEAR(layer.Y, 40 + c.perFrame, 1e-12) << c.speed;
        for (int i = 0; i < 99; ++i) engine.StepAll(16);
        // The tolerance is wider than for a single step because rounding adds up over 100
        // additions.
        EXPECT_NEAR(layer.Y, 40 + 100 * c.perFrame, 1e-9) << c.speed;
        EXPECT_EQ(layer.X, 0.0);
        layer.Width = 640, layer.Height = 480;  // even a box over the ball is not met
        Meeter& ball = engine.create<Meeter>();
        // Puts the ball's box within the layer's, leaving CanCollide as the reason it is not met.
        ball.Y = layer.Y;
        EXPECT_EQ(ball.CheckCollisions(), 0);
        engine.RemoveAll();
    }
}

}  // namespace
}  // namespace tam
