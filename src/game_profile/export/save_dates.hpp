#pragma once
// The two forms a stored date arrives in (a save's {"$datetime_raw": n}, a tool export's RFC 3339
// text) made into the profile's date record, and raw save dates inside pass-through JSON made text.

#include <optional>

#include "game_profile/export/profile_record.hpp"
#include "json/value.hpp"

namespace corvane::game_profile {

// Ticks (100 ns) of 1970-01-01 and of the end of year 9999, counted from 0001-01-01.
inline constexpr std::int64_t unix_epoch_ticks = 621'355'968'000'000'000;
inline constexpr std::uint64_t end_of_year_9999_ticks = 3'155'378'976'000'000'000;

// The date record of one stored value, or none for nothing, a text that is no RFC 3339 date with
// offset, and anything but an object whose "$datetime_raw" is a non-negative integer. A text of
// written year 1 or lower is "unspecified" without utc; a raw value is converted only when its kind
// bits say UTC.
std::optional<SaveDateTime> normalize_save_date(const json::Value* value);

// A deep copy in which every object whose "$datetime_raw" holds a non-negative integer became
// {"$datetime_raw": its decimal text} (its other members dropped); other values keep place and
// content.
json::Value stringify_raw_dates(const json::Value& value);

// The object case of stringify_raw_dates: the same keys, each value converted.
json::Value convert_save_object(const json::Value& object);

}  // namespace corvane::game_profile
