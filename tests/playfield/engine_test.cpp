/*
 * Checks the sprite engine through its public calls: how it creates and frees sprites, moves them,
 * runs collision passes, orders and draws them, steps animations and tiles backgrounds. Sprites
 * that log their own hook calls show order and timing, while drawing is judged by the calls a fake
 * display records. A frame here runs as StepAll, then PurgeDead, then RenderAll, and several tests
 * pin what may happen between those steps. Marking a sprite dead and freeing it are separate, so a
 * reference stays usable after MarkDead but not after the purge or RemoveAll.
 */
#include "playfield/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "playfield/roster.h"
#include "shell/errors.h"
#include "tests/playfield/form_fixture.h"

namespace tam {
namespace {

using Log = std::vector<std::string>;

// A sprite whose hooks write to a log and run what the test gives them.
class ProbeSprite : public TSprite {
public:
    // The engine and key come from engine.create; the remaining arguments are the ones passed to
    // it. The default box is 10 x 10 at the origin, so probes made without a position all overlap
    // one another.
    ProbeSprite(TSpriteEngine& engine, SpriteKey key, std::string n, Log* l, double x = 0, double y = 0,
                int w = 10, int h = 10)
        : TSprite(engine, key), name(std::move(n)), log(l) {
        // Position and size are set after the base constructor has run, so these values replace
        // whatever it gave them.
        X = x, Y = y, Width = w, Height = h;
    }
    // The log entry comes from the destructor, so it marks the moment of freeing and not the
    // moment of marking dead.
    ~ProbeSprite() override { log->push_back("free " + name); }

    void MoveStep(int MoveCount) override {
        log->push_back("move " + name);
        if (onMove) onMove(*this, MoveCount);
    }
    // Logs the value of done as it arrives, before the callback can change it. The log therefore
    // shows what the engine passed in, not what the handler left behind.
    void CollideWith(TSprite& other, bool& done) override {
        // The checked cast lets a probe meet sprites of other classes, which are logged as "?".
        const auto* p = dynamic_cast<ProbeSprite*>(&other);
        log->push_back(std::string("meet ") + (p ? p->name : "?") + (done ? " done" : ""));
        if (onCollide) onCollide(*this, other, done);
    }

    std::string name;
    Log* log;
    std::function<void(ProbeSprite&, int)> onMove;
    std::function<void(ProbeSprite&, TSprite&, bool&)> onCollide;
};

// Holds one log shared by the probes of a test, and an engine that belongs to a form on the fake
// platform.
class EngineTest : public ::testing::Test {
protected:
    // The engine owns the sprite. The returned reference is good until PurgeDead or RemoveAll
    // frees it.
    ProbeSprite& probe(const std::string& name, double x = 0, double y = 0, int w = 10, int h = 10) {
        return engine.create<ProbeSprite>(name, &log, x, y, w, h);
    }
    // The cast is unchecked, so use this only while the list holds nothing but ProbeSprite
    // objects.
    std::vector<std::string> names(const std::vector<TSprite*>& sprites) const {
        std::vector<std::string> out;
        for (const TSprite* s : sprites) out.push_back(static_cast<const ProbeSprite*>(s)->name);
        return out;
    }
    // Hands over the log and leaves it empty, so each expectation covers just the events since the
    // previous take().
    Log take() { return std::exchange(log, {}); }

