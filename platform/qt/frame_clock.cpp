#include "platform/qt/frame_clock.h"

#include <algorithm>

namespace tam {

FrameClock::FrameClock() = default;

void FrameClock::setRefreshRate(double hz) { pacer_.setPeriod(1e9 / sanitizedRefreshRate(hz)); }

void FrameClock::runNow() { timer_.startAt(monotonicNs()); }

void FrameClock::stop() {
    timer_.stop();
    settling_ = false;
}

void FrameClock::wake() {
    if (settling_) {
        // Just back from sleeping through the period, on a loop that serves the wake before the
        // window system's events: the loop goes on to what came meanwhile (keys, exposes) in this
        // same wake-up, and the tick follows on its next pass, with them seen.
        settling_ = false;
        timer_.startAt(monotonicNs());
        return;
    }
    if (onTick_) onTick_();
}

void FrameClock::afterIdle(std::uint32_t intervalMs) {
    constexpr std::int64_t ms = 1000000;
    const std::int64_t interval = std::max<std::uint32_t>(1, intervalMs) * ms;
    timer_.startAt(monotonicNs() / ms * ms + interval);
}

// After a frame the thread sleeps to the next frame's deadline instead of waking for each event
// that comes meanwhile: woken by each, every X event (a key, the server's echo of the user time Qt
// sets on each key press) would cost a wake-up of its own. The events are served after the sleep,
// before the tick (see wake).
void FrameClock::afterFrame(std::optional<std::uint32_t> stepTick) {
    // A game's next frame waits for its step anyway: the loop sleeps once, through both, and what
    // comes meanwhile is seen before the frame instead of after it.
    std::int64_t next = nextFrameNs();
    if (stepTick) next = std::max(next, tickDueNs(monotonicNs(), *stepTick));
    if (next > monotonicNs()) {
        sleepUntilNs(next);
        settling_ = true;
    }
    timer_.startAt(next);
}

void FrameClock::beforeStep(std::uint32_t stepTick) {
    const std::int64_t now = monotonicNs();
    std::int64_t next = std::min(nextFrameNs(), tickDueNs(now, stepTick));
    // A period that began while a step was being made has had no frame yet: it gets one now, not
    // a period late.
    if (paced_ && lastPresentNs_ != 0 && pacer_.nextBoundary(lastPresentNs_) <= now) next = now;
    if (next > now) {
        sleepUntilNs(next);
        settling_ = true;
    }
    timer_.startAt(next);
}

void FrameClock::swapped(std::int64_t startNs, std::int64_t endNs, bool shown) {
    if (!shown) {
        // Hidden or minimized: nothing waits for the screen, so the schedule does.
        waitForPeriod();
        lastPresentNs_ = monotonicNs();
        return;
    }
    if (monitor_.add(endNs - startNs, pacer_.periodNs()) && !monitor_.throttled())
        paced_ = true;
    // A swap that suddenly stops waiting (some drivers while the window is covered) must not let
    // the loop spin.
    if (lastPresentNs_ != 0 && static_cast<double>(endNs - lastPresentNs_) < 0.5 * pacer_.periodNs())
        waitForPeriod();
    lastPresentNs_ = monotonicNs();
}

std::int64_t FrameClock::nextFrameNs() {
    const std::int64_t now = monotonicNs();
    // A swap that waits for the vertical blank has done the waiting.
    if (!paced_) return now;
    return pacer_.nextBoundary(now);
}

}  // namespace tam
