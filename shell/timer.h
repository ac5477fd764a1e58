// The frame timer: an idle handler that ticks at most once per Interval milliseconds.
#pragma once

#include <cstdint>
#include <functional>

namespace tam {

class TDXTimer {
public:
    std::uint32_t Interval = 1;
    bool ActiveOnly = false;
    std::function<void(int lagCount)> OnTimer;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value, std::uint32_t nowMs);
    int TickRate() const { return tickRate_; }

    // One idle call; true when it ticked.
    bool idle(std::uint32_t nowMs);

private:
    bool enabled_ = false;
    std::uint32_t lastTick_ = 0;
    std::uint32_t windowStart_ = 0;
    std::uint32_t windowTicks_ = 0;
    int tickRate_ = 0;
};

}  // namespace tam
