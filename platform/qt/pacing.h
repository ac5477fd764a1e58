// Frame pacing for displays whose buffer swap does not wait for the vertical blank.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace tam {

// Period boundaries on an absolute schedule: anchor + k * period. Waiting for "the next boundary"
// never drifts, and a late frame simply takes the boundary after, as a real vertical blank would.
class FramePacer {
public:
    explicit FramePacer(double periodNs = 1e9 / 60.0) : periodNs_(periodNs) {}

    void setPeriod(double periodNs);
    double periodNs() const { return periodNs_; }

    // The first boundary strictly after now (nanoseconds on a monotonic clock); the first call
    // anchors the schedule at now.
    std::int64_t nextBoundary(std::int64_t nowNs);

private:
    double periodNs_;
    bool anchored_ = false;
    std::int64_t anchorNs_ = 0;
};

// Tells, from the durations of the first buffer swaps, whether the swap waits for the vertical
// blank. A swap that waits takes most of a period; one that does not returns in a fraction.
class SwapMonitor {
public:
    explicit SwapMonitor(int samples = 30) : samples_(samples) {}

    // One swap's duration; true once the verdict is in.
    bool add(std::int64_t durationNs, double periodNs);
    bool decided() const { return decided_; }
    bool throttled() const { return throttled_; }

private:
    int samples_;
    std::vector<std::int64_t> durations_;
    bool decided_ = false;
    bool throttled_ = true;
};

// Refresh rate of a screen in hertz, 60 when the screen does not know a sensible one.
double sanitizedRefreshRate(double hz);

// When the monotonic clock's millisecond counter, wrapping at 2^32 as the game's tick counter does,
// next reads `tick`: the start of that millisecond, or now when it already has (a tick up to 2^31
// behind is past).
std::int64_t tickDueNs(std::int64_t nowNs, std::uint32_t tick);

// The monotonic clock in nanoseconds, and an absolute sleep on it.
std::int64_t monotonicNs();
void sleepUntilNs(std::int64_t deadlineNs);

// Wakes the event loop at a deadline on the monotonic clock, to the nanosecond. Setting it again,
// frame after frame, allocates nothing (a QTimer registers anew each time it starts).
//
// A timerfd for a deadline ahead and an eventfd for one already past, behind socket notifiers:
// a timer set in the past would still cost a timer interrupt (and in a virtual machine two exits
// to the host). Without timerfd, or when asked, a QTimer, to the millisecond.
class WakeTimer {
public:
    enum class Kind { automatic, qtTimer };
    explicit WakeTimer(std::function<void()> onWake, Kind kind = Kind::automatic);
    ~WakeTimer();
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;

    void startAt(std::int64_t deadlineNs);
    void stop();
    bool active() const { return active_; }

private:
    void fire(int fd);
    void drainNow();

    std::function<void()> onWake_;
    int fd_ = -1, nowFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_, nowNotifier_;
    bool timerSet_ = false;  // the timerfd is armed for a deadline ahead
    bool nowReadable_ = false;  // the eventfd has been written and not read since
    std::unique_ptr<QTimer> fallback_;
    bool active_ = false;
};

}  // namespace tam
