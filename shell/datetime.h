// Date-times are days since 1899-12-30 with the time of day as the fraction.
#pragma once

#include <cmath>
#include <cstdint>

namespace tam {

inline constexpr double kMsPerDay = 86400000.0;

// A span of seconds in days.
constexpr double seconds(double s) { return s / 86400.0; }

// The millisecond part (0..999) of a date-time's time of day, rounded to the nearest millisecond.
inline int millisecondOf(double dateTime) {
    const double frac = std::abs(dateTime - std::trunc(dateTime));
    const auto msOfDay = static_cast<std::int64_t>(std::llround(frac * kMsPerDay));
    return static_cast<int>(msOfDay % 1000);
}

// Days since 1899-12-30 of a civil date (proleptic Gregorian).
inline double encodeDate(int year, int month, int day) {
    // Howard Hinnant's days_from_civil, shifted to the 1899-12-30 epoch.
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long daysFrom1970 = static_cast<long long>(era) * 146097 + doe - 719468;
    return static_cast<double>(daysFrom1970 + 25569);
}

inline double encodeTime(int hour, int minute, int second, int ms) {
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + ms) / kMsPerDay;
}

}  // namespace tam

namespace tam {
// The spans the screens and blinks wait for, in days: decimal fractions a hair under the exact
// spans, so that "now > start + span" holds on the frame that reaches it.
inline constexpr double kHalfSecond = 0.5 / 86400.0;
inline constexpr double kOneSecond = 1.0 / 86400.0;
inline constexpr double kFiveSeconds = 0.00005787037037;
inline constexpr double kTenSeconds = 0.00011574074074;
inline constexpr double kFifteenSeconds = 0.00017361111111;
inline constexpr double kTwoMinutes = 0.0013888888889;
}  // namespace tam
