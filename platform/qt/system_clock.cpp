#include "platform/qt/system_clock.h"

#include <cerrno>
#include <ctime>

#include "shell/datetime.h"

namespace tam {

namespace {

double encodeLocal(const tm& local, int milliseconds) {
    return encodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           encodeTime(local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
}

}  // namespace

double localDateTime(long long unixSeconds, int milliseconds) {
    const time_t t = static_cast<time_t>(unixSeconds);
    tm local{};
    localtime_r(&t, &local);
    return encodeLocal(local, milliseconds);
}

double SystemClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Read several times a frame; the local time changes from one second to the next, so the
    // zone is looked up once a second.
    if (ts.tv_sec != second_) {
        const time_t t = ts.tv_sec;
        localtime_r(&t, &local_);
        second_ = ts.tv_sec;
    }
    return encodeLocal(local_, static_cast<int>(ts.tv_nsec / 1000000));
}

double SystemClock::elapsed() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const long long ns = static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    if (monotonicBaseNs_ < 0) {
        elapsedBase_ = now();
        monotonicBaseNs_ = ns;
    }
    return elapsedBase_ + static_cast<double>(ns - monotonicBaseNs_) / (kMsPerDay * 1e6);
}

std::uint32_t SystemClock::tickCount() const {
    // Milliseconds since boot in 32 bits: its readers take unsigned differences, which go on
    // across the wrap.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
    return static_cast<std::uint32_t>(ms);
}

void SystemClock::sleepMs(std::uint32_t ms) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void SystemClock::sleepUntilTick(std::uint32_t tick) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto nowMs =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
    const std::uint32_t ahead = tick - static_cast<std::uint32_t>(nowMs);
    if (ahead == 0 || ahead >= 0x80000000u) return;
    // The counter reads tick from the start of that millisecond on.
    const std::uint64_t at = nowMs + ahead;
    timespec until{};
    until.tv_sec = static_cast<time_t>(at / 1000);
    until.tv_nsec = static_cast<long>(at % 1000) * 1000000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

std::uint32_t SystemClock::randomSeed() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const auto mixed =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000000007u ^ static_cast<std::uint64_t>(ts.tv_nsec);
    return static_cast<std::uint32_t>(mixed ^ (mixed >> 32));
}

}  // namespace tam
