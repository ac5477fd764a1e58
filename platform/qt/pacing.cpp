#include "platform/qt/pacing.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

namespace tam {

void FramePacer::setPeriod(double periodNs) {
    if (periodNs > 0 && periodNs != periodNs_) {
        periodNs_ = periodNs;
        anchored_ = false;
    }
}

std::int64_t FramePacer::nextBoundary(std::int64_t nowNs) {
    if (!anchored_) {
        anchored_ = true;
        anchorNs_ = nowNs;
    }
    const double elapsed = static_cast<double>(nowNs - anchorNs_);
    const double k = std::floor(elapsed / periodNs_) + 1.0;
    auto boundary = anchorNs_ + static_cast<std::int64_t>(std::llround(k * periodNs_));
    if (boundary <= nowNs)
        boundary = anchorNs_ + static_cast<std::int64_t>(std::llround((k + 1) * periodNs_));
    // Keep the numbers small over long runs: move the anchor to a recent boundary.
    if (k > 1e6) anchorNs_ = boundary;
    return boundary;
}

bool SwapMonitor::add(std::int64_t durationNs, double periodNs) {
    if (decided_) return true;
    durations_.push_back(durationNs);
    if (static_cast<int>(durations_.size()) < samples_) return false;
    auto middle = durations_.begin() + static_cast<std::ptrdiff_t>(durations_.size() / 2);
    std::nth_element(durations_.begin(), middle, durations_.end());
    // A blocking swap leaves the game a few milliseconds of each period at most.
    throttled_ = static_cast<double>(*middle) >= 0.25 * periodNs;
    decided_ = true;
    durations_.clear();
    return true;
}

double sanitizedRefreshRate(double hz) {
    if (!std::isfinite(hz) || hz < 20.0 || hz > 500.0) return 60.0;
    return hz;
}

std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleepUntilNs(std::int64_t deadlineNs) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadlineNs / 1000000000);
    ts.tv_nsec = static_cast<long>(deadlineNs % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace tam
