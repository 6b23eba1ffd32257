/*
 * Makes dates from two sources uniform. normalize_save_date picks the path by JSON type: text goes
 * through the RFC 3339 parser, an object through its raw number, and both end in a SaveDateTime.
 * Separately, stringify_raw_dates and convert_save_object call each other to walk a whole JSON
 * tree and turn raw date numbers into text.
 */
#include "game_profile/export/save_dates.hpp"

#include <string>

#include "common/unicode.hpp"
#include "common/utc_time.hpp"

namespace corvane::game_profile {

namespace {

constexpr std::size_t raw_text_characters = 64;
// The low 62 bits of a raw date hold the ticks; the two bits above them hold the kind.
constexpr std::uint64_t tick_mask = (std::uint64_t{1} << 62) - 1;
constexpr std::int64_t ticks_per_second = 10'000'000;

// The integer of an object's "$datetime_raw" when it is a non-negative integer.
std::optional<std::uint64_t> raw_date_value(const json::Value& value) {
    if (!value.is_object())
        return std::nullopt;
    const auto member = value.find("$datetime_raw");
    if (member == value.end())
        return std::nullopt;
    return json::as_unsigned(*member);
}

// Kind values 2 and 3 both count as local. The raw text keeps the full number, kind bits included,
// so nothing is lost when utc stays absent.
SaveDateTime date_from_raw(std::uint64_t raw) {
    SaveDateTime date;
    date.raw = std::to_string(raw);
    const std::uint64_t kind_bits = raw >> 62;
    const std::uint64_t ticks = raw & tick_mask;
    date.kind = kind_bits == 0 ? "unspecified" : kind_bits == 1 ? "utc" : "local";
    // The bound keeps the year within four digits. The mask has already made ticks small enough
    // for the signed cast below.
    if (kind_bits == 1 && ticks < end_of_year_9999_ticks) {
        const std::int64_t since_epoch = static_cast<std::int64_t>(ticks) - unix_epoch_ticks;
        std::int64_t seconds = since_epoch / ticks_per_second;
        // Division truncates toward zero, so one tick before 1970 gives second 0 and remainder -1.
        // Stepping back to second -1 leaves 9,999,999 ticks, or 999,999,900 nanoseconds, which is
        // never negative.
        if (since_epoch % ticks_per_second < 0)
            --seconds;  // floor, for dates before 1970
        const std::int64_t nanos = (since_epoch - seconds * ticks_per_second) * 100;
        date.utc = common::format_rfc3339_utc(seconds, nanos);
    }
    return date;
}

std::optional<SaveDateTime> date_from_text(const std::string& text) {
    const auto parts = common::parse_rfc3339_parts(text);
    if (!parts)
        return std::nullopt;
    SaveDateTime date;
    // Parsing used the whole text; only the stored copy is cut to the limit.
    date.raw = std::string(common::first_characters(text, raw_text_characters));
    // The year as written decides, not the year of the instant in UTC.
    if (parts->year >= 2) {
        date.kind = "utc";
        date.utc = common::format_rfc3339_utc(parts->unix_seconds, parts->unix_nanos);
    } else {
        date.kind = "unspecified";
    }
    return date;
}

}  // namespace

std::optional<SaveDateTime> normalize_save_date(const json::Value* value) {
    if (value == nullptr)
        return std::nullopt;
    if (value->is_string())
        return date_from_text(value->get_ref<const std::string&>());
    if (const auto raw = raw_date_value(*value))
        return date_from_raw(*raw);
    return std::nullopt;
}

json::Value stringify_raw_dates(const json::Value& value) {
    if (value.is_object()) {
        // Tested before descending, because a match replaces the whole object.
        if (const auto raw = raw_date_value(value))
            return json::Value::object({{"$datetime_raw", std::to_string(*raw)}});
        return convert_save_object(value);
    }
    if (value.is_array()) {
        json::Value converted = json::Value::array();
        for (const auto& element : value)
            converted.push_back(stringify_raw_dates(element));
        return converted;
    }
    return json::clone_json_value(value);
}

// Tests only the members for raw dates, not the object passed in.
json::Value convert_save_object(const json::Value& object) {
    json::Value converted = json::Value::object();
    for (const auto& [key, member] : object.items())
        converted[key] = stringify_raw_dates(member);
    return converted;
}

}  // namespace corvane::game_profile
