/*
 * Turns repeated idle calls, each carrying a millisecond clock reading, into OnTimer ticks that
 * report how many whole intervals went by, and re-measures the tick rate about once a second.
 */
#include "shell/timer.h"

#include <cmath>

namespace tam {

void TDXTimer::SetEnabled(bool value, std::uint32_t nowMs) {
    if (value == enabled_) return;
    enabled_ = value;
    if (value) {
        lastTick_ = nowMs;
        windowStart_ = nowMs;
        windowTicks_ = 0;
    }
}

bool TDXTimer::idle(std::uint32_t nowMs) {
    if (!enabled_) return false;
    const std::uint32_t interval = Interval > 0 ? Interval : 1;
    const std::uint32_t elapsed = nowMs - lastTick_;  // unsigned: goes on across the wrap
    if (elapsed < interval) return false;
    int lagCount = static_cast<int>(elapsed / interval);
    if (lagCount < 1) lagCount = 1;
    // Counting restarts from now, not from the last due time, so the remainder is dropped: with
    // Interval 10 and 25 ms elapsed, lagCount is 2 and the odd 5 ms are lost.
    lastTick_ = nowMs;
    ++windowTicks_;
    const std::uint32_t window = nowMs - windowStart_;
    if (window >= 1000) {
        tickRate_ = static_cast<int>(std::lround(windowTicks_ * 1000.0 / window));
        windowStart_ = nowMs;
        windowTicks_ = 0;
    }
    if (OnTimer) OnTimer(lagCount);
    return true;
}

}  // namespace tam
