/*
 * Converts timestamp text to instants or broken-down parts, and writes instants back as UTC text.
 * Reading has two stages: a forward-moving cursor checks the shape and collects plain numbers,
 * then a separate step checks calendar and clock ranges and computes the instant. Writing splits
 * the time into a day and a non-negative remainder first, so that instants before 1970 come out
 * right. Nothing is shared between calls.
 */
#include "common/utc_time.hpp"

#include <chrono>
#include <cstdint>

#include <fmt/format.h>

namespace corvane::common {

namespace {

using namespace std::chrono;

// Whole seconds a nanosecond WallTime can hold, with room for a fraction and an offset.
constexpr std::int64_t kMaxAbsSeconds = 9'223'372'036LL - 2 * 86'400;

// Reads the text from left to right. position_ never passes the end of the text, which the size
// arithmetic below depends on. digits and literal leave the position unchanged when they fail,
// whereas fraction may already have consumed the dot.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool digits(int count, int& out) {
        // Compares the remaining length rather than adding to the position; the subtraction cannot
        // wrap, because position_ is at most the text size.
        if (text_.size() - position_ < static_cast<std::size_t>(count))
            return false;
        int value = 0;
        for (int index = 0; index < count; ++index) {
            const char c = text_[position_ + static_cast<std::size_t>(index)];
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        position_ += static_cast<std::size_t>(count);
        out = value;
        return true;
    }
    bool literal(char expected) {
        if (position_ >= text_.size() || text_[position_] != expected)
            return false;
        ++position_;
        return true;
    }
    std::optional<char> next() {
        if (position_ >= text_.size())
            return std::nullopt;
        return text_[position_++];
    }
    // An optional "." and one or more digits; the first nine give the nanoseconds.
    bool fraction(std::int64_t& nanos) {
        nanos = 0;
        if (!literal('.'))
            return true;
        int count = 0;
        while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
            // Digits past the ninth are consumed but dropped. They still raise count, so the
            // padding below does nothing for them and the text after the fraction is read from the
            // right place.
            if (count < 9)
                nanos = nanos * 10 + (text_[position_] - '0');
            ++count;
            ++position_;
        }
        if (count == 0)
            return false;
        // Scales a short fraction up to nanoseconds: ".5" gives 5 with a count of 1, and eight
        // multiplications make it 500,000,000.
        for (int pad = count; pad < 9; ++pad)
            nanos *= 10;
        return true;
    }
    bool rest_is(std::string_view expected) const { return text_.substr(position_) == expected; }
    bool at_end() const { return position_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// Numbers as read, with only their digit count checked: a month of 13 or an hour of 99 can stand
// here, so whoever uses them must check the ranges first.
struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::int64_t nanos = 0;
};

// "YYYY-MM-DD" <one of separators> "HH:MM:SS[.f]".
bool read_fields(Cursor& cursor, std::string_view separators, Fields& fields) {
    if (!(cursor.digits(4, fields.year) && cursor.literal('-') && cursor.digits(2, fields.month) &&
          cursor.literal('-') && cursor.digits(2, fields.day))) {
        return false;
    }
    const auto separator = cursor.next();
    // next() has already consumed the character, so a wrong separator fails the whole read; there
    // is no second try.
    if (!separator || separators.find(*separator) == std::string_view::npos)
        return false;
    return cursor.digits(2, fields.hour) && cursor.literal(':') &&
           cursor.digits(2, fields.minute) && cursor.literal(':') &&
           cursor.digits(2, fields.second) && cursor.fraction(fields.nanos);
}

// The instant of the fields read as UTC and moved back by `offset_seconds`.
std::optional<WallTime> to_instant(const Fields& fields, std::int64_t offset_seconds) {
    // The casts to unsigned lose nothing, because the cursor accepts no sign and so yields no
    // negative number.
    const year_month_day date{year{fields.year}, month{static_cast<unsigned>(fields.month)},
                              day{static_cast<unsigned>(fields.day)}};
    if (!date.ok() || fields.hour > 23 || fields.minute > 59 || fields.second > 60) {
        return std::nullopt;
    }
    std::int64_t nanos = fields.nanos;
    int second = fields.second;
    if (second == 60) {
        second = 59;
        nanos = 999'999'999;
    }
    // Widening the day count before multiplying keeps the sum in 64 bits. The offset is subtracted
    // because local time runs ahead of UTC by it: 10:00:00+02:00 gives 36,000 - 7,200 = 28,800
    // seconds into the day, which is 08:00 UTC.
    const std::int64_t seconds =
        static_cast<std::int64_t>(sys_days{date}.time_since_epoch().count()) * 86'400 +
        fields.hour * 3'600 + fields.minute * 60 + second - offset_seconds;
    // This must come before the conversion below, where seconds become 64-bit nanoseconds and a
    // year such as 9999 would overflow.
    if (seconds > kMaxAbsSeconds || seconds < -kMaxAbsSeconds)
        return std::nullopt;
    return WallTime{
        duration_cast<WallTime::duration>(std::chrono::seconds{seconds} + nanoseconds{nanos})};
}

struct UtcParts {
    year_month_day date;
    hh_mm_ss<nanoseconds> time;
    std::int64_t nanos;
};

UtcParts split_utc(WallTime time) {
    const auto nanos_since = duration_cast<nanoseconds>(time.time_since_epoch());
    // floor rounds towards the earlier day where a plain cast would round towards zero. One
    // nanosecond before 1970 gives day -1 and a remainder of 86,399,999,999,999 ns, so it prints
    // as 23:59:59.999999999 on 1969-12-31.
    const auto days_since = floor<days>(nanos_since);
    const auto in_day = nanos_since - days_since;
    return {year_month_day{sys_days{days_since}}, hh_mm_ss<nanoseconds>{in_day},
            (in_day % seconds{1}).count()};
}

// The fields and the zone of an RFC 3339 text ("Z" or a "+hh:mm"/"-hh:mm" offset), the whole
// text read.
bool read_rfc3339(std::string_view text, Fields& fields, std::int64_t& offset_seconds) {
    Cursor cursor(text);
    if (!read_fields(cursor, "Tt ", fields))
        return false;
    const auto zone = cursor.next();
    if (!zone)
        return false;
    offset_seconds = 0;
    if (*zone == '+' || *zone == '-') {
        int hours = 0;
        int minutes = 0;
        if (!(cursor.digits(2, hours) && cursor.literal(':') && cursor.digits(2, minutes)) ||
            hours > 23 || minutes > 59) {
            return false;
        }
        // The sign covers hours and minutes together: "-05:30" gives -(18,000 + 1,800) = -19,800.
        offset_seconds = (hours * 3'600 + minutes * 60) * (*zone == '-' ? -1 : 1);
    } else if (*zone != 'Z' && *zone != 'z') {
        return false;
    }
    return cursor.at_end();
}

}  // namespace

std::optional<WallTime> parse_rfc3339(std::string_view text) {
    Fields fields;
    std::int64_t offset_seconds = 0;
    if (!read_rfc3339(text, fields, offset_seconds))
        return std::nullopt;
    return to_instant(fields, offset_seconds);
}

std::optional<WallTime> parse_utc_without_offset(std::string_view text, char separator,
                                                 std::string_view suffix) {
    Cursor cursor(text);
    Fields fields;
    // The view points at the by-value parameter, which outlives this call, so a one-character set
    // of separators needs no string.
    if (!read_fields(cursor, std::string_view(&separator, 1), fields))
        return std::nullopt;
    if (!cursor.rest_is(suffix))
        return std::nullopt;
    return to_instant(fields, 0);
}

std::string format_utc_compact_nanos(WallTime time) {
    const UtcParts parts = split_utc(time);
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}.{:09}Z", int(parts.date.year()),
                       unsigned(parts.date.month()), unsigned(parts.date.day()),
                       parts.time.hours().count(), parts.time.minutes().count(),
                       parts.time.seconds().count(), parts.nanos);
}

