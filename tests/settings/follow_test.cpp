// "Paddle follows the mouse": the paddle moves as far as the mouse, in field pixels, and stops at
// the walls as it does under the keys.
#include <gtest/gtest.h>

#include "playfield/paddle.h"
#include "playfield/roster.h"
#include "shell/form.h"
#include "tests/support/fake_platform.h"

namespace tam {
namespace {

class Follow : public testing::Test {
protected:
    test::FakePlatform fake;
    TfrmDirectx form{fake.platform};
    TSpriteEngine& engine = form.SpriteEngine;
    TPlayerSprite* paddle = nullptr;

    void SetUp() override {
        form.FormCreate();
        form.S.GameMode = gmJuego;
        form.S.JuegoPending = false;
        engine.create<TBarraHorizontalSprite>();
        engine.create<TBarraVerticalIzqSprite>();
        engine.create<TBarraVerticalDerSprite>();
        paddle = &engine.create<TPlayerSprite>();
    }
    // One frame: the devices read, then every sprite's step.
    void frame(int dx) {
        fake.input.mouse.dx = dx;
        form.DXInput.UpdateInput(fake.input);
        engine.StepAll(16);
        engine.PurgeDead();
    }
};

TEST_F(Follow, ThePaddleMovesAsFarAsTheMouse) {
    form.DXInput.MouseFollows = true;
    const double start = paddle->X;
    frame(37);
    EXPECT_DOUBLE_EQ(paddle->X, start + 37);
    frame(-5);
    frame(-2);
    EXPECT_DOUBLE_EQ(paddle->X, start + 30);
    frame(0);
    EXPECT_DOUBLE_EQ(paddle->X, start + 30) << "no motion, no move";
}

TEST_F(Follow, ThePaddleStopsAtTheWalls) {
    form.DXInput.MouseFollows = true;
    const int wall = form.S.GridLeft;
    ASSERT_GT(wall, 0);
    frame(-1000);
    EXPECT_DOUBLE_EQ(paddle->X, wall);
    frame(+5000);
    EXPECT_DOUBLE_EQ(paddle->X, 640 - wall - paddle->Width);
}

TEST_F(Follow, ByDefaultMotionGivesADirectionAtKeySpeed) {
    const double start = paddle->X;
    frame(37);
    const double moved = paddle->X - start;
    EXPECT_GT(moved, 0);
    EXPECT_NE(moved, 37) << "key speed, not the mouse's distance";
    frame(200);
    EXPECT_DOUBLE_EQ(paddle->X - start, 2 * moved);
}

}  // namespace
}  // namespace tam
