// The attract cycle in the headless host: title, records, demo and back, on virtual time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/sim_host.h"
#include "platform/sim/sim_platform.h"
#include "playfield/ball.h"
#include "playfield/paddle.h"
#include "shell/datetime.h"
#include "shell/form.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

// Frames at 60 Hz are 16.667 ms apart; a screen change comes at most one frame late.
constexpr double kFrameMs = 16.667;

// Clock values count days, hence the factor. The result is positive when `to` is the later time.
double msBetween(double from, double to) { return (to - from) * kMsPerDay; }

// A copy of the state after one tick. The state is overwritten as the run goes on, so the tests
// collect these and check them once it is over.
struct Seen {
    std::int64_t tick;
    std::uint8_t mode;
    bool logoPending, demoPending, registrosPending;
    double now, logoStart, titleStart, registrosStart, demoStart;
    bool presentaPhase, paddleGone;
    int logoFrameCount, level;
    double ballSpeed;
};

// Mode and flag are taken at the moment of the sound, which tells a sound made by the demo's start
// routine from one made by its frames.
struct SoundSeen {
    SoundOp op;
    std::uint8_t mode;
    bool demoPending;
};

// A run with the game's pictures (its sizes) and the score file in a fresh directory.
class AttractRun {
public:
    explicit AttractRun(std::int64_t frames) : dir_(freshDir()) {
        // The pictures must be in place before the host is built from these resources on the lines
        // below.
        addGamePictures(resources_.files);
        options_ = parseSimOptions({"--frames", std::to_string(frames), "--dir", dir_.string()});
        host_ = std::make_unique<SimHost>(options_, resources_);
        TfrmDirectx& f = host_->form();
        // The observer already installed is kept and called after ours, so replacing it does not
        // cut off its own record of the sounds.
        auto traced = f.DXWaveList.observer;
        f.DXWaveList.observer = [this, &f, traced](const SoundOp& op) {
            sounds.push_back({op, f.S.GameMode, f.S.DemoPending});
            if (traced) traced(op);
        };
        // One entry per tick, so seen[i] and, after the run, lines[i] describe the same tick.
        host_->afterTick = [this, &f](std::int64_t tick) {
            const GameState& s = f.S;
            seen.push_back({tick, s.GameMode, s.LogoPending, s.DemoPending, s.RegistrosPending, f.platform.clock.now(),
                            s.LogoStart, s.TitleStart, s.RegistrosStart, s.DemoStart, s.PresentaPhase, s.PaddleGone,
                            s.LogoFrameCount, s.Level, s.BallSpeed});
            // Runs after the snapshot is stored, so a change made by the test first shows in the
            // next entry.
            if (onTick) onTick(tick);
        };
    }
    // The host goes first, so nothing it owns still uses the directory when that is removed. The
    // error_code form keeps a failed removal from throwing out of a destructor.
    ~AttractRun() {
        host_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    void run() {
        host_->run(&trace_);
        std::istringstream in(trace_.str());
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    TfrmDirectx& form() { return host_->form(); }
    VirtualClock& clock() { return host_->clock(); }
    const std::filesystem::path& dir() const { return dir_; }

    // The first tick at or after `from` that ends in this mode.
    std::size_t firstInMode(std::uint8_t mode, std::size_t from) const {
        for (std::size_t i = from; i < seen.size(); ++i)
            if (seen[i].mode == mode) return i;
        // Not found gives the size, one past the last index; callers assert against it before
        // using the result.
        return seen.size();
    }

    std::vector<Seen> seen;
    std::vector<SoundSeen> sounds;
    std::vector<std::string> lines;
    std::function<void(std::int64_t)> onTick;

private:
    static std::filesystem::path freshDir() {
        // The process id separates test programs running at the same time, the counter separates
        // runs within one program. Leftovers under a reused id are removed below.
        static int n = 0;
        auto d = std::filesystem::temp_directory_path() /
                 ("tamberlin-attract-sim-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
        std::filesystem::remove_all(d);
        std::filesystem::create_directories(d);
        return d;
    }

    std::filesystem::path dir_;
    FakeResources resources_;
    SimOptions options_;
    std::unique_ptr<SimHost> host_;
    std::ostringstream trace_;
};

bool has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

// From start-up: presenta 5 s, NombreJuego 10 s, the records 15 s, the demo until its 2 minutes are
// up (the autopilot does not miss in this run), then the title again with its wave going on.
TEST(AttractSim, AWholeCycleFromStartUp) {
    // 9300 frames at 60 Hz are 155 s: 5 + 10 + 15 + 120 = 150 s for the cycle, and the rest for
    // the start of the second title, still inside its first 5 s.
    AttractRun r(9300);
    r.run();
    ASSERT_EQ(r.seen.size(), 9300u);
    ASSERT_EQ(r.lines.size(), 9300u);
    EXPECT_TRUE(std::filesystem::exists(r.dir() / "Registros.bin"));
    EXPECT_EQ(std::filesystem::file_size(r.dir() / "Registros.bin"), 230u);
    EXPECT_TRUE(r.form().optSonido.Checked()) << "the sound option stays on throughout";

    // The order of the screens.
    std::vector<std::uint8_t> modes;
    // Keeps one entry for each unbroken stretch of a mode, so a brief visit to a wrong screen
    // would show up.
    for (const Seen& s : r.seen)
        if (modes.empty() || modes.back() != s.mode) modes.push_back(s.mode);
    ASSERT_EQ(modes, (std::vector<std::uint8_t>{gmLogo, gmRegistros, gmDemo, gmLogo}));

    // Title: IniciaLogo in the first tick, presenta while under 5 s, then NombreJuego.
    const Seen& start = r.seen[0];
    EXPECT_FALSE(start.logoPending);
    EXPECT_TRUE(has(r.lines[0], "\"presented\":false"));
    const std::size_t toRecords = r.firstInMode(gmRegistros, 0);
    ASSERT_LT(toRecords, r.seen.size());
    // The tick that draws the last title frame also switches the mode, so this entry holds both
    // the title's times and the start time of the records.
    const Seen& titleEnd = r.seen[toRecords];
    for (std::size_t i = 1; i < toRecords; ++i) {
        const Seen& s = r.seen[i];
        if (s.presentaPhase) {
            EXPECT_LT(msBetween(start.logoStart, s.now), 5000 + kFrameMs) << i;
        }
    }
    // The first picture gives way once 5000 ms are reached, while the later screens must exceed
    // their limits, hence GE here and GT below. Time is looked at once per tick, so a change may
    // come up to one frame late.
    EXPECT_GE(msBetween(titleEnd.logoStart, titleEnd.titleStart), 5000);
    EXPECT_LE(msBetween(titleEnd.logoStart, titleEnd.titleStart), 5000 + kFrameMs);
    EXPECT_GT(msBetween(titleEnd.titleStart, titleEnd.registrosStart), 10000);
    EXPECT_LE(msBetween(titleEnd.titleStart, titleEnd.registrosStart), 10000 + kFrameMs);
    // The switch raises the flags again, which makes each screen run its start routine when its
    // turn comes.
    EXPECT_TRUE(titleEnd.logoPending && titleEnd.demoPending && titleEnd.registrosPending);
    EXPECT_TRUE(has(r.lines[toRecords], "\"presented\":true")) << "the last title frame is shown";
    // Tick 0 draws no frame and ticks 1 to toRecords draw one each, so the count began at 1.
    EXPECT_EQ(titleEnd.logoFrameCount, static_cast<int>(toRecords) + 1) << "one per drawn title frame";

    // Records: the start routine at the next tick, then the table for 15 s from the switch.
    EXPECT_FALSE(r.seen[toRecords + 1].registrosPending);
    EXPECT_TRUE(has(r.lines[toRecords + 1], "\"presented\":false"));
    EXPECT_TRUE(has(r.lines[toRecords + 2], "{\"text\":\"1. NO OWNER 1000 "));
    EXPECT_TRUE(has(r.lines[toRecords + 2], "\"x\":50,\"y\":85,\"color\":\"#ffff00\",\"height\":30}"));
    const std::size_t toDemo = r.firstInMode(gmDemo, toRecords);
    ASSERT_LT(toDemo, r.seen.size());
    const Seen& recordsEnd = r.seen[toDemo];
    EXPECT_GT(msBetween(recordsEnd.registrosStart, recordsEnd.demoStart), 15000);
    EXPECT_LE(msBetween(recordsEnd.registrosStart, recordsEnd.demoStart), 15000 + kFrameMs);
    EXPECT_TRUE(recordsEnd.presentaPhase && recordsEnd.demoPending && recordsEnd.logoPending);
    EXPECT_TRUE(has(r.lines[toDemo], "\"presented\":true"));

    // Demo: a random level at speed 4.0, silent from its first frame to its last.
    const Seen& demoStart = r.seen[toDemo + 1];
    EXPECT_FALSE(demoStart.demoPending);
    EXPECT_GE(demoStart.level, 1);
    EXPECT_LE(demoStart.level, 12);
    EXPECT_EQ(demoStart.ballSpeed, 4.0);
    const std::size_t toTitle = r.firstInMode(gmLogo, toDemo);
    ASSERT_LT(toTitle, r.seen.size());
    int headerLabels = 0;
    // Starts at the first drawn frame, two ticks after the switch, and includes the frame that
    // switches to the title.
    for (std::size_t i = toDemo + 2; i <= toTitle; ++i) {
        EXPECT_TRUE(has(r.lines[i], "\"sounds\":[]")) << "tick " << i << ": " << r.lines[i].substr(r.lines[i].find("\"sounds\""));
        EXPECT_TRUE(has(r.lines[i], "\"presented\":true")) << i;
        EXPECT_FALSE(has(r.lines[i], "Best record:")) << i;
        // The demo writes its label with a capital R; the check above makes sure the other
        // spelling does not appear. One frame with the label is enough.
        headerLabels += has(r.lines[i], "{\"text\":\"Best Record:\",\"x\":15,\"y\":0,");
    }
    EXPECT_GT(headerLabels, 0);
    for (const SoundSeen& s : r.sounds) {
        // Sounds are allowed while DemoPending is still set, which is during the start routine.
        EXPECT_FALSE(s.mode == gmDemo && !s.demoPending) << s.op.wave << " " << s.op.op;
    }
    const Seen& demoEnd = r.seen[toTitle];
    // The times below hold only if the clock ended the demo; a miss would end it earlier.
    ASSERT_FALSE(demoEnd.paddleGone) << "this run's autopilot kept the ball";
    EXPECT_GT(msBetween(demoEnd.demoStart, demoEnd.logoStart), 120000);
    EXPECT_LE(msBetween(demoEnd.demoStart, demoEnd.logoStart), 120000 + kFrameMs);
    EXPECT_TRUE(demoEnd.presentaPhase && demoEnd.logoPending && demoEnd.demoPending);

    // The title again: IniciaLogo, presenta, and the wave carries on from the first visit.
    ASSERT_LT(toTitle + 2, r.seen.size());
    EXPECT_FALSE(r.seen[toTitle + 1].logoPending);
    // The start routine leaves the count as it was, and the first frame after it adds one.
    EXPECT_EQ(r.seen[toTitle + 1].logoFrameCount, titleEnd.logoFrameCount);
    EXPECT_TRUE(r.seen[toTitle + 2].presentaPhase);
    EXPECT_EQ(r.seen[toTitle + 2].logoFrameCount, titleEnd.logoFrameCount + 1);
    EXPECT_EQ(r.seen.back().mode, gmLogo);
    EXPECT_TRUE(r.seen.back().presentaPhase) << "under 5 s into the second visit";
}

// The local clock set back by an hour (a daylight-saving fall-back) in the middle of each timed
// screen of the title and the records: each still lasts its time, counted in elapsed time.
TEST(AttractSim, ALocalClockSetBackStretchesNoScreen) {
    AttractRun r(2000);
    std::vector<double> elapsedMs;  // at the end of each tick
    std::uint8_t lastMode = gmLogo;
    bool lastPresenta = true;
    std::int64_t since = 0;  // the tick the screen began
    std::vector<std::string> stepped;
    r.onTick = [&](std::int64_t tick) {
        elapsedMs.push_back(r.clock().elapsedMs());
        const GameState& S = r.form().S;
        if (S.GameMode != lastMode || S.PresentaPhase != lastPresenta) since = tick;
        lastMode = S.GameMode;
        lastPresenta = S.PresentaPhase;
        // Two seconds into a screen the clock goes back.
        if (tick == since + 120 && S.GameMode != gmDemo) {
            r.clock().stepLocalTime(-1.0 / 24);
            stepped.push_back(S.GameMode == gmRegistros ? "records" : S.PresentaPhase ? "presenta" : "title");
        }
    };
    r.run();
    ASSERT_EQ(r.seen.size(), 2000u);
    EXPECT_EQ(stepped, (std::vector<std::string>{"presenta", "title", "records"}));
    // Where each screen ends: the title's picture changes, the records come, the demo comes.
    std::size_t titleAt = 0;
    while (titleAt < r.seen.size() && r.seen[titleAt].presentaPhase) ++titleAt;
    const std::size_t recordsAt = r.firstInMode(gmRegistros, 0);
    const std::size_t demoAt = r.firstInMode(gmDemo, recordsAt);
    ASSERT_LT(demoAt, r.seen.size()) << "the records screen ends within the run";
    const auto lasted = [&](std::size_t from, std::size_t to) { return elapsedMs[to] - elapsedMs[from]; };
    EXPECT_NEAR(lasted(0, titleAt), 5000, 2 * kFrameMs) << "presenta";
    EXPECT_NEAR(lasted(titleAt, recordsAt), 10000, 2 * kFrameMs) << "the title";
    EXPECT_NEAR(lasted(recordsAt, demoAt), 15000, 2 * kFrameMs) << "the records";
    // The local clock went back by three hours in all.
    EXPECT_NEAR(msBetween(r.form().platform.clock.elapsed(), r.form().platform.clock.now()), -3 * 3600e3, 1);
}

// The test knocks the ball out in the demo: the paddle explodes for a second, silently, and the
// title follows.
TEST(AttractSim, AMissInTheDemoReturnsToTheTitleSilently) {
    // 2000 frames are 33.3 s: 30 s until the demo, 2 s of waiting and 1 s of explosion leave a few
    // frames of title to check.
    AttractRun r(2000);
    std::int64_t knocked = -1;
    double knockedAt = 0;
    r.onTick = [&](std::int64_t tick) {
        const GameState& s = r.form().S;
        // Acts once, and only after the demo's start routine has run.
        if (knocked >= 0 || s.GameMode != gmDemo || s.DemoPending || s.DemoStart == 0) return;
        if (r.form().platform.clock.now() < s.DemoStart + seconds(2)) return;
        TSpriteEngine& engine = r.form().SpriteEngine;
        const TPlayerSprite* paddle = nullptr;
        TBolitaSprite* ball = nullptr;
        for (int i = 0; i < engine.Count(); ++i) {
            // The engine holds mixed sprites, so the first of each type is picked out by its
            // dynamic type.
            if (!paddle) paddle = dynamic_cast<const TPlayerSprite*>(&engine.Items(i));
            if (!ball) ball = dynamic_cast<TBolitaSprite*>(&engine.Items(i));
        }
        // A failure here leaves only this callback. knocked then stays -1, and the check after the
        // run ends the test.
        ASSERT_TRUE(paddle && ball);
        // The ball goes to the side away from the paddle, near the bottom, and falls straight down
        // at 24, so the autopilot has no time to reach it.
        ball->X = paddle->X < 320 ? 600 : 20;
        ball->Y = 470;
        ball->DX = 0;
        ball->DY = 24;
        knocked = tick;
        knockedAt = r.form().platform.clock.now();
    };
    r.run();
    ASSERT_GE(knocked, 0);
    const std::size_t toTitle = r.firstInMode(gmLogo, static_cast<std::size_t>(knocked));
    ASSERT_LT(toTitle, r.seen.size());
    const Seen& end = r.seen[toTitle];
    EXPECT_TRUE(end.paddleGone);
    EXPECT_TRUE(end.logoPending && end.demoPending);
    EXPECT_GT(msBetween(knockedAt, end.now), 1000) << "the explosion lasts a second";
    // Allows a few frames for the ball to fall out and for the change of screen to be noticed.
    EXPECT_LT(msBetween(knockedAt, end.now), 1000 + 4 * kFrameMs);
    EXPECT_LT(msBetween(end.demoStart, end.now), 120000) << "well before the time is up";
    // Begins with the tick of the knock itself, so the fall, the explosion and the last frame are
    // all covered.
    for (std::size_t i = static_cast<std::size_t>(knocked); i <= toTitle; ++i) {
        EXPECT_TRUE(has(r.lines[i], "\"sounds\":[]")) << i;
        EXPECT_TRUE(has(r.lines[i], "\"presented\":true")) << i;
    }
    EXPECT_TRUE(has(r.lines[toTitle], "\"paddle\":null")) << "the frame the paddle vanished in";
    // The title starts afresh with presenta.
    ASSERT_LT(toTitle + 2, r.seen.size());
    EXPECT_FALSE(r.seen[toTitle + 1].logoPending);
    // Not earlier than the end of the demo, so the second title times its first picture from its
    // own start.
    EXPECT_GE(r.seen[toTitle + 1].logoStart, end.now) << "IniciaLogo sets it";
    EXPECT_TRUE(r.seen[toTitle + 2].presentaPhase);
    EXPECT_EQ(r.seen.back().mode, gmLogo);
}

}  // namespace
}  // namespace tam::test
