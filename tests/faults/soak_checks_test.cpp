// The soak's checks catch what they are there for: each case breaks one thing in a running soak and
// expects the run to stop at that tick, naming it.
#include <gtest/gtest.h>

#include <functional>

#include "assets/resources.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_platform.h"
#include "playfield/ball.h"
#include "playfield/roster.h"
#include "shell/form.h"
#include "tests/faults/child.h"

namespace tam::faults {
namespace {

// Walks the sprites in engine order and returns the first ball not marked dead, or null when there
// is none, as can happen between lives, so callers must test the result.
TBolitaSprite* ballOf(TfrmDirectx& form) {
    for (int i = 0; i < form.SpriteEngine.Count(); ++i)
        if (auto* b = dynamic_cast<TBolitaSprite*>(&form.SpriteEngine.Items(i)); b && !b->Dead()) return b;
    return nullptr;
}

// The breakages that need a game under way hold back until this is true, so they don't strike on
// the title, in a pause, while the mode change is still pending or after the last life.
bool playing(const TfrmDirectx& form) {
    return form.S.GameMode == gmJuego && !form.S.JuegoPending && !form.S.Paused && form.S.Lives > 0;
}

struct Breakage {
    const char* name;
    // Called after each tick, before the soak looks; true when it has broken something.
    std::function<bool(TfrmDirectx&, const ScratchFolder&)> breakIt;
    // Only a piece of the abort text: the test searches for it, so it needn't be the whole
    // sentence.
    const char* message;
};

// A breakage that can't strike yet returns false and is tried again on the next tick. The comma
// expressions change the state and then yield true.
const Breakage kBreakages[] = {
    {"BricksLeftOffByOne",
     [](TfrmDirectx& f, const ScratchFolder&) { return playing(f) && (++f.S.BricksLeft, true); },
     "breakable bricks stand"},
    {"GridCellCleared",
     [](TfrmDirectx& f, const ScratchFolder&) {
         // Waits for a brick to stand in that cell, then clears the flag alone: the brick's sprite
         // stays, so grid and sprites disagree.
         if (!playing(f) || !f.S.BrickGrid[8][5]) return false;
         f.S.BrickGrid[8][5] = false;
         return true;
     },
     "the brick grid says row 8 column 5 is empty"},
    {"BallStuckInTheLeftWall",
     [](TfrmDirectx& f, const ScratchFolder&) {
         TBolitaSprite* ball = playing(f) ? ballOf(f) : nullptr;
         if (!ball) return false;
         // A ball found at 2 goes to 1, at anything else to 2. It has to be put back on the
         // following tick too, as the check speaks up only at the second step.
         ball->X = ball->X == 2 ? 1 : 2;  // moving, but within the wall (12 wide; the ball 10)
         return true;
     },
     "inside a wall for 2 steps"},
    {"BallBelowTheSurface",
     [](TfrmDirectx& f, const ScratchFolder&) {
         TBolitaSprite* ball = playing(f) ? ballOf(f) : nullptr;
         return ball && (ball->Y = 700, true);
     },
     "is off the surface"},
    {"LifeIconOnTheTitle",
     [](TfrmDirectx& f, const ScratchFolder&) {
         if (f.S.GameMode != gmLogo || f.S.LogoPending) return false;
         f.SpriteEngine.create<TVidaSprite>();
         return true;
     },
     "the title holds sprites of a game"},
    {"ThemeOnTheTitle",
     [](TfrmDirectx& f, const ScratchFolder&) {
         if (f.S.GameMode != gmLogo || f.S.LogoPending) return false;
         f.DXWaveList.Find("Tema2").SetLooped(true);
         return true;
     },
     "the theme Tema2 plays on the title"},
    {"ErrorBox",
     [](TfrmDirectx& f, const ScratchFolder&) {
         // Nothing to wait for, so this strikes at tick 1, the first tick the test lets it run.
         f.platform.window.errorBox("Tamberlin", "Range check error");
         return true;
     },
     "an error box: \"Range check error\""},
    {"RecordFileCut",
     [](TfrmDirectx&, const ScratchFolder& folder) {
         // The folder starts out empty, so this is the low table the soak made itself, cut from
         // 230 bytes to 100.
         fs::resize_file(folder.file(), 100);
         return true;
     },
     "Registros.bin is 100 bytes, not a file of 230"},
    {"RecordFileReplacedWithoutANameEntry",
     [](TfrmDirectx&, const ScratchFolder& folder) {
         // The new file holds the same bytes, so comparing contents would show no difference; the
         // rename puts another file in place of the old one.
         const auto bytes = readBytes(folder.file());
         writeBytes(folder.path("other"), bytes);
         fs::rename(folder.path("other"), folder.file());
         return true;
     },
     "Registros.bin changed without a name entry"},
};

void PrintTo(const Breakage& b, std::ostream* out) { *out << b.name; }

class SoakChecks : public testing::TestWithParam<Breakage> {};

// The breakage and the soak's check run in the same after-tick hook, breakage first, so the abort
// should name the very tick of the damage.
TEST_P(SoakChecks, StopTheRunAtTheFirstBrokenInvariantAndSayWhich) {
    const Breakage& b = GetParam();
    ScratchFolder folder;
    QtResources resources;
    // Z at once, so that the game is under way within a few ticks.
    const SimOptions options = parseSimOptions(
        {"--soak", "--seed", "5", "--frames", "3000", "--dir", folder.dir, "--at", "20:key-down Z", "--at", "22:key-up Z"});
    SimHost host(options, resources);
    // With --soak the host already has its check in this hook. It is kept and called from the new
    // hook; dropping it would leave the run unchecked.
    auto soakAfter = host.afterTick;
    std::int64_t brokenAt = -1;
    host.afterTick = [&](std::int64_t tick) {
        // breakIt stands before the brokenAt test so that it still runs on ticks after the first
        // hit, which the stuck ball needs; brokenAt keeps the first tick only.
        if (tick > 0 && b.breakIt(host.form(), folder) && brokenAt < 0) brokenAt = tick;
        soakAfter(tick);
    };
    try {
        host.run(nullptr);
        ADD_FAILURE() << "the run went on to its end; broken at tick " << brokenAt;
    } catch (const SimAbort& abort) {
        // An abort before anything was broken means the soak found a fault of its own, and its
        // text is shown.
        ASSERT_GE(brokenAt, 0) << abort.why;
        // A ball in a wall is let through for one step.
        const std::int64_t at = brokenAt + (std::string(b.name) == "BallStuckInTheLeftWall" ? 1 : 0);
        // rfind from position 0 tests for a prefix, and the comma after the number keeps tick 12
        // from matching tick 120.
        EXPECT_EQ(abort.why.rfind("soak: tick " + std::to_string(at) + ", ", 0), 0u) << abort.why;
        EXPECT_NE(abort.why.find(b.message), std::string::npos) << abort.why;
        // Ticks count from 0, so reaching tick 1 again takes 2 frames.
        EXPECT_NE(abort.why.find("again: tamberlin-sim --soak --seed 5 --frames " + std::to_string(at + 1)),
                  std::string::npos)
            << abort.why;
    }
}

INSTANTIATE_TEST_SUITE_P(, SoakChecks, testing::ValuesIn(kBreakages),
                         [](const testing::TestParamInfo<Breakage>& i) { return std::string(i.param.name); });

TEST(SoakOptions, TheSoakWantsAFolderOfItsOwn) {
    // Without --dir the soak is refused; the last line shows that --dir alone doesn't turn it on.
    EXPECT_THROW(parseSimOptions({"--soak", "--frames", "10"}), UsageError);
    EXPECT_TRUE(parseSimOptions({"--soak", "--dir", "/tmp"}).soak);
    EXPECT_FALSE(parseSimOptions({"--dir", "/tmp"}).soak);
}

// The soak makes its low table only where there is none, and leaves a file that is there alone.
TEST(SoakOptions, AFolderWithoutRecordsGetsALowTableOneWithRecordsKeepsThem) {
    ScratchFolder empty, kept;
    // The right size for a record file, but with contents the soak would not write, so an
    // overwrite would show.
    const std::vector<std::uint8_t> mine(230, 7);
    kept.put("Registros.bin", mine);
    QtResources resources;
    for (const ScratchFolder* folder : {&empty, &kept}) {
        // The host is built and never run: the low table is made during construction.
        const SimOptions options = parseSimOptions({"--soak", "--frames", "0", "--dir", folder->dir});
        SimHost host(options, resources);
    }
    const auto made = readBytes(empty.file());
    ASSERT_EQ(made.size(), 230u);
    // Byte 0 holds the name's length, so the six letters are bytes 1 to 6.
    EXPECT_EQ(std::string(made.begin() + 1, made.begin() + 7), "Soak 1");
    // A row is 23 bytes with the score in its last four, low byte first: 0x0384 is 3 * 256 + 132 =
    // 900.
    EXPECT_EQ(made[19], 0x84);  // 900 points
    EXPECT_EQ(made[20], 0x03);
    EXPECT_EQ(readBytes(kept.file()), mine);
}

}  // namespace
}  // namespace tam::faults
