// How loud the game's own mix is in busy play, through the real mixer on SDL's disk driver: loud
// enough to hear beside other programs, and never at full scale.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/resources.h"
#include "platform/sdl/sdl_sound.h"
#include "shell/form.h"
#include "tests/sound/disk_mix.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

std::vector<std::uint8_t> gameRecording(const std::string& name) {
    static const QtResources files;
    const ByteView bytes = files.find(name + ".wav");
    if (bytes.empty()) throw std::runtime_error("no recording " + name);
    return {bytes.begin(), bytes.end()};
}

// A platform with all of the game's recordings and fakes for everything else.
struct GameSound {
    explicit GameSound(SdlSound& sound) {
        for (const char* name : {"Beep", "Explosion2", "solido", "crash", "Explosion", "NuevaVida", "Tema1", "Tema2",
                                 "Tema3", "Tema4"})
            fake.resources.files[std::string(name) + ".wav"] = gameRecording(name);
        platform.emplace(Platform{fake.display, sound, fake.input, fake.clock, fake.window, fake.resources,
                                  fake.files});
    }
    FakePlatform fake;
    std::optional<Platform> platform;
};

struct Loudness {
    double loudestRms = 0, medianRms = 0;  // dBFS over 50 ms windows of both channels
    int peak = 0;
};

double dbfs(double level) { return 20 * std::log10(std::max(level, 1e-9) / 32768.0); }

// Windows of 50 ms every 10 ms over the capture from its first sound on.
Loudness loudnessOf(const Capture& c) {
    constexpr std::size_t kWindow = kRate / 20, kStep = kRate / 100;
    Loudness l;
    std::size_t first = 0;
    while (first < c.left.size() && c.left[first] == 0 && c.right[first] == 0) ++first;
    std::vector<double> rms;
    for (std::size_t at = first; at + kWindow <= c.left.size(); at += kStep) {
        double sum = 0;
        for (std::size_t i = at; i < at + kWindow; ++i) sum += double(c.left[i]) * c.left[i] + double(c.right[i]) * c.right[i];
        rms.push_back(std::sqrt(sum / (2 * kWindow)));
    }
    if (!rms.empty()) {
        l.loudestRms = dbfs(*std::max_element(rms.begin(), rms.end()));
        std::nth_element(rms.begin(), rms.begin() + static_cast<long>(rms.size() / 2), rms.end());
        l.medianRms = dbfs(rms[rms.size() / 2]);
    }
    for (const auto* channel : {&c.left, &c.right})
        for (std::int16_t s : *channel) l.peak = std::max(l.peak, std::abs(static_cast<int>(s)));
    return l;
}

class BusyPlay : public DiskMixTest, public ::testing::WithParamInterface<int> {};

// A theme at its -5 dB with the effects of a lively rally over it: the ball beeping off the walls
// and the paddle every 150 ms, a brick exploding every 300 ms, a solid brick, a ball lost and the
// paddle blown up. (Five bricks exploding in one tick, the worst pile-up, is game_mix_test's.)
TEST_P(BusyPlay, IsLoudAndNeverReachesFullScale) {
    GameSound game(*sound);
    {
        TfrmDirectx form(*game.platform);
        auto play = [&](const char* name, int times = 1) {
            for (int i = 0; i < times; ++i) form.DXWaveList.Find(name).PlayWave();
        };
        form.S.ThemeIndex = GetParam();
        form.StartTheme();
        letPlay(0.3);
        for (int step = 0; step < 12; ++step) {
            play("Beep");
            if (step % 2 == 0) play("Explosion");
            if (step == 3) play("Solido");
            if (step == 4) play("Explosion2");
            if (step == 7) play("Crash");
            letPlay(0.15);
        }
        letPlay(1.2);  // the last explosions last 1.1 s
        form.StopTheme();
    }
    const Loudness l = loudnessOf(captured());
    RecordProperty("loudest_50ms_rms_dBFS", std::to_string(l.loudestRms));
    RecordProperty("median_50ms_rms_dBFS", std::to_string(l.medianRms));
    RecordProperty("peak_dBFS", std::to_string(dbfs(l.peak)));
    std::printf("%s: loudest 50 ms RMS %.1f dBFS, median %.1f dBFS, peak %.2f dBFS (%d)\n", ThemeNames[GetParam()],
                l.loudestRms, l.medianRms, dbfs(l.peak), l.peak);
    EXPECT_GE(l.loudestRms, -18.0) << "busy play is too quiet";
    EXPECT_LT(l.peak, 32767) << "a sample reaches full scale";
}

INSTANTIATE_TEST_SUITE_P(Themes, BusyPlay, ::testing::Values(1, 2, 3, 4),
                         [](const auto& info) { return std::string(ThemeNames[info.param]); });

}  // namespace
}  // namespace tam::test
