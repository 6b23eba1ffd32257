/*
 * Turns wall-clock instants into text or calendar days, and day text back into a date. The
 * functions that take an instant first call split for whole seconds, then break these down with
 * gmtime_r for UTC or localtime_r for the machine's zone. Both calls fill a tm owned by the
 * caller, so concurrent calls share no result buffer. parse_day works apart from these, on a
 * shrinking view of its input.
 */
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
    // floor rounds toward the past on both sides of the epoch, where a plain duration_cast would
    // round toward zero.
    const auto ms = floor<milliseconds>(time.time_since_epoch()).count();
    // Floor division, so 1969-12-31T23:59:59.999Z stays in the right second.
    long long secs = ms / 1000;
    long long rest = ms % 1000;
    // Integer division truncates toward zero and leaves a negative rest before the epoch: -1500 ms
    // gives -1 and -500, corrected here to -2 s and 500 ms.
    if (rest < 0) {
        rest += 1000;
        secs -= 1;
    }
    return {static_cast<std::time_t>(secs), static_cast<long>(rest)};
}

std::string day_text(const std::tm& tm) {
    // tm counts years from 1900 and months from 0.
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

Day local_day(WallTime time) {
    const SplitTime parts = split(time);
    std::tm tm{};
    localtime_r(&parts.seconds, &tm);
    return Day{std::chrono::year{tm.tm_year + 1900},
               std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
               std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

std::string format_day(Day day) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()),
                       static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

std::optional<Day> parse_day(std::string_view text) {
    // Digits up to the next '-' (at most `max_digits` of them, at least one).
    const auto take_number = [&text](std::size_t max_digits) -> std::optional<int> {
        std::size_t digits = 0;
        int value = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            // Reached only when one more digit follows a full field, so "20261-01-01" is refused,
            // not cut. The limit also keeps value at 9999 or less, far from overflow.
            if (digits == max_digits)
                return std::nullopt;
            value = value * 10 + (text[digits] - '0');
            ++digits;
        }
        if (digits == 0)
            return std::nullopt;
        // Both helpers cut what they read off the captured text, so the calls below must follow
        // the order of the written date.
        text.remove_prefix(digits);
        return value;
    };
    const auto take_dash = [&text] {
        if (text.empty() || text.front() != '-')
            return false;
        text.remove_prefix(1);
        return true;
    };
    const auto year = take_number(4);
    if (!year || !take_dash())
        return std::nullopt;
    const auto month = take_number(2);
    if (!month || !take_dash())
        return std::nullopt;
    const auto day = take_number(2);
    if (!day || !text.empty())
        return std::nullopt;
    const Day date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                   std::chrono::day{static_cast<unsigned>(*day)}};
    // Digit counts alone would let month 13 or 2026-02-30 through; ok() knows the month lengths
    // and leap years.
    if (!date.ok())
        return std::nullopt;
    return date;
}

std::string format_rfc3339_seconds(WallTime time) {
    const SplitTime parts = split(time);
    std::tm tm{};
    gmtime_r(&parts.seconds, &tm);
    return fmt::format("{}T{:02}:{:02}:{:02}Z", day_text(tm), tm.tm_hour, tm.tm_min, tm.tm_sec);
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
