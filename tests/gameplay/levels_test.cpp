/*
 * These tests load brick layouts through the form and check the sprites, grid and counter that
 * result. A load reads the level number from the game state, appends brick sprites to the engine,
 * and fills BrickGrid and BricksLeft in that same state. Bricks from an earlier load are only
 * marked dead, so they still occupy indexes until PurgeDead runs. Many checks address sprites by
 * index and therefore depend on creation order: walls first, then bricks down each column.
 */
#include "gameplay/levels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playfield/roster.h"
#include "shell/errors.h"
#include "tests/playfield/form_fixture.h"

namespace tam {
namespace {

class LevelTest : public ::testing::Test {
protected:
    // The walls stand before any layout is loaded, as every screen makes them.
    void SetUp() override {
        // The walls take indexes 0 to 2, so the first brick of a first load is Items(3).
        engine.create<TBarraHorizontalSprite>();
        engine.create<TBarraVerticalIzqSprite>();
        engine.create<TBarraVerticalDerSprite>();
    }
    void load(int level) {
        f.form.S.Level = level;
        f.form.CargarAventura();
    }
    // Dead sprites stay in the engine until purged, so they are skipped unless the caller asks for
    // them.
    template <typename T>
    int countOf(bool includeDead = false) const {
        int n = 0;
        for (int i = 0; i < engine.Count(); ++i)
            n += engine.Items(i).is<T>() && (includeDead || !engine.Items(i).Dead());
        return n;
    }
    GameState& S() { return f.form.S; }

