#include "common/time_format.hpp"

#include <ctime>

#include <fmt/format.h>

namespace corvane::common {

namespace {

struct SplitTime {
    std::time_t seconds;
    long millis;  // 0..999, also before the epoch
};

SplitTime split(WallTime time) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(time.time_since_epoch()).count();
    // Floor division, so 1969-12-31T23:59:59.999Z stays in the right second.
    long long secs = ms / 1000;
    long long rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        secs -= 1;
    }
    return {static_cast<std::time_t>(secs), static_cast<long>(rest)};
}

std::string day_text(const std::tm& tm) {
    return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace

std::string format_utc_millis(WallTime time) {
    const SplitTime parts = split(time);
    std::tm tm{};
    gmtime_r(&parts.seconds, &tm);
    return fmt::format("{}T{:02}:{:02}:{:02}.{:03}Z", day_text(tm), tm.tm_hour, tm.tm_min,
                       tm.tm_sec, parts.millis);
}

std::string format_local_day(WallTime time) {
    const SplitTime parts = split(time);
    std::tm tm{};
    localtime_r(&parts.seconds, &tm);
    return day_text(tm);
}

std::string format_utc_day(WallTime time) {
    const SplitTime parts = split(time);
    std::tm tm{};
    gmtime_r(&parts.seconds, &tm);
    return day_text(tm);
}

std::string format_utc_file_stamp(WallTime time) {
    const SplitTime parts = split(time);
    std::tm tm{};
    gmtime_r(&parts.seconds, &tm);
    return fmt::format("{}-{:02}{:02}{:02}", day_text(tm), tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace corvane::common
