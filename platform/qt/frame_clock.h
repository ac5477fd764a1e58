// When the window's next frame runs, and the wake that runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/qt/pacing.h"

namespace tam {

// The frame loop's schedule: the screen's period (or a buffer swap that waits for it), the
// engine's next step, and the settling after a sleep through the period; and the one wake of the
// event loop that runs the next tick.
class FrameClock {
public:
    FrameClock();
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    // What runs at each wake: the frame loop's tick.
    void setOnTick(std::function<void()> onTick) { onTick_ = std::move(onTick); }

    // The screen's refresh rate in hertz; a new one starts a new schedule of periods.
    void setRefreshRate(double hz);
    double periodNs() const { return pacer_.periodNs(); }
    // Whether presents wait for the period themselves (the swap does not, or is not used).
    bool paced() const { return paced_; }
    // A buffer swap that may wait for the vertical blank: until its first swaps tell, it is taken
    // to wait.
    void expectWaitingSwap() { paced_ = false; }

    // ---- the frame loop's wake
    void runNow();
    void stop();
    bool active() const { return timer_.active(); }
    // After a tick that showed nothing: the soonest the game's timer can tick again, the interval
    // on from this millisecond (the game's tick counter counts whole milliseconds of this clock).
    void afterIdle(std::uint32_t intervalMs);
    // After a frame: the screen's next period, and not before the engine's next step when it has
    // one (its tick counter's value).
    void afterFrame(std::optional<std::uint32_t> stepTick);
    // Between a game's steps, its frames drawn by the host: the screen's next period, or the
    // engine's next step when it comes first.
    void beforeStep(std::uint32_t stepTick);

    // ---- the presents
    // A frame shown at once, the frame loop holding the next one back to the next period.
    void shownAtOnce() { lastPresentNs_ = monotonicNs(); }
    // A frame shown by a buffer swap that started and ended then; shown false: the window could not
    // be drawn (hidden, minimized), so the schedule does the waiting.
    void swapped(std::int64_t startNs, std::int64_t endNs, bool shown);
    // Sleeps until the next period boundary.
    void waitForPeriod() { sleepUntilNs(pacer_.nextBoundary(monotonicNs())); }
    // When the frame loop may go on after a frame (monotonic clock).
    std::int64_t nextFrameNs();

private:
    void wake();

    FramePacer pacer_;
    SwapMonitor monitor_;
    bool paced_ = true;
    std::int64_t lastPresentNs_ = 0;
    std::function<void()> onTick_;
    WakeTimer timer_{[this] { wake(); }};
    bool settling_ = false;  // the next wake is the end of a sleep through the period
};

}  // namespace tam
