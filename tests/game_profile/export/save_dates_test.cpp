// Stored dates into the profile's date record, and raw dates in pass-through JSON made text.

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "game_profile/export/save_dates.hpp"
#include "json/value.hpp"

namespace corvane::game_profile {
namespace {

// Checks how a stored date, either a raw 64-bit number or a text, becomes a record of raw text,
// kind and optional UTC time, and how raw numbers inside other JSON become text. A raw value keeps
// its kind in the top two bits and a count of 100 ns ticks since year 1 in the lower 62; this
// constant sets the kind to UTC. The tables build inputs from the two constants, so a row's name
// states its offset in ticks.
constexpr std::uint64_t utc_bit = std::uint64_t{1} << 62;
// Ticks at 2024-01-01T00:00:00: 738,885 days of 86,400 seconds with 10,000,000 ticks to the
// second.
constexpr std::uint64_t jan_2024 = 638'396'640'000'000'000;

// json_unsigned keeps the number unsigned, which matters for kind bits 2 and 3, whose values
// exceed the signed 64-bit range.
json::Value raw(std::uint64_t value) {
    return json::Value::object({{"$datetime_raw", json::json_unsigned(value)}});
}

// The result is dereferenced unchecked, so the text must be valid JSON.
json::Value parse(const char* text) {
    return *json::parse_json_value(text);
}

TEST(NormalizeSaveDate, RawAndTextDates) {
    // The fraction takes 0, 3, 6 or 9 digits, the shortest that loses nothing: 10,000 ticks are 1
    // ms and give .001, and 1,234,567 ticks give .123456700. One tick past the last of 9999 leaves
    // utc empty but the kind stays "utc". For texts, the year as written decides: year 1 is
    // "unspecified" even if its UTC time falls in year 2, while year 2 is "utc" even if its UTC
    // time falls in year 1.
    const struct {
        const char* name;
        json::Value value;
        std::string raw;
        std::string kind;
        std::optional<std::string> utc;
    } rows[] = {
        {"UTC 2024-01-01", raw(utc_bit + jan_2024), std::to_string(utc_bit + jan_2024), "utc",
         "2024-01-01T00:00:00+00:00"},
        {"+1,234,567 ticks", raw(utc_bit + jan_2024 + 1'234'567),
         std::to_string(utc_bit + jan_2024 + 1'234'567), "utc",
         "2024-01-01T00:00:00.123456700+00:00"},
        {"+10,000 ticks", raw(utc_bit + jan_2024 + 10'000),
         std::to_string(utc_bit + jan_2024 + 10'000), "utc", "2024-01-01T00:00:00.001+00:00"},
        {"+10 ticks", raw(utc_bit + jan_2024 + 10), std::to_string(utc_bit + jan_2024 + 10), "utc",
         "2024-01-01T00:00:00.000001+00:00"},
        {"UTC, ticks 0", raw(utc_bit), "4611686018427387904", "utc", "0001-01-01T00:00:00+00:00"},
        {"the last tick of 9999", raw(utc_bit + 3'155'378'975'999'999'999ULL),
         std::to_string(utc_bit + 3'155'378'975'999'999'999ULL), "utc",
         "9999-12-31T23:59:59.999999900+00:00"},
        {"the end of 9999", raw(utc_bit + 3'155'378'976'000'000'000ULL),
         std::to_string(utc_bit + 3'155'378'976'000'000'000ULL), "utc", std::nullopt},
        {"100 ns before 1970", raw(utc_bit + 621'355'967'999'999'999ULL),
         std::to_string(utc_bit + 621'355'967'999'999'999ULL), "utc",
         "1969-12-31T23:59:59.999999900+00:00"},
        {"kind bits 2", raw((std::uint64_t{2} << 62) + jan_2024),
         std::to_string((std::uint64_t{2} << 62) + jan_2024), "local", std::nullopt},
        {"kind bits 3", raw((std::uint64_t{3} << 62) + jan_2024),
         std::to_string((std::uint64_t{3} << 62) + jan_2024), "local", std::nullopt},
        {"kind bits 0", raw(jan_2024), std::to_string(jan_2024), "unspecified", std::nullopt},
        {"a raw date with another member", parse(R"({"$datetime_raw":7,"x":1})"), "7",
         "unspecified", std::nullopt},
        {"year 1 with Z", "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", "unspecified",
         std::nullopt},
        {"year 1 that is year 2 in UTC", "0001-12-31T23:00:00-02:00", "0001-12-31T23:00:00-02:00",
         "unspecified", std::nullopt},
        {"year 2 that is year 1 in UTC", "0002-01-01T00:30:00+01:00", "0002-01-01T00:30:00+01:00",
         "utc", "0001-12-31T23:30:00+00:00"},
        {"an offset", "2025-03-01T10:00:00+02:00", "2025-03-01T10:00:00+02:00", "utc",
         "2025-03-01T08:00:00+00:00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto date = normalize_save_date(&row.value);
        // Fatal, since the lines below dereference the date.
        ASSERT_TRUE(date);
        EXPECT_EQ(date->raw, row.raw);
        EXPECT_EQ(date->kind, row.kind);
        EXPECT_EQ(date->utc, row.utc);
    }
}

TEST(NormalizeSaveDate, LongTextsKeepSixtyFourCharacters) {
    const std::string text =
        "2025-03-01T10:00:00.12345678901234567890123456789012345678901234+02:00";
    // 19 characters of date and time, a point, 44 digits and a 6-character offset make 70, so a
    // cut at 64 removes exactly the offset.
    ASSERT_EQ(text.size(), 70u);
    const json::Value value = text;
    const auto date = normalize_save_date(&value);
    ASSERT_TRUE(date);
    EXPECT_EQ(date->raw, text.substr(0, 64));
    // The hour is 08 and not 10, so the offset was applied from the full text before raw was cut.
    // The fraction is cut to nine digits.
    EXPECT_EQ(date->utc, "2025-03-01T08:00:00.123456789+00:00");
}

TEST(NormalizeSaveDate, NoDate) {
    // A null pointer stands for an absent field and gives no date.
    EXPECT_FALSE(normalize_save_date(nullptr));
    // Refused are an impossible day, a text without an offset, and raw members that are negative,
    // fractional or text; the raw member must be an unsigned integer.
    for (const char* text :
         {R"("2025-02-30T00:00:00Z")", R"("not a date")", R"("2025-03-01T10:00:00")", "5", "true",
          "[]", "{}", "null", R"({"$datetime_raw":-1})", R"({"$datetime_raw":1.5})",
          R"({"$datetime_raw":"7"})"}) {
        SCOPED_TRACE(text);
        const json::Value value = parse(text);
        EXPECT_FALSE(normalize_save_date(&value));
    }
}

TEST(StringifyRawDates, RawDatesBecomeTextAtAnyDepth) {
    // A recognised raw date is replaced by an object with the one key, so x is dropped. With -1 or
    // 1.0 the object isn't a raw date and passes unchanged.
    const struct {
        const char* input;
        const char* output;
    } rows[] = {
        {R"({"$datetime_raw":7,"x":1})", R"({"$datetime_raw":"7"})"},
        {R"([1,{"a":[{"$datetime_raw":7,"x":1}]},"t"])",
         R"([1,{"a":[{"$datetime_raw":"7"}]},"t"])"},
        {R"({"$datetime_raw":-1})", R"({"$datetime_raw":-1})"},
        {R"({"$datetime_raw":1.0})", R"({"$datetime_raw":1.0})"},
        {R"({"b":{"$datetime_raw":18446744073709551615},"a":2.5,"c":null})",
         R"({"a":2.5,"b":{"$datetime_raw":"18446744073709551615"},"c":null})"},
        {"-3", "-3"},
        {"{}", "{}"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(json::to_compact_text(stringify_raw_dates(parse(row.input))), row.output);
    }
    EXPECT_EQ(json::to_compact_text(convert_save_object(json::Value::object())), "{}");
}

}  // namespace
}  // namespace corvane::game_profile
