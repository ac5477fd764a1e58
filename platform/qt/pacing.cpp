/*
 * Times frames on the monotonic clock, with every deadline an absolute count of nanoseconds. The
 * pacer turns the current time into the next period boundary, and the swap monitor judges from
 * measured swaps whether the display already blocks. A deadline is then waited for either by a
 * blocking sleep or by the wake timer, which returns to the Qt event loop and calls back once per
 * start. The wake timer's flags mirror the state of its two descriptors, so starting, stopping and
 * firing must keep them in step.
 */
#include "platform/qt/pacing.h"

#include <QSocketNotifier>
#include <QTimer>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cmath>
#include <ctime>

namespace tam {

// A changed period drops the anchor, so the next boundary starts a new schedule from its own
// moment. Passing the same period again keeps the phase, and zero, negative or NaN values are
// ignored.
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
    // With a 10 ms period anchored at 0, a time of 25 ms gives k = 3 and the boundary 30 ms;
    // exactly 30 ms gives 40, as the result must lie after now.
    const double k = std::floor(elapsed / periodNs_) + 1.0;
    auto boundary = anchorNs_ + static_cast<std::int64_t>(std::llround(k * periodNs_));
    // Rounding to whole nanoseconds can put the boundary on now itself: with a period of 3.3 and
    // now at 3, k = 1 rounds to 3, so the next one, 7, is taken.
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
    // The median decides, so a few unusually slow or quick swaps do not sway the verdict. Only the
    // middle element needs its sorted place, which is all nth_element gives.
    auto middle = durations_.begin() + static_cast<std::ptrdiff_t>(durations_.size() / 2);
    std::nth_element(durations_.begin(), middle, durations_.end());
    // A blocking swap leaves the game a few milliseconds of each period at most.
    throttled_ = static_cast<double>(*middle) >= 0.25 * periodNs;
    decided_ = true;
    durations_.clear();
    return true;
}

double sanitizedRefreshRate(double hz) {
    // Both limits are accepted: 20 and 500 pass unchanged.
    if (!std::isfinite(hz) || hz < 20.0 || hz > 500.0) return 60.0;
    return hz;
}

std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t tickDueNs(std::int64_t nowNs, std::uint32_t tick) {
    constexpr std::int64_t ms = 1000000;
    // The unsigned difference survives the wrap: at counter 0xFFFFFFFE, tick 1 is 3 ahead. A tick
    // just passed gives a huge value instead, which the next test takes as past.
    const std::uint32_t ahead = tick - static_cast<std::uint32_t>(nowNs / ms);
    if (ahead == 0 || ahead >= 0x80000000u) return nowNs;
    return (nowNs / ms + ahead) * ms;
}

void sleepUntilNs(std::int64_t deadlineNs) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadlineNs / 1000000000);
    ts.tv_nsec = static_cast<long>(deadlineNs % 1000000000);
    // The deadline is absolute, so resuming after a signal does not lengthen the sleep. The call
    // returns the error itself rather than setting errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

WakeTimer::WakeTimer(std::function<void()> onWake, Kind kind) : onWake_(std::move(onWake)) {
    if (kind == Kind::automatic) {
        fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        nowFd_ = fd_ >= 0 ? eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) : -1;
    }
    // Both descriptors are needed; if either is lacking, the QTimer takes over and its presence
    // selects the other path in startAt and stop.
    if (fd_ >= 0 && nowFd_ >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { fire(fd_); });
        nowNotifier_ = std::make_unique<QSocketNotifier>(nowFd_, QSocketNotifier::Read);
        QObject::connect(nowNotifier_.get(), &QSocketNotifier::activated, [this] { fire(nowFd_); });
    } else {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        fallback_ = std::make_unique<QTimer>();
        fallback_->setSingleShot(true);
        fallback_->setTimerType(Qt::PreciseTimer);
        QObject::connect(fallback_.get(), &QTimer::timeout, [this] { fire(-1); });
    }
}

WakeTimer::~WakeTimer() {
    // The notifiers go first, so that the event loop never watches a closed descriptor.
    notifier_.reset();
    nowNotifier_.reset();
    if (fd_ >= 0) ::close(fd_);
    if (nowFd_ >= 0) ::close(nowFd_);
}

void WakeTimer::startAt(std::int64_t deadlineNs) {
    if (fallback_) {
        active_ = true;
        const std::int64_t wait = std::max<std::int64_t>(0, deadlineNs - monotonicNs());
        // Rounds up to whole milliseconds, 1.2 ms becoming 2, so that the wait is not cut short of
        // the deadline.
        fallback_->start(static_cast<int>((wait + 999999) / 1000000));
        return;
    }
    // Inside the callback active_ is already false, so this does nothing and leaves the eventfd
    // readable for the case below.
    stop();
    active_ = true;
    if (deadlineNs <= monotonicNs()) {
        // Still readable when set from the wake running now: the loop wakes again without a write.
        if (!nowReadable_) {
            const std::uint64_t one = 1;
            (void)::write(nowFd_, &one, sizeof one);
            nowReadable_ = true;
        }
        return;
    }
    // An eventfd still readable from the running wake would otherwise fire at once and end this
    // wait early.
    drainNow();
    itimerspec at{};
    at.it_value.tv_sec = static_cast<time_t>(deadlineNs / 1000000000);
    at.it_value.tv_nsec = static_cast<long>(deadlineNs % 1000000000);
    timerfd_settime(fd_, TFD_TIMER_ABSTIME, &at, nullptr);
    timerSet_ = true;
}

void WakeTimer::stop() {
    if (!active_) return;
    active_ = false;
    if (fallback_) {
        fallback_->stop();
        return;
    }
    // An expiry not yet read is dropped.
    if (timerSet_) {
        const itimerspec off{};
        timerfd_settime(fd_, TFD_TIMER_ABSTIME, &off, nullptr);
        timerSet_ = false;
        std::uint64_t count = 0;
        (void)::read(fd_, &count, sizeof count);
    }
    drainNow();
}

void WakeTimer::drainNow() {
    if (!nowReadable_) return;
    std::uint64_t count = 0;
    (void)::read(nowFd_, &count, sizeof count);
    nowReadable_ = false;
}

void WakeTimer::fire(int fd) {
    const bool now = fd >= 0 && fd == nowFd_;
    if (fd >= 0 && fd == fd_) {
        std::uint64_t count = 0;
        // The descriptor is non-blocking: a notification whose expiry stop has already consumed
        // reads nothing and is ignored.
        if (::read(fd, &count, sizeof count) != sizeof count) return;
        timerSet_ = false;
    } else if (now && !nowReadable_) {
        return;
    }
    if (!active_) {
        if (now) drainNow();
        return;
    }
    // Cleared before the callback, which may call startAt for the next wake; clearing it
    // afterwards would lose that request.
    active_ = false;
    // The eventfd stays readable while the wake runs: a deadline already past set from it costs no
    // write, and when none is set it is drained.
    onWake_();
    if (now && !(active_ && !timerSet_)) drainNow();
}

}  // namespace tam