    // Members are destroyed in reverse order of declaration, so this has to stay above f.
    Log log;  // outlives the sprites, whose destructors write to it
    fake::FormFixture f;
    // Bound to a member of f, so it must be declared after f.
    TSpriteEngine& engine = f.engine;
};

// ---- boxes

struct BoxCase {
    double x, y;
    int w, h;
    SpriteBox box;
};

// The position is truncated first and the size added afterwards: X -1.5 becomes -1, and with width
// 4 Right is 3. Rounding down would put the box of X -0.5 at -1 instead of 0.
TEST(SpriteBoxTest, TruncatesTowardZeroWithExclusiveRightAndBottom) {
    const BoxCase cases[] = {
        {12.9, 0.0, 10, 10, {12, 0, 22, 10}},
        {-0.5, -0.99, 10, 10, {0, 0, 10, 10}},  // toward zero, not down
        {-1.5, 3.999, 4, 6, {-1, 3, 3, 9}},
        {628.0, 0.0, 12, 480, {628, 0, 640, 480}},
    };
    fake::FormFixture f;
    for (const BoxCase& c : cases) {
        TImageSprite& s = f.engine.create<TImageSprite>();
        s.X = c.x, s.Y = c.y, s.Width = c.w, s.Height = c.h;
        EXPECT_EQ(s.BoundsRect(), c.box) << c.x << ", " << c.y;
    }
}

// Right and Bottom are exclusive, so the wall covers x 12 to 627 and y 0 to 11. A box ending at 12
// shares no pixel with it, while one ending at 13 shares column 12.
TEST(SpriteBoxTest, TouchingEdgesDoNotOverlap) {
    const SpriteBox wall{12, 0, 628, 12};
    struct Case {
        SpriteBox other;
        bool overlaps;
    };
    const Case cases[] = {
        {{2, 0, 12, 10}, false},      // Right = wall Left
        {{3, 0, 13, 10}, true},       // one pixel more
        {{628, 0, 640, 480}, false},  // Left = wall Right
        {{627, 0, 637, 10}, true},
        {{100, 12, 110, 22}, false},  // Top = wall Bottom
        {{100, 11, 110, 21}, true},
        {{0, 0, 640, 480}, true},  // containing
        {{20, 2, 30, 8}, true},    // contained
    };
    for (const Case& c : cases) {
        // Tested both ways round, since the answer must not depend on which box is asked.
        EXPECT_EQ(wall.overlaps(c.other), c.overlaps) << c.other.Left << "," << c.other.Top;
        EXPECT_EQ(c.other.overlaps(wall), c.overlaps) << c.other.Left << "," << c.other.Top;
    }
}

// ---- collections

TEST_F(EngineTest, ItemsFollowCreationOrderAndCheckTheirIndex) {
    // Three sprites give the valid indexes 0 to 2. The checks below take the first index beyond
    // each end.
    probe("a"), probe("b"), probe("c");
    ASSERT_EQ(engine.Count(), 3);
    EXPECT_EQ(static_cast<ProbeSprite&>(engine.Items(0)).name, "a");
    EXPECT_EQ(static_cast<ProbeSprite&>(engine.Items(2)).name, "c");
    EXPECT_THROW(engine.Items(3), GameError);
    EXPECT_THROW(engine.Items(-1), GameError);
}

TEST_F(EngineTest, ASpriteWhoseConstructorFailsLeavesNothingBehind) {
    probe("a");
    // The life icon looks its picture up by name while it is constructed. Renaming the item makes
    // that lookup throw with the sprite half built.
    f.form.IMageList.Find("vida").Name = "renamed";
    // Caught by hand because the message matters as well as the type; FAIL reports the case where
    // nothing is thrown.
    try {
        engine.create<TVidaSprite>();
        FAIL() << "no error";
    } catch (const GameError& e) {
        EXPECT_STREQ(e.what(), "Image 'vida' not found");
    }
    // Both the creation list and the draw list must be back to the one earlier sprite, as an entry
    // left in either would point at a destroyed object.
    EXPECT_EQ(engine.Count(), 1);
    EXPECT_EQ(engine.drawOrder().size(), 1u);
    engine.StepAll(16);  // the list holds no freed sprite
    EXPECT_EQ(take(), (Log{"move a"}));
}

// ---- move pass

TEST_F(EngineTest, StepAllMovesThoseAtItsStartInCreationOrder) {
    // Keeps references to a and c because a's hook marks c, which stands later in the same pass.
    ProbeSprite& a = probe("a");
    probe("b");
    ProbeSprite& c = probe("c");
    a.onMove = [&](ProbeSprite&, int moveCount) {
        EXPECT_EQ(moveCount, 16);
        // The count is 3 only in the first pass. In the second it is 4, so exactly one "d" is
        // made.
        if (engine.Count() == 3) probe("d");  // created during the pass
        c.MarkDead();
    };
    engine.StepAll(16);
    EXPECT_EQ(take(), (Log{"move a", "move b", "move c"}));  // c marked earlier in the pass still moves
    // The dead c moves once more because nothing has been purged yet; marking alone does not take
    // a sprite out of the move pass.
    engine.StepAll(16);
    EXPECT_EQ(take(), (Log{"move a", "move b", "move c", "move d"}));
    engine.PurgeDead();
    EXPECT_EQ(take(), (Log{"free c"}));
    // Four sprites less the freed c leave a, b and d.
    EXPECT_EQ(engine.Count(), 3);
}

// Freeing while StepAll walks the sprites could destroy the one whose hook is running, so both
// freeing calls throw. The refusal leaves the pass intact: b still moves, and the same purge
// succeeds afterwards.
TEST_F(EngineTest, FreeingDuringAPassIsRefused) {
    ProbeSprite& a = probe("a");
    probe("b");
    a.onMove = [&](ProbeSprite& self, int) {
        // Marked first, so that the refused purge has a sprite it would otherwise free.
        self.MarkDead();
        EXPECT_THROW(engine.PurgeDead(), GameError);
        EXPECT_THROW(engine.RemoveAll(), GameError);
    };
    engine.StepAll(16);
    EXPECT_EQ(take(), (Log{"move a", "move b"}));
    engine.PurgeDead();
    EXPECT_EQ(take(), (Log{"free a"}));
}

// ---- collision pass

TEST_F(EngineTest, CollisionPassUsesTheBoxAndCountOfItsStart) {
    // The box of t is 0,0 to 10,10. "touching" starts at x 10 and shares only an edge, "off"
    // overlaps but has CanCollide false, and "last" overlaps by the single pixel at 9,9. A sprite
    // marked dead is still met while it waits for the purge.
    ProbeSprite& t = probe("t", 0, 0);
    probe("touching", 10, 0);
    probe("first", 5, 5);
    ProbeSprite& off = probe("off", 2, 2);
    off.CanCollide = false;
    probe("dead", 8, 8).MarkDead();
    probe("far", 300, 300);
    probe("last", 9, 9);
    t.onCollide = [&](ProbeSprite& self, TSprite&, bool&) {
        // If the box were read again after this move, the pass would meet "far" and miss "dead"
        // and "last".
        self.X = 300, self.Y = 300;  // moving away does not change the pass's box
        // Seven sprites exist when the pass begins, so this creates one extra sprite on the first
        // meeting and none later.
        if (engine.Count() == 7) probe("new", 0, 0);
    };
    // The result is the number of sprites met, not the number that overlapped: "off" is left out.
    EXPECT_EQ(t.CheckCollisions(), 3);
    EXPECT_EQ(take(), (Log{"meet first", "meet dead", "meet last"}));
    // The new sprite is met by the next pass; t now stands over "far".
    t.X = 0, t.Y = 0;
    // Without the handler t stays where it was put, so the second pass differs from the first only
    // by the new sprite.
    t.onCollide = nullptr;
    EXPECT_EQ(t.CheckCollisions(), 4);
    EXPECT_EQ(take(), (Log{"meet first", "meet dead", "meet last", "meet new"}));
}

TEST_F(EngineTest, CollisionPassOfADeadOrNonCollidingSpriteDoesNothing) {
    // The two conditions are tried one at a time: first alive with CanCollide false, then dead
    // with CanCollide restored. "other" overlaps t throughout, so a pass that ran would leave a
    // log entry.
    ProbeSprite& t = probe("t");
    probe("other");
    t.CanCollide = false;
    EXPECT_EQ(t.CheckCollisions(), 0);
    t.CanCollide = true;
    t.MarkDead();
    EXPECT_EQ(t.CheckCollisions(), 0);
    EXPECT_EQ(take(), Log{});
}

// The engine works out done afresh for every meeting from the state of the running sprite. The
// handler clears the flag when meeting b, yet c still receives it as true. The flag informs the
// handler and does not end the pass.
TEST_F(EngineTest, DoneTurnsTrueOnceTheRunnerDiesAndEveryOtherSpriteIsStillMet) {
    ProbeSprite& t = probe("t");
    probe("a"), probe("b"), probe("c");
    t.onCollide = [&](ProbeSprite& self, TSprite& other, bool& done) {
        done = false;  // as the game's handlers do
        if (static_cast<ProbeSprite&>(other).name == "a") self.MarkDead();
    };
    EXPECT_EQ(t.CheckCollisions(), 3);
    EXPECT_EQ(take(), (Log{"meet a", "meet b done", "meet c done"}));
}

TEST_F(EngineTest, LosingCanCollideAlsoSetsDone) {
    ProbeSprite& t = probe("t");
    probe("a"), probe("b");
    // The sprite stays alive and the handler never touches done, so the true value seen at b can
    // come only from the lost CanCollide.
    t.onCollide = [](ProbeSprite& self, TSprite&, bool&) { self.CanCollide = false; };
    EXPECT_EQ(t.CheckCollisions(), 2);
    EXPECT_EQ(take(), (Log{"meet a", "meet b done"}));
}

// ---- dead list and freeing

TEST_F(EngineTest, MarkingTwiceFreesOnceBeforeTheFrameIsDrawn) {
    f.startDisplay();
    TVidaSprite& icon = engine.create<TVidaSprite>();
    ProbeSprite& p = probe("p");
    p.onMove = [&](ProbeSprite&, int) {
        icon.MarkDead();
        icon.MarkDead();
    };
    engine.StepAll(16);
    // Has to be read before PurgeDead, which destroys the icon behind this reference.
    EXPECT_TRUE(icon.Dead());
    EXPECT_EQ(engine.deadCount(), 1);
    engine.PurgeDead();
    EXPECT_EQ(engine.Count(), 1);
    EXPECT_EQ(engine.deadCount(), 0);
    engine.RenderAll();
    // The icon was the only sprite here with a picture, so an empty record shows it was gone
    // before drawing began.
    EXPECT_TRUE(f.draws().empty());
}

TEST_F(EngineTest, PurgeFreesTheLatestMarkedFirst) {
    ProbeSprite& a = probe("a");
    ProbeSprite& b = probe("b");
    probe("keep");
    ProbeSprite& c = probe("c");
    // Marked in an order that differs from creation, so the expected c, a, b can only be the
    // marking order reversed. Reversed creation order would give c, b, a.
    b.MarkDead(), a.MarkDead(), c.MarkDead();
    engine.PurgeDead();
    EXPECT_EQ(take(), (Log{"free c", "free a", "free b"}));
    EXPECT_EQ(names(engine.drawOrder()), (std::vector<std::string>{"keep"}));
    // A second purge finds an empty list, which shows that the first one cleared its entries.
    engine.PurgeDead();
    EXPECT_EQ(take(), Log{});
}

// Unlike PurgeDead, this goes by creation order: b is freed in its place between c and a although
// it is already marked. The dead list must be emptied too, or the next purge would reach a freed
// sprite.
TEST_F(EngineTest, RemoveAllFreesTheLastCreatedFirstMarkedOrNot) {
    probe("a"), probe("b").MarkDead(), probe("c");
    engine.RemoveAll();
    EXPECT_EQ(take(), (Log{"free c", "free b", "free a"}));
    EXPECT_EQ(engine.Count(), 0);
    EXPECT_EQ(engine.deadCount(), 0);
    EXPECT_TRUE(engine.drawOrder().empty());
    engine.PurgeDead();  // the dead list held no freed sprite
    EXPECT_EQ(take(), Log{});
}

// ---- draw order

TEST_F(EngineTest, TheLatestAssignedOfEqualZComesFirst) {
    ProbeSprite& a = probe("a");
    ProbeSprite& b = probe("b");
    EXPECT_EQ(names(engine.drawOrder()), (std::vector<std::string>{"b", "a"}));  // both entered at Z 0
    a.SetZ(2);
    b.SetZ(2);
    EXPECT_EQ(names(engine.drawOrder()), (std::vector<std::string>{"b", "a"}));
    // Treating this as a new assignment would move a in front of b.
    a.SetZ(2);  // its own value: no re-sort
    EXPECT_EQ(names(engine.drawOrder()), (std::vector<std::string>{"b", "a"}));
    ProbeSprite& c = probe("c");
    c.SetZ(-11);
    ProbeSprite& d = probe("d");
    d.SetZ(-13);
    ProbeSprite& e = probe("e");
    // By Z this reads -13, -11, 0, 2, 2: e kept its starting Z of 0, and b still leads a.
    EXPECT_EQ(names(engine.drawOrder()), (std::vector<std::string>{"d", "c", "e", "b", "a"}));
    e.SetZ(5);
    a.SetZ(3);
    // Moving e to 5 and then a to 3 leaves Z values -13, -11, 2, 3, 5, so no ties remain.
    EXPECT_EQ(names(engine.drawOrder()), (std::vector<std::string>{"d", "c", "b", "a", "e"}));
    EXPECT_EQ(a.Z(), 3);
}

// Follows from the tie rule of the draw list: the later sprite is placed in front, gets drawn
// earlier and is then covered by the first.
TEST_F(EngineTest, OfTwoSpritesWithEqualZTheFirstCreatedIsDrawnOnTop) {
    f.startDisplay();
    TVidaSprite& first = engine.create<TVidaSprite>();
    TVidaSprite& second = engine.create<TVidaSprite>();
    // Different X values tell the two icons apart in the record, since they share one picture.
    first.X = 100, second.X = 200;
    engine.RenderAll();
    ASSERT_EQ(f.draws().size(), 2u);
    EXPECT_EQ(f.draws()[0].dx, 200);
    EXPECT_EQ(f.draws()[1].dx, 100);  // drawn last: on top
}

// ---- drawing

TEST_F(EngineTest, NothingIsDrawnUntilTheDisplayIsUp) {
    engine.create<TVidaSprite>();
    engine.RenderAll();
    EXPECT_TRUE(f.draws().empty());
    f.startDisplay();
    engine.RenderAll();
    EXPECT_EQ(f.draws().size(), 1u);
    f.form.DXDraw.StopDisplay();
    engine.RenderAll();
    EXPECT_EQ(f.draws().size(), 1u);
}

TEST_F(EngineTest, OnlySpritesWhoseBoxMeetsTheSurfaceAreDrawn) {
    struct Case {
        double x, y;
        bool drawn;
    };
    // The icon is 16 x 16. At x -16 its exclusive right edge is 0 and no pixel shows; at -15 one
    // column does. Fractions are cut first, so -16.9 counts as -16 and -15.9 as -15.
    const Case cases[] = {
        {-16, 0, false}, {-15, 0, true}, {-16.9, 0, false}, {-15.9, 0, true}, {639, 479, true},
        {640, 0, false}, {0, 480, false}, {0, -16, false},  {300, -15, true},
    };
    f.startDisplay();
    for (const Case& c : cases) {
        TVidaSprite& s = engine.create<TVidaSprite>();
        s.X = c.x, s.Y = c.y;
        f.draws().clear();
        engine.RenderAll();
        EXPECT_EQ(f.draws().size(), c.drawn ? 1u : 0u) << c.x << ", " << c.y;
        // Removes the icon so that the next case counts its own draw alone.
        engine.RemoveAll();
    }
}

// The draw position is the truncated box corner plus half the size difference. For the first case
// that is 10 + (60 - 40) / 2 = 20 across and 5 + (30 - 20) / 2 = 10 down. A pattern larger than
// its box gives a negative offset: (10 - 15) / 2 is -2, hence 98.
TEST_F(EngineTest, PatternsAreCentredOnTheBox) {
    struct Case {
        int boxW, boxH, patternW, patternH;
        double x, y;
        int dx, dy;
    };
    const Case cases[] = {
        {60, 30, 40, 20, 10.7, 5.2, 20, 10},
        {60, 30, 60, 30, -0.5, 2.0, 0, 2},
        {10, 10, 15, 15, 100, 100, 98, 98},  // negative offsets truncate toward zero
        {616, 12, 640, 12, 12, 0, 0, 0},     // the top wall's picture spans the field
        {96, 64, 116, 26, 272, 415, 262, 434},
    };
    f.startDisplay();
    for (const Case& c : cases) {
        // Resizes the shared "vida" item for this case. With the display already up, this also
        // makes a new surface for it.
        f.setPicture("vida", c.patternW, c.patternH);
        TImageSprite& s = engine.create<TImageSprite>();
        s.Image = &f.form.IMageList.Find("vida");
        s.Width = c.boxW, s.Height = c.boxH, s.X = c.x, s.Y = c.y;
        f.draws().clear();
        engine.RenderAll();
        ASSERT_EQ(f.draws().size(), 1u);
        EXPECT_EQ(f.draws()[0], (fake::DrawCall{"vida", 0, 0, c.patternW, c.patternH, c.dx, c.dy}))
            << c.boxW << "x" << c.boxH << " at " << c.x;
        engine.RemoveAll();
    }
}

// The pattern index is FrameStart plus the whole part of FramePos, and sx is that index times 96.
// Start 1 with position 1.7 gives index 2 and sx 192. Indexes outside 0 to 3 draw nothing instead
// of reading beyond the picture.
TEST_F(EngineTest, DrawsPatternFrameStartPlusTruncatedFramePos) {
    f.startDisplay();
    TImageSprite& s = engine.create<TImageSprite>();
    s.Image = &f.form.IMageList.Find("Explosion2");  // 4 patterns of 96 x 64 in a row
    s.Width = 96, s.Height = 64;
    struct Case {
        int frameStart;
        double framePos;
        int sx;  // -1: nothing drawn
    };
    const Case cases[] = {{0, 0, 0}, {1, 1.7, 192}, {0, 3.99, 288}, {4, 0, -1}, {0, 4.0, -1}, {-1, 0.5, -1}};
    for (const Case& c : cases) {
        s.FrameStart = c.frameStart, s.FramePos = c.framePos;
        f.draws().clear();
        engine.RenderAll();
        if (c.sx < 0) {
            EXPECT_TRUE(f.draws().empty()) << c.frameStart << " + " << c.framePos;
        } else {
            ASSERT_EQ(f.draws().size(), 1u);
            EXPECT_EQ(f.draws()[0].sx, c.sx) << c.frameStart << " + " << c.framePos;
        }
    }
}

// ---- animation

TEST_F(EngineTest, AnimationStepLoopsOrClamps) {
    struct Case {
        const char* what;
        bool looped;
        int count;
        double speed, pos;
        double expectPos, expectSpeed;
    };
    const Case cases[] = {
        {"looped wrap", true, 4, 0.015, 3.84, 0.08, 0.015},
        {"looped backwards", true, 4, -0.02, 0.1, 3.78, -0.02},
        {"looped past several turns", true, 3, 1.0, 0.5, 1.5, 1.0},
        {"looped without patterns", true, 0, 0.015, 1.5, 0.0, 0.015},
        {"clamped at the last pattern", false, 3, 0.015, 2.88, 2.0, 0.0},
        {"clamped below the first", false, 3, -0.015, 0.1, 0.0, 0.0},
        {"defaults", false, 0, 0.0, 0.0, 0.0, 0.0},
        {"in range", false, 3, 0.015, 1.0, 1.24, 0.015},
    };
    for (const Case& c : cases) {
        TImageSprite& s = engine.create<TImageSprite>();
        s.FrameLooped = c.looped, s.FrameCount = c.count, s.FrameSpeed = c.speed, s.FramePos = c.pos;
        engine.StepAll(16);
        // The position is the result of floating-point sums and needs a tolerance; the speed is
        // either untouched or set to zero and can be compared exactly.
        EXPECT_NEAR(s.FramePos, c.expectPos, 1e-9) << c.what;
        EXPECT_EQ(s.FrameSpeed, c.expectSpeed) << c.what;
        engine.RemoveAll();
    }
}

// Each step adds 0.24. Step 12 reaches 2.88, which already shows pattern 2 but is below the count
// of 3; step 13 reaches 3.12 and is set back to exactly 2.0. That exact value tells a finished
// animation from one still showing its last pattern.
TEST_F(EngineTest, AThreePatternAnimationStopsExactlyOnItsLastPatternInThe13thStep) {
    TImageSprite& s = engine.create<TImageSprite>();
    s.FrameCount = 3, s.FrameSpeed = 0.015;
    std::vector<int> shown;
    for (int step = 1; step <= 13; ++step) {
        engine.StepAll(16);
        shown.push_back(s.patternIndex());
        if (step < 13) {
            EXPECT_NE(s.FramePos, 2.0) << step;
            EXPECT_GT(s.FrameSpeed, 0.0) << step;
        }
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2}));
    EXPECT_EQ(s.FramePos, 2.0);
    EXPECT_EQ(s.FrameSpeed, 0.0);
}