    fake::FormFixture f;
    // This refers into f, so f must stay declared before it.
    TSpriteEngine& engine = f.engine;
};

TEST(LevelTableTest, EveryRowIsTenCellsOfTheFourKinds) {
    for (int level = 1; level <= 12; ++level) {
        for (int row = 1; row <= 8; ++row) {
            const std::string_view s = LevelTable[level][row];
            EXPECT_EQ(s.size(), 10u) << level << "/" << row;
            EXPECT_EQ(s.find_first_not_of("123 "), std::string_view::npos) << level << "/" << row;
        }
    }
    EXPECT_EQ(LevelTable[9][7], "3333  3333");
    EXPECT_EQ(LevelTable[12][8], "22222222  ");
    EXPECT_EQ(LevelTable[4][1], "  111111  ");
    EXPECT_THROW(LevelTable[13][1], GameError);
    EXPECT_THROW(LevelTable[1][0], GameError);
}

// The four counts of a row add up to the 80 cells of the grid, as in level 9: 36 + 0 + 16 + 28.
struct Yield {
    int level, ones, solids, twoHits, empty;
};

// What each layout yields.
constexpr Yield kYields[] = {
    {1, 80, 0, 0, 0},   {2, 52, 0, 0, 28},  {3, 48, 0, 0, 32},  {4, 58, 0, 0, 22},
    {5, 0, 0, 80, 0},   {6, 0, 0, 52, 28},  {7, 0, 0, 48, 32},  {8, 0, 0, 58, 22},
    {9, 36, 0, 16, 28}, {10, 64, 16, 0, 0}, {11, 48, 32, 0, 0}, {12, 42, 22, 0, 16},
};

TEST_F(LevelTest, EachLayoutYieldsItsBricksGridAndCount) {
    for (const Yield& y : kYields) {
        SCOPED_TRACE("level " + std::to_string(y.level));
        load(y.level);
        // All levels share one engine here, so the previous level's dead bricks must go before
        // Count and the indexes below are meaningful.
        engine.PurgeDead();
        EXPECT_EQ(countOf<TEnemySprite>(), y.ones);
        EXPECT_EQ(countOf<TSolidoSprite>(), y.solids);
        EXPECT_EQ(countOf<TNormalSprite>(), y.twoHits);
        EXPECT_EQ(engine.Count(), 3 + y.ones + y.solids + y.twoHits);
        // Solids stand in the grid but are not counted: level 12 places 64 bricks and leaves 42 to
        // break.
        EXPECT_EQ(S().BricksLeft, y.ones + y.twoHits);
        int empty = 0;
        for (int r = 1; r <= 8; ++r)
            for (int c = 1; c <= 10; ++c) empty += !S().BrickGrid[r][c];
        EXPECT_EQ(empty, y.empty);

        // Each brick stands in the cell it names, of the kind the table gives, column by column.
        int previous = 0;
        for (int i = 3; i < engine.Count(); ++i) {
            const auto& b = static_cast<const TImageSprite&>(engine.Items(i));
            int row = 0, col = 0;
            char kind = '?';
            if (auto* e = dynamic_cast<const TEnemySprite*>(&b)) row = e->Row, col = e->Col, kind = '1';
            if (auto* o = dynamic_cast<const TSolidoSprite*>(&b)) row = o->Row, col = o->Col, kind = '2';
            if (auto* t = dynamic_cast<const TNormalSprite*>(&b)) row = t->Row, col = t->Col, kind = '3';
            // An unmatched sprite leaves row and col at 0, and col - 1 would then become a huge
            // index, so the test must stop here.
            ASSERT_NE(kind, '?');
            EXPECT_EQ(LevelTable[y.level][row][static_cast<std::size_t>(col - 1)], kind);
            EXPECT_TRUE(S().BrickGrid[row][col]);
            EXPECT_EQ(b.X, 12 + (col - 1) * 62);
            EXPECT_EQ(b.Y, 50 + (row - 1) * 32);
            // The rank runs from 1 to 80: row 8 of column 1 is 8, row 1 of column 2 is 9. A strict
            // increase also rules out two bricks in one cell.
            EXPECT_GT((col - 1) * 8 + row, previous) << "column-major order";
            previous = (col - 1) * 8 + row;
        }
    }
}

TEST_F(LevelTest, LevelOneFillsTheGridFrom12_50To570_274) {
    load(1);
    ASSERT_EQ(engine.Count(), 83);
    const TSprite& first = engine.Items(3);
    const TSprite& second = engine.Items(4);
    const TSprite& last = engine.Items(82);
    EXPECT_EQ(first.BoundsRect(), (SpriteBox{12, 50, 72, 80}));
    EXPECT_EQ(second.BoundsRect(), (SpriteBox{12, 82, 72, 112}));  // down the first column
    // Index 11 is 3 walls plus the 8 bricks of column 1, so it opens column 2 at 12 + 62 = 74.
    EXPECT_EQ(engine.Items(11).BoundsRect(), (SpriteBox{74, 50, 134, 80}));
    EXPECT_EQ(last.BoundsRect(), (SpriteBox{570, 274, 630, 304}));
    EXPECT_EQ(S().BricksLeft, 80);
    for (int r = 1; r <= 8; ++r)
        for (int c = 1; c <= 10; ++c) EXPECT_TRUE(S().BrickGrid[r][c]) << r << "," << c;
}

TEST_F(LevelTest, LevelTwelveLeavesTheLastTwoColumnsEmpty) {
    load(12);
    EXPECT_EQ(engine.Count() - 3, 64);
    EXPECT_EQ(S().BricksLeft, 42);
    for (int r = 1; r <= 8; ++r) {
        EXPECT_FALSE(S().BrickGrid[r][9]) << r;
        EXPECT_FALSE(S().BrickGrid[r][10]) << r;
        EXPECT_TRUE(S().BrickGrid[r][8]) << r;
    }
}

TEST_F(LevelTest, LoadingAgainMarksEveryOldBrickAndKeepsTheRest) {
    f.form.CrearEstrellas();
    engine.create<TVidaSprite>();
    load(10);
    const int before = engine.Count();  // 3 walls, 3 layers, the icon, 80 bricks
    ASSERT_EQ(before, 87);
    load(1);
    // Level 10 has 64 ones and 16 solids, and both kinds are marked.
    EXPECT_EQ(engine.deadCount(), 80);
    EXPECT_EQ(engine.Count(), before + 80);
    // New bricks are appended, so indexes below before still name the old sprites.
    for (int i = 0; i < before; ++i) {
        const TSprite& s = engine.Items(i);
        const bool brick = s.is<TEnemySprite>() || s.is<TSolidoSprite>() || s.is<TNormalSprite>();
        EXPECT_EQ(s.Dead(), brick) << i;
    }
    for (int i = before; i < engine.Count(); ++i) EXPECT_FALSE(engine.Items(i).Dead()) << i;
    EXPECT_EQ(S().BricksLeft, 80);
    engine.PurgeDead();
    EXPECT_EQ(engine.Count(), 87);
    // Counting the dead too shows that the purge removed the solids rather than merely hiding
    // them.
    EXPECT_EQ(countOf<TSolidoSprite>(true), 0);
    EXPECT_EQ(countOf<TEnemySprite>(), 80);
    EXPECT_EQ(countOf<TScrollBackground>(), 3);
    EXPECT_EQ(countOf<TVidaSprite>(), 1);
}

TEST_F(LevelTest, TheGridStartsAtTheLeftWallsWidth) {
    // The picture is replaced before the new wall is created, because the wall's width sets
    // GridLeft. With one wall left, bricks start at index 1.
    engine.RemoveAll();
    f.setPicture("Vertical", 20, 480);
    engine.create<TBarraVerticalIzqSprite>();
    ASSERT_EQ(S().GridLeft, 20);
    load(3);
    const TSprite& topLeft = engine.Items(1);  // level 3, column 1 holds row 1 and row 8
    EXPECT_EQ(topLeft.X, 20);
    EXPECT_EQ(engine.Items(engine.Count() - 1).X, 20 + 9 * 62);
}

TEST_F(LevelTest, ThePitchIsTheBricksOwnSizePlusTwo) {
    f.setPicture("cuadro", 50, 20);
    load(1);
    EXPECT_EQ(engine.Items(3).BoundsRect(), (SpriteBox{12, 50, 62, 70}));
    EXPECT_EQ(engine.Items(4).BoundsRect(), (SpriteBox{12, 72, 62, 92}));
    // The last brick is nine pitches of 52 across and seven of 22 down, so its bottom is 50 + 154
    // + 20 = 224.
    EXPECT_EQ(engine.Items(82).BoundsRect(), (SpriteBox{12 + 9 * 52, 50 + 7 * 22, 12 + 9 * 52 + 50, 224}));
}

TEST_F(LevelTest, ALevelOutsideOneToTwelveIsARangeError) {
    for (const int level : {0, 13, -1, 256}) {
        f.form.S.Level = level;
        // EXPECT_THROW would check the type alone; catching the error lets the message be compared
        // too.
        try {
            f.form.CargarAventura();
            ADD_FAILURE() << level;
        } catch (const GameError& e) {
            EXPECT_STREQ(e.what(), "Range check error") << level;
        }
        // Only the walls remain, so the load fails before it adds a brick.
        EXPECT_EQ(engine.Count(), 3) << level;
    }
}

TEST(BrickGridTest, IndexesOutsideTheGridAreRangeErrors) {
    GameState s;
    s.BrickGrid[8][10] = true;
    EXPECT_TRUE(s.BrickGrid[8][10]);
    EXPECT_FALSE(s.BrickGrid[1][1]);
    // Each pair puts one index just past an edge and keeps the other valid, so both bounds of both
    // indexes are tested.
    for (const auto& [r, c] : {std::pair{0, 1}, {9, 1}, {1, 0}, {1, 11}}) {
        EXPECT_THROW(s.BrickGrid[r][c], GameError) << r << "," << c;
    }
    EXPECT_EQ(s.Level, 1);
    EXPECT_EQ(s.BricksLeft, 0);
}

}  // namespace
}  // namespace tam
