// One frame of each screen on the headless display: step, fill, sprites, pictures, texts, present.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "bench/bench_resources.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_platform.h"
#include "shell/datetime.h"
#include "shell/form.h"

namespace {

namespace fs = std::filesystem;

// The record file of a benchmark goes to a folder of its own, not where it is run from.
std::string benchFolder() {
    static const std::string folder = [] {
        const fs::path p = fs::temp_directory_path() / ("tamberlin-bench-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p.string();
    }();
    return folder;
}

// Between two frames in the window the game sleeps and others run: its data has left the caches.
// An argument of 1 puts each frame after a walk through more memory than the caches hold.
void evictCaches() {
    static std::vector<unsigned char> other(64u << 20);
    for (std::size_t at = 0; at < other.size(); at += 64) other[at] = static_cast<unsigned char>(other[at] + 1);
    benchmark::ClobberMemory();
}

void coldStart(benchmark::State& state) {
    if (state.range(0) == 0) return;
    state.PauseTiming();
    evictCaches();
    state.ResumeTiming();
}

struct Screen {
    Screen() : options(tam::parseSimOptions({"--frames", "0", "--dir", benchFolder()})), host(options, benchResources()) {
        form().FormCreate();
    }
    tam::TfrmDirectx& form() { return host.form(); }
    // One tick a display period after the last: what the window's loop runs per frame. What the
    // headless display notes for a trace is let go, as the host does after each tick.
    void frame() {
        host.clock().advanceMicros(host.clock().periodMicros());
        form().idle();
        host.display().texts_.clear();
        host.display().waves_.clear();
    }
    // Ticks until the screen's start routine has run.
    void enter(std::uint8_t mode) {
        tam::GameState& s = form().S;
        s.GameMode = mode;
        s.LogoPending = s.DemoPending = s.JuegoPending = s.RegistrosPending = true;
        s.DemoStart = s.RegistrosStart = host.clock().now();
        frame();
    }
    tam::SimOptions options;
    tam::SimHost host;
};

// The title's second phase: stars, walls, the 500 x 168 picture with its wave, the header.
void TitleFrame(benchmark::State& state) {
    Screen screen;
    screen.enter(tam::gmLogo);
    tam::GameState& s = screen.form().S;
    for (auto _ : state) {
        coldStart(state);
        const double now = screen.host.clock().now();
        s.LogoStart = now - 2 * tam::kFiveSeconds;
        s.PresentaPhase = false;
        s.TitleStart = now;
        screen.frame();
    }
}
BENCHMARK(TitleFrame)->ArgName("cold")->Arg(0)->Arg(1);

void RecordsFrame(benchmark::State& state) {
    Screen screen;
    screen.enter(tam::gmRegistros);
    tam::GameState& s = screen.form().S;
    for (auto _ : state) {
        coldStart(state);
        s.RegistrosStart = screen.host.clock().now();
        screen.frame();
    }
}
BENCHMARK(RecordsFrame)->ArgName("cold")->Arg(0)->Arg(1);

// The demo on a random level with the autopilot; a miss or the end starts it again, untimed.
void DemoFrame(benchmark::State& state) {
    Screen screen;
    screen.form().Random.seed(7);
    screen.enter(tam::gmDemo);
    tam::GameState& s = screen.form().S;
    for (auto _ : state) {
        coldStart(state);
        s.DemoStart = screen.host.clock().now();
        screen.frame();
        if (s.GameMode != tam::gmDemo) {
            state.PauseTiming();
            screen.enter(tam::gmDemo);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(DemoFrame)->ArgName("cold")->Arg(0)->Arg(1);

// A play frame with the ball moving: the step (its 29 ms wait passes on the virtual clock),
// the field, the top line, present. A cleared level is laid out again untimed.
void PlayFrame(benchmark::State& state) {
    Screen screen;
    screen.enter(tam::gmJuego);
    tam::TfrmDirectx& form = screen.form();
    tam::GameState& s = form.S;
    for (auto _ : state) {
        coldStart(state);
        s.Lives = 1000;
        screen.frame();
        if (s.BricksLeft <= 1 || s.GameMode != tam::gmJuego) {
            state.PauseTiming();
            if (s.GameMode != tam::gmJuego) screen.enter(tam::gmJuego);
            form.CargarAventura();
            form.SpriteEngine.PurgeDead();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(PlayFrame)->ArgName("cold")->Arg(0)->Arg(1);

// Smooth motion: a frame drawn between the last two steps of play, the fraction going round a
// step in eighths (the ball, the paddle and the stars moved back, the rest the last step's).
void BetweenFrame(benchmark::State& state) {
    Screen screen;
    screen.enter(tam::gmJuego);
    tam::HeadlessDisplay& display = screen.host.display();
    display.smooth = true;
    display.holdSteps(true);
    screen.form().S.Lives = 1000;
    for (int k = 0; k < 3; ++k) screen.frame();  // two steps kept
    int eighth = 0;
    for (auto _ : state) {
        coldStart(state);
        display.drawBetween((eighth = (eighth + 1) % 8) / 8.0);
    }
    if (display.keptSteps() != 2) state.SkipWithError("no steps kept");
}
BENCHMARK(BetweenFrame)->ArgName("cold")->Arg(0)->Arg(1);

}  // namespace
