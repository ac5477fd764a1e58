// The real clock: local date-time, the millisecond tick counter, waiting.
#pragma once

#include <ctime>

#include "shell/platform.h"

namespace tam {

class SystemClock : public Clock {
public:
    double now() const override;
    double elapsed() const override;
    std::uint32_t tickCount() const override;
    void sleepMs(std::uint32_t ms) override;
    void sleepUntilTick(std::uint32_t tick) override;
    std::uint32_t randomSeed() const override;

private:
    mutable long long second_ = -1;  // the second of local_
    mutable std::tm local_{};
    // elapsed(): the local date-time at its first reading, and the monotonic clock then.
    mutable double elapsedBase_ = 0;
    mutable long long monotonicBaseNs_ = -1;
};

// A local civil time as days since 1899-12-30.
double localDateTime(long long unixSeconds, int milliseconds);

}  // namespace tam
