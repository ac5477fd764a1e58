// The cost of the frame loop itself on the headless display.
#include <benchmark/benchmark.h>

#include "bench/bench_resources.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_platform.h"
#include "shell/form.h"

namespace {

tam::SimOptions simOptions() { return tam::parseSimOptions({"--frames", "0"}); }

// An idle call that finds less than the timer's interval gone: what the loop costs between ticks.
void IdleCallNothingDue(benchmark::State& state) {
    const tam::SimOptions options = simOptions();
    tam::SimHost host(options, benchResources());
    tam::TfrmDirectx& form = host.form();
    form.FormCreate();
    for (auto _ : state) benchmark::DoNotOptimize(form.idle());
}
BENCHMARK(IdleCallNothingDue);

// One whole tick of the title screen: input, fill, readout, canvas, present.
void TitleTick(benchmark::State& state) {
    const tam::SimOptions options = simOptions();
    tam::SimHost host(options, benchResources());
    tam::TfrmDirectx& form = host.form();
    form.FormCreate();
    form.optFPSClick();
    for (auto _ : state) {
        host.clock().advanceMicros(1000);
        form.idle();
        // Keep the readout on: it costs a canvas use per frame.
        form.S.FpsShownSince = host.clock().now();
    }
}
BENCHMARK(TitleTick);

// Presenting on the headless display, with the frame kept for a picture and without.
void HeadlessPresent(benchmark::State& state) {
    tam::VirtualClock clock(46023.5, 16.667, 1);
    tam::HeadlessDisplay display(clock);
    std::string error;
    display.create(error);
    display.captureFrames = state.range(0) != 0;
    for (auto _ : state) {
        display.fill(0);
        display.present();
    }
}
BENCHMARK(HeadlessPresent)->Arg(0)->Arg(1);

}  // namespace