std::string format_rfc3339_micros(WallTime time) {
    const UtcParts parts = split_utc(time);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", int(parts.date.year()),
                       unsigned(parts.date.month()), unsigned(parts.date.day()),
                       parts.time.hours().count(), parts.time.minutes().count(),
                       parts.time.seconds().count(), parts.nanos / 1000);
}

std::optional<Rfc3339Parts> parse_rfc3339_parts(std::string_view text) {
    Fields fields;
    std::int64_t offset_seconds = 0;
    if (!read_rfc3339(text, fields, offset_seconds))
        return std::nullopt;
    const year_month_day date{year{fields.year}, month{static_cast<unsigned>(fields.month)},
                              day{static_cast<unsigned>(fields.day)}};
    // The same limits as in to_instant, repeated because this path skips the nanosecond range
    // check; a change to one must be made in the other.
    if (!date.ok() || fields.hour > 23 || fields.minute > 59 || fields.second > 60)
        return std::nullopt;
    // The written fields are kept unchanged, while the instant uses the adjusted second. For
    // 2016-12-31T23:59:60Z, second stays 60, but unix_seconds is that of 23:59:59 and unix_nanos
    // is 999,999,999.
    Rfc3339Parts parts;
    parts.year = fields.year;
    parts.month = fields.month;
    parts.day = fields.day;
    parts.hour = fields.hour;
    parts.minute = fields.minute;
    parts.second = fields.second;
    parts.fraction_nanos = fields.nanos;
    parts.offset_seconds = offset_seconds;
    int second = fields.second;
    std::int64_t nanos = fields.nanos;
    if (second == 60) {
        second = 59;
        nanos = 999'999'999;
    }
    // The result stays in whole seconds, so every year that four digits can express fits in 64
    // bits.
    parts.unix_seconds =
        static_cast<std::int64_t>(sys_days{date}.time_since_epoch().count()) * 86'400 +
        fields.hour * 3'600 + fields.minute * 60 + second - offset_seconds;
    parts.unix_nanos = nanos;
    return parts;
}

