// A started game whose display keeps one log of everything drawn, in order, for the attract
// screens' tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "playfield/ball.h"
#include "playfield/paddle.h"
#include "playfield/roster.h"
#include "shell/datetime.h"
#include "shell/form.h"
#include "tests/support/fake_platform.h"

namespace tam::test {

// Each override calls FakeDisplay first, so its counters and lists go on working, and then adds to
// one log in which the order of different kinds of calls can be checked.
class LogDisplay : public FakeDisplay {
public:
    // Keeps the shifts of a call whole, so a test can tell which phase a frame was drawn with.
    struct Wave {
        std::string image;
        int dx, dy, w, h;
        std::vector<int> shifts;
    };
    // "fill", "draw <image>", "wave <image>", "begin", "text <text>", "end", "present".
    std::vector<std::string> log;
    std::vector<Wave> waves;

    void fill(std::uint32_t c) override {
        FakeDisplay::fill(c);
        log.push_back("fill");
    }
    void drawPattern(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy) override {
        FakeDisplay::drawPattern(surface, sx, sy, w, h, dx, dy);
        // The cast is not checked, so the surface passed in must be a FakeSurface.
        log.push_back("draw " + static_cast<const FakeSurface&>(surface).name);
    }
    void drawWave(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy,
                  const std::vector<int>& shifts) override {
        FakeDisplay::drawWave(surface, sx, sy, w, h, dx, dy, shifts);
        const std::string& name = static_cast<const FakeSurface&>(surface).name;
        log.push_back("wave " + name);
        waves.push_back({name, dx, dy, w, h, shifts});
    }
    void beginText() override {
        FakeDisplay::beginText();
        log.push_back("begin");
    }
    void textOut(const TextStyle& style, int x, int y, const std::string& text) override {
        FakeDisplay::textOut(style, x, y, text);
        log.push_back("text " + text);
    }
    void endText() override {
        FakeDisplay::endText();
        log.push_back("end");
    }
    void present() override {
        FakeDisplay::present();
        log.push_back("present");
    }
};

// Short dates that tell one day from another.
class DayWindow : public FakeWindow {
public:
    std::string shortDate(double date) const override {
        return "day" + std::to_string(static_cast<long long>(std::floor(date)));
    }
};

// Repeats the formula of DayWindow::shortDate for expected texts; the two must change together.
inline std::string dayText(double date) { return "day" + std::to_string(static_cast<long long>(std::floor(date))); }

// 2026-01-01 at the given time of day.
inline double timeOfDay(int h, int m, int s, int ms) { return encodeDate(2026, 1, 1) + encodeTime(h, m, s, ms); }

inline TScoreEntry scoreEntry(const std::string& name, int score, double date) {
    TScoreEntry e;
    e.SetName(name);
    e.Score = score;
    e.Date = date;
    return e;
}

// Compares more than the fields do: the bytes behind the end of the name are included.
inline std::vector<std::uint8_t> storedBytes(const TScoreEntry& e) {
    std::vector<std::uint8_t> b(TScoreEntry::kStoredSize);
    e.store(b.data());
    return b;
}

inline bool greenHeaderStyle(const TextStyle& s) {
    return s.brushClear && s.color == clLime && s.height == -16 && s.bold && s.italic && s.name == "Times New Roman";
}

// Runs a started form on the fakes, with its own display and window in place of the ones in fake.
// Tests must therefore look at display and window, since platform is built from these.
class ScreenTest : public ::testing::Test {
protected:
    FakePlatform fake;
    LogDisplay display;
    DayWindow window;
    Platform platform{display, fake.sound, fake.input, fake.clock, window, fake.resources, fake.files};
    // Made in SetUp and declared after platform, so the form is destroyed before it.
    std::unique_ptr<TfrmDirectx> form;
    std::vector<SoundOp> sounds;

    // A derived fixture calls this before it touches the form. The observer is attached after
    // FormCreate, so sounds from start-up are not recorded.
    void SetUp() override {
        form = std::make_unique<TfrmDirectx>(platform);
        form->FormCreate();
        ASSERT_TRUE(form->DXTimer.Enabled());
        form->DXWaveList.observer = [this](const SoundOp& op) { sounds.push_back(op); };
    }

    GameState& S() { return form->S; }

    // One timer tick at the given date-time (the tick counter moves on by a millisecond).
    void frameAt(double date) {
        // The date may jump by seconds or go back, while the tick counter still moves by one. A
        // frame far ahead in time therefore needs no frames in between.
        fake.clock.date = date;
        ++fake.clock.ticks;
        ASSERT_TRUE(form->idle());
    }
    // Dates count in days, so milliseconds are divided by kMsPerDay.
    void frameAfterMs(double ms) { frameAt(fake.clock.date + ms / kMsPerDay); }
    void tick() { frameAfterMs(1); }

    // Counters such as display.presents and display.fills run on, so a test compares them with a
    // value taken earlier.
    void clearRecords() {
        display.log.clear();
        display.waves.clear();
        display.texts.clear();
        display.draws.clear();
        sounds.clear();
    }
    int count(const std::string& entry) const {
        return static_cast<int>(std::count(display.log.begin(), display.log.end(), entry));
    }
    std::string firstEntry() const { return display.log.empty() ? "" : display.log.front(); }
    std::string lastEntry() const { return display.log.empty() ? "" : display.log.back(); }
    // Fewer than n entries give the whole log, not a position before its start.
    std::vector<std::string> lastEntries(std::size_t n) const {
        return {display.log.end() - static_cast<long>(std::min(n, display.log.size())), display.log.end()};
    }
    // The texts drawn since the last clearRecords, as "text@x,y".
    std::vector<std::string> placedTexts() const {
        std::vector<std::string> out;
        for (const auto& t : display.texts) out.push_back(t.text + "@" + std::to_string(t.x) + "," + std::to_string(t.y));
        return out;
    }

    // The sprites of the engine, in creation order.
    std::vector<std::string> spriteKinds() const {
        std::vector<std::string> kinds;
        for (int i = 0; i < form->SpriteEngine.Count(); ++i) kinds.push_back(kindOf(form->SpriteEngine.Items(i)));
        return kinds;
    }
    // The first match counts. The three brick classes share one name, and a class not listed here
    // gives "other".
    static std::string kindOf(const TSprite& s) {
        if (s.is<TPlayerSprite>()) return "paddle";
        if (s.is<TBarraHorizontalSprite>()) return "top";
        if (s.is<TBarraVerticalIzqSprite>()) return "left";
        if (s.is<TBarraVerticalDerSprite>()) return "right";
        if (s.is<TBolitaSprite>()) return "ball";
        if (s.is<TEnemySprite>() || s.is<TNormalSprite>() || s.is<TSolidoSprite>()) return "brick";
        if (s.is<TVidaSprite>()) return "life";
        if (s.is<TScrollBackground>()) return "stars";
        return "other";
    }
};

}  // namespace tam::test
