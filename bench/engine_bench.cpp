// One engine frame of a level-1 field (walls, 80 bricks, three star layers): StepAll(16), PurgeDead
// and RenderAll, on the headless display and on a display that draws nothing (the engine alone).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_resources.h"
#include "platform/sim/sim_host.h"
#include "playfield/roster.h"
#include "shell/form.h"

namespace {

// Builds the same field for both benchmarks. Old sprites go first, so the count covers this field
// alone, and the level number is set before CargarAventura loads it. There is no paddle or ball,
// so nothing here plays the level.
void setUpLevelOne(tam::TfrmDirectx& form) {
    form.SpriteEngine.RemoveAll();
    form.SpriteEngine.create<tam::TBarraHorizontalSprite>();
    form.SpriteEngine.create<tam::TBarraVerticalIzqSprite>();
    form.SpriteEngine.create<tam::TBarraVerticalDerSprite>();
    form.S.Level = 1;
    form.CargarAventura();
    form.CrearEstrellas();
}

// The timed part of both benchmarks. Setup stays outside the loop and is not measured. The calls
// match the engine's share of a Demo frame, with the same step of 16, but clearing the surface,
// the header text and presenting are left out. The sprite count is read once, after the last
// frame.
void runFrames(benchmark::State& state, tam::TfrmDirectx& form) {
    tam::TSpriteEngine& engine = form.SpriteEngine;
    for (auto _ : state) {
        engine.StepAll(16);
        engine.PurgeDead();
        engine.RenderAll();
    }
    state.counters["sprites"] = engine.Count();
}

// Uses the embedded pictures and the simulated host, so its time includes what that display does
// to draw the patterns. Compared with the null display's result, it shows the share that drawing
// takes.
void EngineFrameLevelOneHeadless(benchmark::State& state) {
    const tam::SimOptions options = tam::parseSimOptions({"--frames", "0"});
    tam::SimHost host(options, benchResources());
    tam::TfrmDirectx& form = host.form();
    form.FormCreate();  // starts the display: the pictures get their surfaces
    // Without a display or the star picture the figures would describe an empty field, so the
    // benchmark is reported as skipped with an error instead.
    if (!form.DXDraw.Initialized() || form.IMageList.Find("Star").PatternCount() == 0) {
        state.SkipWithError("no display or no pictures in this build");
        return;
    }
    setUpLevelOne(form);
    runFrames(state, form);
}
BENCHMARK(EngineFrameLevelOneHeadless)->Unit(benchmark::kMicrosecond);

// A platform whose display accepts everything and draws nothing.
struct NullSurface : tam::ImageSurface {};

// Answers as a display that opens, keeps its surfaces and never needs a palette, so the engine
// takes its usual drawing path. What remains in the timing is the engine's own work plus a virtual
// call and a counter increment per pattern.
struct NullDisplay : tam::DisplayBackend {
    bool create(std::string&) override { return true; }
    void destroy() override {}
    bool surfacesUsable() override { return true; }
    bool restore() override { return true; }
    bool palettized() const override { return false; }
    void loadPalette(const std::uint8_t (&)[256][4]) override {}
    void waitVerticalBlank() override {}
    std::unique_ptr<tam::ImageSurface> makeSurface(const tam::PictureSource&) override {
        return std::make_unique<NullSurface>();
    }
    void fill(std::uint32_t) override {}
    void drawPattern(const tam::ImageSurface&, int, int, int, int, int, int) override { ++draws; }
    void drawWave(const tam::ImageSurface&, int, int, int, int, int, int, const std::vector<int>&) override {}
    void beginText() override {}
    void textOut(const tam::TextStyle&, int, int, const std::string&) override {}
    void endText() override {}
    void present() override {}
    long draws = 0;
};

// Reports that sound is not open and makes no voices, so no audio work enters the measurement.
struct NullSound : tam::SoundBackend {
    bool opened() const override { return false; }
    std::unique_ptr<tam::Voice> makeVoice(tam::ByteView) override { return nullptr; }
};
struct NullInput : tam::InputBackend {
    bool foreground() const override { return false; }
    bool keyDown(std::uint32_t) const override { return false; }
    tam::MouseRead readMouse() override { return {}; }
    tam::JoystickRead readJoystick() override { return {}; }
};
// Time stands still and the seed is constant, so anything seeded from this clock starts alike in
// each run and the results can be compared.
struct NullClock : tam::Clock {
    double now() const override { return 46000.5; }
    std::uint32_t tickCount() const override { return 0; }
    void sleepMs(std::uint32_t) override {}
    std::uint32_t randomSeed() const override { return 1; }
};
struct NullWindow : tam::WindowBackend {
    void close() override {}
    void setMenuChecked(tam::MenuId, bool) override {}
    void hideCursor() override {}
    void messageBox(const std::string&, const std::string&) override {}
    void errorBox(const std::string&, const std::string&) override {}
    bool inputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    std::string shortDate(double) const override { return {}; }
};
// Finds no asset at all, which is why the benchmark has to give the form its pictures by hand.
struct NullResources : tam::Resources {
    tam::ByteView find(const std::string&) const override { return {}; }
};
// A missing file with a write that succeeds is the pair of answers with which LoadScoreTable falls
// back to the default table without throwing.
struct NullFiles : tam::FileStore {
    Result read(const std::string&, std::vector<std::uint8_t>&, std::string&) override {
        return Result::notFound;
    }
    Result write(const std::string&, const std::vector<std::uint8_t>&, std::string&) override {
        return Result::ok;
    }
};

// The backends are declared before the form, so they are destroyed after it and outlive its use of
// them. FormCreate is not called: the pictures and the display are set up step by step below.
void EngineFrameLevelOneNullDisplay(benchmark::State& state) {
    NullDisplay display;
    NullSound sound;
    NullInput input;
    NullClock clock;
    NullWindow window;
    NullResources resources;
    NullFiles files;
    tam::Platform platform{display, sound, input, clock, window, resources, files};
    // The pictures by their headers alone, at the game's sizes; this display needs no pixels.
    const std::vector<std::uint8_t> standIn{'B', 'M'};
    tam::TfrmDirectx form(platform);
    const struct {
        const char* name;
        int width, height;
    } pictures[] = {{"Star", 128, 64},  {"Horizontal", 640, 12}, {"Vertical", 12, 480},
                    {"cuadro", 60, 30}, {"nocortado", 60, 30},   {"Solido", 60, 30}};
    for (const auto& p : pictures) {
        tam::BitmapInfo info;
        info.width = p.width, info.height = p.height, info.bitsPerPixel = 8;
        form.IMageList.Find(p.name).setPicture(standIn, info);
    }
    // Comes after the pictures are set, because starting the display is when they get their
    // surfaces, and before the level is built, as in the headless benchmark.
    form.DXDraw.StartDisplay();
    setUpLevelOne(form);
    runFrames(state, form);
    // The display counts over the whole run, so the total is divided by the iterations: 90000
    // draws in 1000 frames give 90. It must be read after runFrames, when both numbers are final.
    state.counters["draws/frame"] =
        benchmark::Counter(static_cast<double>(display.draws) / static_cast<double>(state.iterations()));
}
BENCHMARK(EngineFrameLevelOneNullDisplay)->Unit(benchmark::kMicrosecond);

}  // namespace