// ---- backgrounds

TEST_F(EngineTest, SetMapSizeAndSetCell) {
    TBackgroundSprite& bg = engine.create<TBackgroundSprite>();
    // A new background neither collides nor repeats, so tiling has to be switched on by whoever
    // creates it.
    EXPECT_FALSE(bg.CanCollide);
    EXPECT_FALSE(bg.Tile);
    bg.SetMapSize(3, 2);
    EXPECT_EQ(bg.MapWidth(), 3);
    EXPECT_EQ(bg.MapHeight(), 2);
    EXPECT_EQ(bg.cell(2, 1), 0);
    bg.SetCell(2, 1, 7);
    // Cells outside the map are ignored. In storage laid out row by row, column 3 of row 0 would
    // be the first cell of row 1, so the whole map is searched for stray nines below.
    for (const auto& [col, row] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}}) bg.SetCell(col, row, 9);
    bg.SetMapSize(3, 2);  // same size: cells kept
    EXPECT_EQ(bg.cell(2, 1), 7);
    int nines = 0;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) nines += bg.cell(c, r) == 9;
    EXPECT_EQ(nines, 0);
    // A real change of size starts again with zeroed cells, even for coordinates that exist in
    // both sizes.
    bg.SetMapSize(4, 2);
    EXPECT_EQ(bg.cell(2, 1), 0);
    for (const auto& [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 5}, {5, -3}}) {
        // Restores a usable map before each bad size, so the zeros come from the call under test
        // and not from the previous round.
        bg.SetMapSize(4, 2);
        bg.SetMapSize(w, h);
        // One dimension of zero or less empties both, so width and height never disagree about
        // whether a map exists.
        EXPECT_EQ(bg.MapWidth(), 0) << w << "x" << h;
        EXPECT_EQ(bg.MapHeight(), 0) << w << "x" << h;
    }
}

