// Ball and paddle on level 1 with the autopilot: engine steps per second, drawing left out.
#include <benchmark/benchmark.h>

#include "bench/bench_resources.h"
#include "playfield/ball.h"
#include "playfield/paddle.h"
#include "playfield/roster.h"
#include "platform/sim/sim_host.h"
#include "shell/form.h"

namespace {

// Steps the sprite engine by 16 per iteration on a simulated host, calling it directly rather than
// through the form's idle loop. setUpDemoField empties the engine before it fills it, so it serves
// both for the first layout and for every restart.
void setUpDemoField(tam::TfrmDirectx& form) {
    tam::TSpriteEngine& engine = form.SpriteEngine;
    tam::GameState& s = form.S;
    engine.RemoveAll();
    s.GameMode = tam::gmDemo;
    s.MusicOn = false;
    s.BallSpeed = 4.0;
    s.BallLost = s.PaddleExploding = s.PaddleGone = false;
    s.Level = 1;
    engine.create<tam::TPlayerSprite>();
    engine.create<tam::TBarraHorizontalSprite>();
    engine.create<tam::TBarraVerticalIzqSprite>();
    engine.create<tam::TBarraVerticalDerSprite>();
    engine.create<tam::TBolitaSprite>();
    form.CargarAventura();
    form.CrearEstrellas();
}

void AutopilotSteps(benchmark::State& state) {
    const tam::SimOptions options = tam::parseSimOptions({"--frames", "0"});
    tam::SimHost host(options, benchResources());
    tam::TfrmDirectx& form = host.form();
    form.FormCreate();
    // Seeded after FormCreate and before the field is laid out, so form.Random is in the same
    // state there on each run.
    form.Random.seed(1);
    setUpDemoField(form);
    for (auto _ : state) {
        form.S.BrickHitThisStep = false;
        form.SpriteEngine.StepAll(16);
        form.SpriteEngine.PurgeDead();
        // A restart happens inside the timed loop, so its cost is spread over the steps.
        if (form.S.PaddleGone || form.S.BricksLeft == 0) setUpDemoField(form);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AutopilotSteps);

}  // namespace