std::string format_rfc3339_utc(std::int64_t unix_seconds, std::int64_t nanos) {
    std::int64_t day_count = unix_seconds / 86'400;
    std::int64_t in_day = unix_seconds % 86'400;
    // Integer division rounds towards zero, so a time before 1970 leaves a negative remainder. For
    // -1 the quotient is 0 and the remainder -1, corrected to day -1 and second 86,399, which is
    // 23:59:59.
    if (in_day < 0) {
        in_day += 86'400;
        --day_count;
    }
    const year_month_day date{sys_days{days{day_count}}};
    std::string text =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                    in_day / 3'600, in_day % 3'600 / 60, in_day % 60);
    // Picks the shortest group of digits that loses nothing: 481,000,000 gives ".481", 481,500,000
    // gives ".481500" and 1 gives ".000000001".
    if (nanos != 0) {
        if (nanos % 1'000'000 == 0)
            text += fmt::format(".{:03}", nanos / 1'000'000);
        else if (nanos % 1'000 == 0)
            text += fmt::format(".{:06}", nanos / 1'000);
        else
            text += fmt::format(".{:09}", nanos);
    }
    return text + "+00:00";
}

std::string format_rfc3339_utc(WallTime time) {
    const auto since = duration_cast<nanoseconds>(time.time_since_epoch()).count();
    std::int64_t seconds = since / 1'000'000'000;
    std::int64_t nanos = since % 1'000'000'000;
    // Borrows a second so that the fraction is never negative: -1 ns becomes second -1 with
    // 999,999,999 ns.
    if (nanos < 0) {
        nanos += 1'000'000'000;
        --seconds;
    }
    return format_rfc3339_utc(seconds, nanos);
}

}  // namespace corvane::common
