#include "platform/qt/pacing.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QTimer>
#include <glib.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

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
        return t && t->nowDue_;
    }
    static gboolean check(GSource* s) {
        const WakeTimer* t = of(s);
        return t && (t->nowDue_ || (g_source_query_unix_fd(s, t->fdTag_) & G_IO_IN) != 0);
    }
    static gboolean dispatch(GSource* s, GSourceFunc, gpointer) {
        if (WakeTimer* t = of(s)) t->wake();
        return G_SOURCE_CONTINUE;
    }
    static GSourceFuncs funcs;
};

GSourceFuncs WakeTimer::Source::funcs = {&prepare, &check, &dispatch, nullptr, nullptr, nullptr};

WakeTimer::WakeTimer(std::function<void()> onWake) : onWake_(std::move(onWake)) {
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    const QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    if (fd_ >= 0 && loop && loop->inherits("QEventDispatcherGlib")) {
        // The context the loop iterates: this thread's default, which Qt makes its own.
        GMainContext* context = g_main_context_ref_thread_default();
        source_ = reinterpret_cast<Source*>(g_source_new(&Source::funcs, sizeof(Source)));
        source_->owner = this;
        fdTag_ = g_source_add_unix_fd(&source_->base, fd_, G_IO_IN);
        // As Qt's own sources: a source that may not recurse is taken out of the poll and put back
        // around each dispatch, and each of those wakes the loop with a write of its own.
        g_source_set_can_recurse(&source_->base, TRUE);
        g_source_attach(&source_->base, context);
        g_main_context_unref(context);
        return;
    }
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
    if (deadlineNs <= monotonicNs()) {
        if (source_) {
            nowDue_ = true;
            return;
        }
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
    bool due = nowDue_;
    nowDue_ = false;
    if (timerSet_) {
        // Set again for later by what the loop served before this pass reached it, it reads nothing.
        std::uint64_t count = 0;
        if (::read(fd_, &count, sizeof count) == sizeof count) {
            timerSet_ = false;
            due = true;
        }
    }
    if (!due || !active_) return;
    active_ = false;
    onWake_();
}

void WakeTimer::stop() {
    if (!active_) return;
    active_ = false;
    nowDue_ = false;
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