class TiledBackgroundTest : public EngineTest {
protected:
    // A 3 x 2 map of "Star" patterns 0..5, row by row.
    TBackgroundSprite& layer(double x, double y) {
        f.startDisplay();
        TBackgroundSprite& bg = engine.create<TBackgroundSprite>();
        bg.Image = &f.form.IMageList.Find("Star");
        bg.SetMapSize(3, 2);
        // Gives the six cells different patterns, so a recorded draw reveals which cell it came
        // from: cell (1, 1) holds 1 * 3 + 1 = 4.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) bg.SetCell(c, r, r * 3 + c);
        bg.Tile = true;
        bg.X = x, bg.Y = y;
        return bg;
    }
    // Turns the source corner back into a pattern number: the 128-pixel "Star" picture holds 8
    // patterns of 16 pixels in a row.
    static int patternAt(const fake::DrawCall& d) { return (d.sy / 16) * 8 + d.sx / 16; }
};

// Recomputes the expected cell of every recorded tile from its screen position, so a slip in the
// wrapping shows wherever it occurs.
TEST_F(TiledBackgroundTest, WrapsRowsAndColumnsIncludingNegativeOnes) {
    layer(20.5, 1000.9);  // origin (20, 1000): tiles start at x -12 and y -8
    engine.RenderAll();
    std::set<std::pair<int, int>> at;
    for (const fake::DrawCall& d : f.draws()) {
        // The insertion fails if a position is already present, which catches a tile drawn twice.
        EXPECT_TRUE(at.emplace(d.dx, d.dy).second) << "twice at " << d.dx << "," << d.dy;
        EXPECT_EQ((d.dx - 20) % 16, 0);
        EXPECT_EQ((d.dy - 1000) % 16, 0);
        EXPECT_TRUE(d.dx > -16 && d.dx < 640 && d.dy > -16 && d.dy < 480) << d.dx << "," << d.dy;
        const int i = (d.dx - 20) / 16;
        // The remainder of a negative number is negative or zero in C++, so 3 is added before
        // taking it again: -2 % 3 is -2, which becomes column 1.
        const int col = ((i % 3) + 3) % 3;
        const int j = (d.dy - 1000) / 16;
        const int row = ((j % 2) + 2) % 2;
        EXPECT_EQ(patternAt(d), row * 3 + col) << d.dx << "," << d.dy;
    }
    // Across, tiles start at -12, 4 and so on to 628, which makes 41; down, they run from -8 to
    // 472, which makes 31.
    EXPECT_EQ(at.size(), 41u * 31u);  // every tile that reaches the 640 x 480 surface
    EXPECT_TRUE(at.count({-12, -8}));
    EXPECT_TRUE(at.count({628, 472}));
    // Tile (-2, -63) is cell (1, 1): remainders taken into 0..n-1.
    const auto first = std::find_if(f.draws().begin(), f.draws().end(),
                                    [](const fake::DrawCall& d) { return d.dx == -12 && d.dy == -8; });
    ASSERT_NE(first, f.draws().end());
    EXPECT_EQ(patternAt(*first), 4);
}

