#include "platform/qt/pacing.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QTimer>
#include <glib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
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

std::int64_t tickDueNs(std::int64_t nowNs, std::uint32_t tick) {
    constexpr std::int64_t ms = 1000000;
    const std::uint32_t ahead = tick - static_cast<std::uint32_t>(nowNs / ms);
    if (ahead == 0 || ahead >= 0x80000000u) return nowNs;
    return (nowNs / ms + ahead) * ms;
}

void sleepUntilNs(std::int64_t deadlineNs) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadlineNs / 1000000000);
    ts.tv_nsec = static_cast<long>(deadlineNs % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

struct WakeTimer::Source {
    GSource base;
    WakeTimer* owner;

    static WakeTimer* of(GSource* s) { return reinterpret_cast<Source*>(s)->owner; }
    static gboolean prepare(GSource* s, gint* timeout) {
        *timeout = -1;
        const WakeTimer* t = of(s);
        if (!t) return FALSE;
        if (t->nowDue_) return TRUE;
        if (t->deadline_ == 0) return FALSE;
        const std::int64_t left = t->deadline_ - monotonicNs();
        if (left <= 0) return TRUE;
        // GLib counts whole milliseconds, rounded up here: the loop's wait (see Loop) is to the
        // nanosecond.
        *timeout = static_cast<gint>(std::min<std::int64_t>((left + 999999) / 1000000, 1 << 30));
        return FALSE;
    }
    static gboolean check(GSource* s) {
        const WakeTimer* t = of(s);
        return t && (t->nowDue_ || (t->deadline_ != 0 && t->deadline_ <= monotonicNs()));
    }
    static gboolean dispatch(GSource* s, GSourceFunc, gpointer) {
        if (WakeTimer* t = of(s)) t->wake();
        return G_SOURCE_CONTINUE;
    }
    static GSourceFuncs funcs;
};

GSourceFuncs WakeTimer::Source::funcs = {&prepare, &check, &dispatch, nullptr, nullptr, nullptr};

// The GLib loop's own wait, for a thread whose loop has WakeTimers: until the soonest of their
// moments to the nanosecond (GLib's timeout counts milliseconds), in the one ppoll that also
// watches the loop's descriptors. The frame's wake is then one system call, not a sleep and a poll.
// Whatever wakes the loop before that moment (a key, a motion of the mouse) is served at once; from
// then on, while such things keep coming, the loop sleeps through to the moment and then takes all
// that came together, as one wake-up a frame.
struct WakeTimer::Loop {
    GMainContext* context = nullptr;
    GPollFunc next = nullptr;
    std::vector<const WakeTimer*> timers;
    int throughInput = 0;  // waits left that sleep through what comes
    static constexpr int kThroughInput = 60;  // about a second of frames

    static Loop& current() {
        // Never destroyed: the loop may still wait after the thread's other locals are gone.
        thread_local Loop* const loop = new Loop;
        return *loop;
    }
    static gint poll(GPollFD* fds, guint n, gint timeout) {
        static_assert(sizeof(GPollFD) == sizeof(pollfd) && offsetof(GPollFD, revents) == offsetof(pollfd, revents));
        Loop& loop = current();
        std::int64_t until = 0;
        for (const WakeTimer* t : loop.timers)
            if (t->active_ && t->deadline_ != 0 && (until == 0 || t->deadline_ < until)) until = t->deadline_;
        if (until == 0 || timeout == 0) return loop.next(fds, n, timeout);
        const std::int64_t now = monotonicNs();
        // Another source may want the loop sooner.
        if (timeout > 0) until = std::min(until, now + std::int64_t{timeout} * 1000000);
        if (until <= now) return loop.next(fds, n, 0);
        if (loop.throughInput > 0) {
            sleepUntilNs(until);
            const gint ready = loop.next(fds, n, 0);
            loop.throughInput = ready > 0 ? kThroughInput : loop.throughInput - 1;
            return ready;
        }
        const std::int64_t wait = until - now;
        const timespec ts{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
        const int ready = ppoll(reinterpret_cast<pollfd*>(fds), n, &ts, nullptr);
        if (ready > 0) loop.throughInput = kThroughInput;
        return ready;
    }
};

WakeTimer::WakeTimer(std::function<void()> onWake) : onWake_(std::move(onWake)) {
    const QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    if (loop && loop->inherits("QEventDispatcherGlib")) {
        // The context the loop iterates: this thread's default, which Qt makes its own.
        GMainContext* context = g_main_context_ref_thread_default();
        source_ = reinterpret_cast<Source*>(g_source_new(&Source::funcs, sizeof(Source)));
        source_->owner = this;
        // As Qt's own sources: a source that may not recurse is taken out of the poll and put back
        // around each dispatch, and each of those wakes the loop with a write of its own.
        g_source_set_can_recurse(&source_->base, TRUE);
        g_source_attach(&source_->base, context);
        Loop& wait = Loop::current();
        if (wait.context != context) {
            wait.context = context;
            wait.next = g_main_context_get_poll_func(context);
            g_main_context_set_poll_func(context, &Loop::poll);
        }
        wait.timers.push_back(this);
        g_main_context_unref(context);
        return;
    }
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    nowFd_ = fd_ >= 0 ? eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) : -1;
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
    if (source_) {
        std::vector<const WakeTimer*>& timers = Loop::current().timers;
        timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
        // Destroyed from its own wake, the source outlives this until the wake returns.
        source_->owner = nullptr;
        g_source_destroy(&source_->base);
        g_source_unref(&source_->base);
    }
    notifier_.reset();
    nowNotifier_.reset();
    if (fd_ >= 0) ::close(fd_);
    if (nowFd_ >= 0) ::close(nowFd_);
}

void WakeTimer::startAt(std::int64_t deadlineNs) {
    if (fallback_) {
        active_ = true;
        const std::int64_t wait = std::max<std::int64_t>(0, deadlineNs - monotonicNs());
        fallback_->start(static_cast<int>((wait + 999999) / 1000000));
        return;
    }
    stop();
    active_ = true;
    if (source_) {
        // A moment already come is the source ready at once; a later one, the loop's wait.
        if (deadlineNs <= monotonicNs())
            nowDue_ = true;
        else
            deadline_ = std::max<std::int64_t>(deadlineNs, 1);
        return;
    }
    if (deadlineNs <= monotonicNs()) {
        // Left readable by the wake that is running now, it wakes the loop again as it stands.
        if (!nowReadable_) {
            const std::uint64_t one = 1;
            (void)::write(nowFd_, &one, sizeof one);
            nowReadable_ = true;
        }
        return;
    }
    drainNow();
    itimerspec at{};
    at.it_value.tv_sec = static_cast<time_t>(deadlineNs / 1000000000);
    at.it_value.tv_nsec = static_cast<long>(deadlineNs % 1000000000);
    timerfd_settime(fd_, TFD_TIMER_ABSTIME, &at, nullptr);
    timerSet_ = true;
}

void WakeTimer::wake() {
    const bool due = nowDue_ || (deadline_ != 0 && deadline_ <= monotonicNs());
    if (!due || !active_) return;
    nowDue_ = false;
    deadline_ = 0;
    active_ = false;
    onWake_();
}

void WakeTimer::stop() {
    if (!active_) return;
    active_ = false;
    nowDue_ = false;
    deadline_ = 0;
    if (fallback_) {
        fallback_->stop();
        return;
    }
    // One that fired meanwhile is dropped.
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
        if (::read(fd, &count, sizeof count) != sizeof count) return;
        timerSet_ = false;
    } else if (now && !nowReadable_) {
        return;
    }
    if (!active_) {
        if (now) drainNow();
        return;
    }
    active_ = false;
    // The eventfd stays readable while the wake runs: a wake set for now again from it costs no
    // write, and none set for now drains it.
    onWake_();
    if (now && !(active_ && !timerSet_)) drainNow();
}

}  // namespace tam
