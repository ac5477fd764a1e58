#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sim/sim_host.h"
#include "platform/sim/sim_platform.h"
#include "shell/datetime.h"
#include "shell/form.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

SimOptions options(std::vector<std::string> args) { return parseSimOptions(args); }

struct SimRun {
    explicit SimRun(const std::vector<std::string>& args) : opts(options(args)), host(opts, resources) {}
    std::vector<std::string> traceLines() {
        std::istringstream in(trace.str());
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    SimResult run() { return host.run(&trace); }
    FakeResources resources;
    SimOptions opts;
    SimHost host;
    std::ostringstream trace;
};

TEST(SimHost, TheFirstTickStartsTheTitleAndTheSecondPresentsIt) {
    SimRun r({"--frames", "3"});
    std::vector<std::pair<bool, bool>> seen;  // LogoPending, frame presented
    r.host.afterTick = [&](std::int64_t) { seen.emplace_back(r.host.form().S.LogoPending, false); };
    EXPECT_EQ(r.run().ticks, 3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].first);
    const auto lines = r.traceLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("\"tick\":0,\"ms\":1.000,\"GameMode\":0,\"LogoPending\":false"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"presented\":false"), std::string::npos);
    EXPECT_NE(lines[1].find("\"presented\":true"), std::string::npos);
    // The title stops the theme when it starts: the trace records it.
    EXPECT_NE(lines[0].find("\"sounds\":[{\"wave\":\"Tema1\",\"op\":\"looped\",\"value\":0}]"), std::string::npos);
}

TEST(SimHost, PresentedFramesFollowTheVirtualRefreshAndTheTickRateShows) {
    SimRun r({"--frames", "210", "--refresh-ms", "10", "--at", "1:key-down ctrl+F"});
    double lastMs = 0;
    r.host.afterTick = [&](std::int64_t) { lastMs = r.host.clock().elapsedMs(); };
    r.run();
    EXPECT_NEAR(lastMs, 2080, 10) << "one frame per 10 ms";
    const auto lines = r.traceLines();
    EXPECT_NE(lines.back().find("{\"text\":\"FPS: 100\",\"x\":580,\"y\":0,\"color\":\"#ffff00\",\"height\":16}"),
              std::string::npos)
        << lines.back();
}

TEST(SimHost, EscapeEndsTheRunThroughTheClosingPath) {
    SimRun r({"--frames", "50", "--at", "5:key-down Escape"});
    const SimResult result = r.run();
    EXPECT_TRUE(result.closed);
    EXPECT_EQ(result.ticks, 6);
    EXPECT_TRUE(r.host.form().closed());
    EXPECT_FALSE(r.host.form().DXTimer.Enabled());
}

TEST(SimHost, NoTickRunsWhileTheMenuIsOpen) {
    SimRun r({"--frames", "10", "--at", "2:menu-open", "--at", "2:key-down F1", "--at", "6:menu-close"});
    std::vector<bool> logoPendingAfter;
    r.run();
    const auto lines = r.traceLines();
    for (int t = 2; t < 6; ++t) EXPECT_NE(lines[t].find("\"presented\":false"), std::string::npos) << t;
    EXPECT_EQ(lines[2].find("About..."), std::string::npos) << "keys go to the open menu";
    EXPECT_NE(lines[6].find("\"presented\":true"), std::string::npos);
}

TEST(SimHost, FocusLossPausesPlayAndSilencesInput) {
    SimRun r({"--frames", "6", "--at", "0:menu new-game", "--at", "3:focus-out", "--at", "3:key-down Z"});
    r.run();
    EXPECT_TRUE(r.host.form().S.Paused);
    EXPECT_FALSE(r.host.form().DXInput.held(StateButton1)) << "no input in the background";
}

TEST(SimHost, SavesThePresentedFrameAsPng) {
    const auto dir = std::filesystem::temp_directory_path() / "tamberlin-sim-png";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "frame.png").string();
    std::filesystem::remove(file);
    SimRun r({"--frames", "3", "--png", "2:" + file});
    r.run();
    QImage image(QString::fromStdString(file));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(640, 480));
    EXPECT_EQ(image.pixel(320, 240) & 0xFFFFFF, 0u) << "an empty title frame is black";
}

TEST(SimOptions, RejectsWhatIsMalformed) {
    const std::vector<std::vector<std::string>> bad = {
        {"--frames"},
        {"--frames", "-1"},
        {"--frames", "ten"},
        {"--bogus", "1"},
        {"--at", "5"},
        {"--at", "x:key-down A"},
        {"--at", "5:key-down Banana"},
        {"--at", "5:key-down meta+A"},
        {"--at", "5:mouse-move 1"},
        {"--at", "5:mouse-down 4"},
        {"--at", "5:joy-down 33"},
        {"--at", "5:menu quit"},
        {"--at", "5:dance"},
        {"--start", "2026-13-01T12:00:00.000"},
        {"--refresh-ms", "0"},
        {"--png", "5"},
        {"--script", "/nonexistent/script"},
    };
    for (const auto& args : bad) EXPECT_THROW(options(args), UsageError) << args[0] << " " << args.back();
}

TEST(SimOptions, ReadsEventsAndTimes) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string script = (dir / "tamberlin-sim-script.txt").string();
    std::ofstream(script) << "# a comment\n\n10 key-down ctrl+shift+S\n3 answer  two blanks \n4 joy-axis -32768 100\n";
    const SimOptions o = options({"--script", script, "--at", "3:mouse-move -4 2", "--start", "2026-03-04T05:06:07.089"});
    ASSERT_EQ(o.events.size(), 4u);
    EXPECT_EQ(o.events[0].tick, 3);
    EXPECT_EQ(o.events[0].text, " two blanks ") << "the answer keeps its blanks";
    EXPECT_EQ(o.events[1].kind, SimEvent::Kind::mouseMove) << "events of one tick keep their order";
    EXPECT_EQ(o.events[2].a, -32768);
    EXPECT_EQ(o.events[3].key, 'S');
    EXPECT_TRUE(o.events[3].ctrl && o.events[3].shift && !o.events[3].alt);
    EXPECT_EQ(millisecondOf(o.start), 89);
    EXPECT_DOUBLE_EQ(o.start, encodeDate(2026, 3, 4) + encodeTime(5, 6, 7, 89));
    EXPECT_DOUBLE_EQ(options({}).start, 46023.5) << "2026-01-01 12:00 by default";
    const std::pair<const char*, std::uint16_t> keys[] = {{"a", 'A'}, {"7", '7'}, {"KP8", 0x68}, {"Enter", 0x0D},
                                                          {"Left", 0x25}, {"F2", 0x71}, {"Space", 0x20}};
    for (const auto& [name, vk] : keys) EXPECT_EQ(virtualKeyOf(name), vk) << name;
}

}  // namespace
}  // namespace tam::test
