/*
 * Runs CrearEstrellas on a fixture form and checks the three scrolling star maps it appends to the
 * engine's sprite list. The tests find the layers by list index, so sprites created or purged
 * beforehand decide which index a layer has. Contents are checked cell by cell, against a second
 * generator with the same seed, and at the end through the draw calls of a rendered frame.
 */
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "playfield/roster.h"
#include "shell/random.h"
#include "tests/playfield/form_fixture.h"

namespace tam {
namespace {

class StarFieldTest : public ::testing::Test {
protected:
    // The index counts the sprites of the whole list, and the cast is unchecked, so a caller must
    // skip whatever was created before the stars.
    TScrollBackground& layer(int i) { return static_cast<TScrollBackground&>(engine.Items(i)); }

    fake::FormFixture f;
    // Must stay below f: members are initialised in declaration order, and this reference binds to
    // the engine inside it.
    TSpriteEngine& engine = f.engine;
};

struct LayerCase {
    double y;
    int z;
    double speed;
    // Each layer draws from the last 1/8, 1/4 or 1/2 of the patterns: 32 / 8 = 4 gives 28 to 31,
    // 32 / 2 = 16 gives 16 to 31.
    int lowest, highest;  // with the 32-pattern picture
};
constexpr LayerCase kLayers[] = {{10, -13, 0.5, 28, 31}, {30, -12, 1.0, 24, 31}, {40, -11, 2.0, 16, 31}};

TEST_F(StarFieldTest, ThreeLayersJoinTheEndOfTheList) {
    engine.create<TBarraHorizontalSprite>();
    engine.create<TBarraVerticalIzqSprite>();
    f.form.CrearEstrellas();
    ASSERT_EQ(engine.Count(), 5);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("layer " + std::to_string(i + 1));
        TScrollBackground& l = layer(2 + i);
        const LayerCase& c = kLayers[i];
        EXPECT_EQ(l.Y, c.y);
        EXPECT_EQ(l.X, 0.0);
        EXPECT_EQ(l.Z(), c.z);
        EXPECT_EQ(l.ScrollSpeed, c.speed);
        EXPECT_TRUE(l.Tile);
        EXPECT_FALSE(l.CanCollide);
        ASSERT_NE(l.Image, nullptr);
        EXPECT_EQ(l.Image->Name, "Star");
        EXPECT_EQ(l.MapWidth(), 200);
        EXPECT_EQ(l.MapHeight(), 10);
        int stars = 0;
        for (int r = 0; r < 10; ++r) {
            for (int col = 0; col < 200; ++col) {
                const int p = l.cell(col, r);
                if (p == -1) continue;
                ++stars;
                EXPECT_GE(p, c.lowest);
                EXPECT_LE(p, c.highest);
            }
        }
        // The mean is 100 with a standard deviation near 10, so both limits lie about five
        // deviations away.
        EXPECT_GT(stars, 50);  // about 5 % of 2000
        EXPECT_LT(stars, 150);
    }
    // Drawn before everything else, far layer first.
    const auto& order = engine.drawOrder();
    EXPECT_EQ(order[0], &layer(2));
    EXPECT_EQ(order[1], &layer(3));
    EXPECT_EQ(order[2], &layer(4));
}

TEST_F(StarFieldTest, CellsFollowTheRandomDrawsPatternFirstThenTheChance) {
    f.form.Random.seed(20240601);
    RandomGenerator expected;
    expected.seed(20240601);
    f.form.CrearEstrellas();
    const int shares[] = {8, 4, 2};
    for (int i = 0; i < 3; ++i) {
        for (int r = 0; r < 10; ++r) {
            for (int c = 0; c < 200; ++c) {
                // The pattern is drawn even for a cell that stays empty. Skipping that draw would
                // shift every later number, as would swapping the row and column loops.
                const int p = 31 - expected.next(32 / shares[i]);
                const int cell = expected.next(100) < 95 ? -1 : p;
                ASSERT_EQ(layer(i).cell(c, r), cell) << "layer " << i + 1 << " cell " << c << "," << r;
            }
        }
    }
    // Equal end states show that no extra number was drawn after the last cell.
    EXPECT_EQ(f.form.Random.state(), expected.state());
}

TEST_F(StarFieldTest, PatternRangesFollowThePicturesPatternCount) {
    f.setPicture("Star", 64, 64);  // 16 patterns
    f.form.CrearEstrellas();
    const std::pair<int, int> ranges[] = {{14, 15}, {12, 15}, {8, 15}};
    for (int i = 0; i < 3; ++i) {
        std::map<int, int> seen;
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 200; ++c)
                if (layer(i).cell(c, r) >= 0) ++seen[layer(i).cell(c, r)];
        // Must stop here when empty, since begin() and rbegin() are dereferenced next.
        ASSERT_FALSE(seen.empty());
        EXPECT_GE(seen.begin()->first, ranges[i].first) << i + 1;
        EXPECT_LE(seen.rbegin()->first, ranges[i].second) << i + 1;
    }
}

TEST_F(StarFieldTest, TwoStartsGiveDifferentFields) {
    f.form.CrearEstrellas();
    f.form.CrearEstrellas();
    int differing = 0;
    // The second call adds three more layers behind the first three, so 2 and 5 are the same layer
    // of each start.
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 200; ++c) differing += layer(2).cell(c, r) != layer(5).cell(c, r);
    EXPECT_GT(differing, 50);
}

// The draws of one layer alone, keyed by position.
std::map<std::pair<int, int>, int> drawsByPosition(const std::vector<fake::DrawCall>& calls) {
    std::map<std::pair<int, int>, int> at;
    // Turns the source corner back into a pattern number, 8 to a row of 16-pixel squares: (64, 48)
    // gives 3 * 8 + 4 = 28.
    for (const fake::DrawCall& d : calls) at[{d.dx, d.dy}] = (d.sy / 16) * 8 + d.sx / 16;
    return at;
}

TEST_F(StarFieldTest, ALayerRepeatsEvery160PixelsAndStillCoversTheSurfaceFarBelow) {
    f.startDisplay();
    f.form.CrearEstrellas();
    layer(1).MarkDead(), layer(2).MarkDead();
    engine.PurgeDead();
    for (const double y : {10.0, 10.0 + 160 * 1000 + 0.7, 3.0e8}) {
        layer(0).Y = y;
        f.draws().clear();
        engine.RenderAll();
        const auto at = drawsByPosition(f.draws());
        ASSERT_FALSE(at.empty()) << y;
        int bands[3] = {0, 0, 0};  // stars in each 160-pixel band down the surface
        for (const auto& [pos, pattern] : at) {
            EXPECT_GE(pattern, 28);
            EXPECT_TRUE(pos.first >= 0 && pos.first < 640) << pos.first;  // X 0: map columns 0 to 39
            // Division rounds toward zero, so without the test a star cut by the top edge, at -5,
            // would count in band 0.
            if (pos.second >= 0) ++bands[pos.second / 160];
            if (pos.second + 160 < 480) {
                const auto below = at.find({pos.first, pos.second + 160});
                ASSERT_NE(below, at.end()) << y << ": " << pos.first << "," << pos.second;
                EXPECT_EQ(below->second, pattern);
            }
        }
        // A band shows 40 columns by 10 rows, 400 cells, so about 20 stars are expected.
        for (const int band : bands) EXPECT_GT(band, 5) << y;
    }
}

}  // namespace
}  // namespace tam
