// The frame's wake on the event loop, by timerfd and by the plain Qt timer, and the frame clock
// that sets it.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/qt/frame_clock.h"
#include "platform/qt/pacing.h"

namespace tam {
namespace {

// A deadline already past wakes the loop once, however the timer was set before; a stopped timer
// and one set for later do not wake it.
class Wake : public testing::TestWithParam<WakeTimer::Kind> {};

TEST_P(Wake, FiresOnceForEachSettingThatHasComeAndNeverForAStoppedOne) {
    int fired = 0;
    WakeTimer timer([&] { ++fired; }, GetParam());
    const auto turn = [] {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    };
    const std::int64_t later = monotonicNs() + 3600'000'000'000;
    struct Case {
        const char* what;
        std::vector<std::int64_t> settings;  // 0: now, -1: stop
        int fires;
    };
    const Case cases[] = {
        {"now", {0}, 1},
        {"a deadline long past", {1}, 1},
        {"later", {later}, 0},
        {"later, then now", {later, 0}, 1},
        {"now, then later", {0, later}, 0},
        {"now, then stopped", {0, -1}, 0},
        {"now twice", {0, 0}, 1},
        {"later, then stopped, then now", {later, -1, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fired = 0;
        for (std::int64_t s : c.settings) {
            if (s < 0)
                timer.stop();
            else
                timer.startAt(s == 0 ? monotonicNs() : s);
        }
        turn();
        EXPECT_EQ(fired, c.fires);
        EXPECT_EQ(timer.active(), c.fires == 0 && c.settings.back() == later);
        timer.stop();
        turn();
        EXPECT_EQ(fired, c.fires) << "woken again after stopping";
    }
}

// Set again from its own wake (the frame loop does it every frame): for now, it wakes once more;
// for later or not at all, it does not.
TEST_P(Wake, SetAgainFromItsWakeFiresOnlyWhenTheMomentHasCome) {
    const std::int64_t later = monotonicNs() + 3600'000'000'000;
    for (const std::int64_t again : {std::int64_t{0}, later, std::int64_t{-1}}) {
        SCOPED_TRACE(again);
        int fired = 0;
        WakeTimer* self = nullptr;
        WakeTimer timer([&] {
            // The first wake sets the next one; the second sets nothing.
            if (++fired == 1 && again >= 0) self->startAt(again == 0 ? monotonicNs() : again);
        }, GetParam());
        self = &timer;
        timer.startAt(monotonicNs());
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(fired, again == 0 ? 2 : 1);
        EXPECT_EQ(timer.active(), again == later);
        timer.stop();
        timer.startAt(later);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(fired, again == 0 ? 2 : 1) << "a wake for later came at once";
        timer.stop();
    }
}
INSTANTIATE_TEST_SUITE_P(, Wake, testing::Values(WakeTimer::Kind::automatic, WakeTimer::Kind::qtTimer),
                         [](const testing::TestParamInfo<WakeTimer::Kind>& info) {
                             return info.param == WakeTimer::Kind::automatic ? "Timerfd" : "QtTimer";
                         });

// Runs the loop until the clock has ticked that often, for a second at most.
int runTicks(const int& ticks, int until) {
    const std::int64_t deadline = monotonicNs() + 1'000'000'000;
    while (ticks < until && monotonicNs() < deadline) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return ticks;
}

// After a frame the loop sleeps to the screen's next period, and the tick follows once the loop
// has gone round once more (serving what came meanwhile): not at the wake that ends the sleep.
TEST(FrameClock, AfterAFrameSleepsToTheNextPeriodAndTicksOnTheLoopsNextPass) {
    FrameClock clock;
    int ticks = 0;
    clock.setOnTick([&] { ++ticks; });
    clock.setRefreshRate(50);  // a 20 ms period
    clock.runNow();
    ASSERT_EQ(runTicks(ticks, 1), 1);
    const std::int64_t boundary = clock.nextFrameNs();
    clock.afterFrame(std::nullopt);
    EXPECT_GE(monotonicNs(), boundary) << "slept short of the period";
    EXPECT_EQ(ticks, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 1) << "ticked at the wake that ends the sleep";
    EXPECT_EQ(runTicks(ticks, 2), 2);
    clock.stop();
}

// The engine's next step, later than the period, is when the next frame runs.
TEST(FrameClock, AfterAFrameWaitsForTheEnginesNextStep) {
    FrameClock clock;
    int ticks = 0;
    clock.setOnTick([&] { ++ticks; });
    clock.setRefreshRate(500);  // a 2 ms period
    const std::int64_t ms = 1'000'000;
    const auto step = static_cast<std::uint32_t>(monotonicNs() / ms + 30);
    clock.afterFrame(step);
    EXPECT_GE(monotonicNs(), tickDueNs(monotonicNs(), step)) << "the frame ran before the step";
    EXPECT_GE(monotonicNs() / ms, std::int64_t{step});
    EXPECT_EQ(runTicks(ticks, 1), 1);
    clock.stop();
}

// After a tick that showed nothing, the next is the game timer's interval on, not at once.
TEST(FrameClock, AfterAnIdleTickWaitsForTheTimersInterval) {
    FrameClock clock;
    int ticks = 0;
    std::int64_t tickedAt = 0;
    clock.setOnTick([&] {
        ++ticks;
        tickedAt = monotonicNs();
    });
    const std::int64_t ms = 1'000'000;
    const std::int64_t start = monotonicNs();
    clock.afterIdle(15);
    EXPECT_EQ(runTicks(ticks, 1), 1);
    EXPECT_GE(tickedAt, start / ms * ms + 15 * ms);
    // Stopped, it does not tick.
    clock.afterIdle(1);
    clock.stop();
    const std::int64_t until = monotonicNs() + 20 * ms;
    while (monotonicNs() < until) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    EXPECT_EQ(ticks, 1);
}

}  // namespace
}  // namespace tam