TEST_F(TiledBackgroundTest, EmptyCellsMissingPictureAndEmptyMapDrawNothing) {
    TBackgroundSprite& bg = layer(0, 0);
    // Column 1 is made empty with -1, while pattern 0 elsewhere must still be drawn.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) bg.SetCell(c, r, c == 1 ? -1 : 0);
    engine.RenderAll();
    EXPECT_EQ(f.draws().size(), 27u * 30u);  // of 40 columns, 13 show map column 1
    for (const fake::DrawCall& d : f.draws()) EXPECT_NE((d.dx / 16) % 3, 1);
    f.draws().clear();
    bg.Image = nullptr;
    engine.RenderAll();
    EXPECT_TRUE(f.draws().empty());
    // The picture is put back first, so only the empty map can be the reason for drawing nothing.
    bg.Image = &f.form.IMageList.Find("Star");
    bg.SetMapSize(0, 0);
    engine.RenderAll();
    EXPECT_TRUE(f.draws().empty());
}

TEST_F(TiledBackgroundTest, ATiledLayerCoversTheSurfaceWhereverItStands) {
    // Covers positions far above and far below the surface as well as ones at its edges, since a
    // drifting layer may get anywhere.
    for (const double y : {-1.0e7 - 0.5, -3.0, 479.0, 480.0, 123456789.25}) {
        layer(0, y);
        f.draws().clear();
        engine.RenderAll();
        // Starting from opposite extremes makes a layer that drew nothing fail both checks below.
        int top = 1 << 30, bottom = -(1 << 30);
        for (const fake::DrawCall& d : f.draws()) {
            top = std::min(top, d.dy);
            bottom = std::max(bottom, d.dy + 16);
        }
        EXPECT_LE(top, 0) << y;
        EXPECT_GE(bottom, 480) << y;
        // At x 0 a full row is exactly 640 / 16 = 40 tiles, so any remainder means an incomplete
        // row.
        EXPECT_EQ(f.draws().size() % 40, 0u) << y;
        engine.RemoveAll();
    }
}

TEST_F(TiledBackgroundTest, AnUntiledMapDrawsItsOwnCellsOnly) {
    TBackgroundSprite& bg = layer(-8, 100);
    bg.Tile = false;
    engine.RenderAll();
    // At x -8 the first column is still half visible, so all six cells of the 3 x 2 map are drawn.
    ASSERT_EQ(f.draws().size(), 6u);
    EXPECT_EQ(f.draws().front().dx, -8);
    EXPECT_EQ(f.draws().front().dy, 100);
    f.draws().clear();
    // Three columns of 16 pixels are 48 wide, so the map now ends at x 0, where the surface
    // begins.
    bg.X = -48;  // wholly left of the surface
    engine.RenderAll();
    EXPECT_TRUE(f.draws().empty());
}

}  // namespace
}  // namespace tam
