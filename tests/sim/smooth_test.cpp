// Smooth motion headless: the frames between the steps change nothing the game does or writes, and
// the ball in them lies exactly where the fraction puts it between its last two steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "assets/resources.h"
#include "platform/sim/replay_host.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_platform.h"
#include "playfield/ball.h"
#include "playfield/paddle.h"
#include "shell/form.h"

namespace tam {
namespace {

namespace fs = std::filesystem;

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scratch folder for the record file and the journal; both runs use the same one in turn, since
// the journal names the folder when it tells what could not be read.
struct Folder {
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "tamberlin-smooth-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    void clear() const {
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    }
    std::string dir;
};

struct Outcome {
    std::string trace, journal, records;
    int between = 0;  // frames drawn between steps
};

// A game, paused once and steered by the mouse once, its balls lost, its name entered (the table
// is of zeros), then the attract screens.
std::vector<std::string> session(const Folder& folder, bool smooth) {
    std::vector<std::string> args = {"--frames", "7000", "--dir", folder.dir, "--record", folder.dir + "/journal",
                                     "--at", "0:answer Smooth", "--at", "10:key-down Z", "--at", "12:key-up Z",
                                     "--at", "400:menu pause", "--at", "460:menu pause", "--at", "700:mouse-move 60 0"};
    if (smooth) args.push_back("--smooth");
    return args;
}

// Until the tick, a player who keeps the paddle under the ball with the arrows; the same game
// gives the same keys.
void follow(SimHost& host, std::int64_t until) {
    host.beforeTick = [&host, until](std::int64_t tick) {
        const TfrmDirectx& f = host.form();
        const TBolitaSprite* ball = findSprite<TBolitaSprite>(f.SpriteEngine);
        const TPlayerSprite* paddle = findSprite<TPlayerSprite>(f.SpriteEngine);
        if (tick >= until || !ball || !paddle || f.S.GameMode != gmJuego) {
            host.apply(parseEvent(tick, "key-up Left"));
            host.apply(parseEvent(tick, "key-up Right"));
            return;
        }
        const double middle = paddle->X + paddle->Width / 2.0;
        host.apply(parseEvent(tick, ball->X < middle - 8 ? "key-down Left" : "key-up Left"));
        host.apply(parseEvent(tick, ball->X > middle + 8 ? "key-down Right" : "key-up Right"));
    };
}

void writeZeros(const Folder& folder) {
    // Ten rows of no points: any game's score takes a place.
    std::ofstream(folder.dir + "/Registros.bin", std::ios::binary).write(std::string(230, '\0').data(), 230);
}

Outcome run(const Folder& folder, bool smooth) {
    static QtResources resources;
    folder.clear();
    writeZeros(folder);
    const SimOptions options = parseSimOptions(session(folder, smooth));
    SimHost host(options, resources);
    follow(host, 3000);
    Outcome o;
    host.display().onBetween = [&](std::int64_t, double) { ++o.between; };
    std::ostringstream trace;
    host.run(&trace);
    o.trace = trace.str();
    o.journal = fileText(folder.dir + "/journal");
    o.records = fileText(folder.dir + "/Registros.bin");
    return o;
}

TEST(SmoothMotion, ChangesNothingTheGameReadsDoesOrWrites) {
    Folder folder;
    const Outcome off = run(folder, false), on = run(folder, true);
    EXPECT_EQ(off.between, 0);
    EXPECT_GT(on.between, 500) << "frames drawn between steps";
    ASSERT_FALSE(off.trace.empty());
    EXPECT_NE(off.trace.find("\"GameMode\":2"), std::string::npos) << "the session plays";
    EXPECT_NE(off.trace.find("\"answer\":\"Smooth\""), std::string::npos) << "the session enters a name";
    EXPECT_TRUE(off.trace == on.trace) << "the trace";
    EXPECT_TRUE(off.journal == on.journal) << "the journal";
    EXPECT_EQ(off.records.size(), 230u);
    EXPECT_TRUE(off.records == on.records) << "the record file";

    // The journal played back with smooth motion and without: the same game to the same end.
    static QtResources resources;
    std::istringstream a(off.journal), b(off.journal);
    const ReplayResult plain = replayJournal(a, resources, {}, false);
    const ReplayResult smooth = replayJournal(b, resources, {}, true);
    ASSERT_TRUE(plain.hasRecordedEnd && smooth.hasRecordedEnd);
    EXPECT_EQ(plain.end, plain.recordedEnd) << describe(plain.end);
    EXPECT_EQ(smooth.end, plain.end) << describe(smooth.end);
    EXPECT_EQ(smooth.ticks, plain.ticks);
    EXPECT_EQ(smooth.boxes, plain.boxes);
}

// In every frame drawn between steps the ball is where the fraction puts it between the step
// before (where its last step started) and the last one, in whole pixels: at fraction 1 the step
// as drawn. A new ball (after a lost one) is drawn as its step has it.
TEST(SmoothMotion, DrawsTheBallExactlyBetweenItsSteps) {
    Folder folder;
    static QtResources resources;
    writeZeros(folder);
    const SimOptions options = parseSimOptions(session(folder, true));
    SimHost host(options, resources);
    follow(host, 3000);
    std::set<std::uint64_t> balls;
    int plain = 0, inside = 0, jumps = 0;
    host.display().onBetween = [&](std::int64_t, double fraction) {
        const TBolitaSprite* ball = findSprite<TBolitaSprite>(host.form().SpriteEngine);
        if (!ball) return;
        const int x1 = truncCoord(ball->X), y1 = truncCoord(ball->Y), x0 = ball->PrevX, y0 = ball->PrevY;
        for (const QtSurface::Moved& m : host.display().movedThings()) {
            if (m.id != ball->motionId()) continue;
            ASSERT_EQ(m.x, x1);
            ASSERT_EQ(m.y, y1);
            if (balls.insert(m.id).second) {
                // Its first step: nothing to move from.
                EXPECT_FALSE(m.plain);
                ++jumps;
            }
            if (!m.plain) {
                EXPECT_EQ(m.dx, 0);
                EXPECT_EQ(m.dy, 0);
                continue;
            }
            ++plain;
            const int x = x1 + m.dx, y = y1 + m.dy;
            EXPECT_EQ(x, x0 + static_cast<int>(std::floor(fraction * (x1 - x0) + 0.5))) << "at " << fraction;
            EXPECT_EQ(y, y0 + static_cast<int>(std::floor(fraction * (y1 - y0) + 0.5))) << "at " << fraction;
            EXPECT_TRUE(std::min(x0, x1) <= x && x <= std::max(x0, x1) && std::min(y0, y1) <= y && y <= std::max(y0, y1));
            if (fraction == 1.0) EXPECT_TRUE(m.dx == 0 && m.dy == 0);
            if (m.dx != 0 || m.dy != 0) ++inside;
        }
    };
    host.run(nullptr);
    EXPECT_GT(plain, 300);
    EXPECT_GT(inside, 100) << "frames with the ball drawn short of its last step";
    EXPECT_GE(jumps, 2) << "balls put back after a lost one";
}

}  // namespace
}  // namespace tam
