// The ball tests' field on the fake platform.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playfield/ball.h"
#include "playfield/roster.h"
#include "shell/form.h"
#include "tests/support/fake_platform.h"

namespace tam::test {

// A field with nothing on it yet: the game's pictures, the display started, play at BallSpeed 2.5.
class FieldTest : public ::testing::Test {
protected:
    FakePlatform fake;
    TfrmDirectx form{fake.platform};
    TSpriteEngine& engine = form.SpriteEngine;
    GameState& s = form.S;
    std::vector<std::string> waves;

    void SetUp() override {
        form.FormCreate();
        form.DXWaveList.observer = [this](const SoundOp& op) {
            if (op.op == "play") waves.push_back(op.wave);
        };
        s.GameMode = gmJuego;
        s.JuegoPending = false;
        s.MusicOn = true;
        s.BallSpeed = 2.5;
        s.LastBrickHitTime = fake.clock.now();
    }

    TBolitaSprite& ball(double x, double y, double dx, double dy) {
        auto& b = engine.create<TBolitaSprite>();
        b.X = x, b.Y = y, b.DX = dx, b.DY = dy;
        return b;
    }
    template <typename T>
    T& brick(int row, int col) {
        auto& b = engine.create<T>();
        b.X = 12 + (col - 1) * 62;
        b.Y = 50 + (row - 1) * 32;
        b.Row = static_cast<decltype(b.Row)>(row);
        b.Col = static_cast<decltype(b.Col)>(col);
        s.BrickGrid[row][col] = true;
        return b;
    }
    // Top, left and right, in the order every screen creates them.
    void walls() {
        engine.create<TBarraHorizontalSprite>();
        engine.create<TBarraVerticalIzqSprite>();
        engine.create<TBarraVerticalDerSprite>();
    }
    int plays(const std::string& wave) const {
        int n = 0;
        for (const std::string& w : waves) n += w == wave;
        return n;
    }
    void step() {
        s.BrickHitThisStep = false;
        engine.StepAll(16);
        engine.PurgeDead();
    }
};

}  // namespace tam::test
