/*
 * Checks two filters that edit a JSON object in place: one keeps only allowed settings, the other
 * drops sent-report times that are a week old or not whole numbers. Each test fills an object,
 * runs the filter and looks at which keys are left. Times near both ends of the 64-bit range are
 * included because a plain subtraction would overflow there.
 */
#include "support_reports/report_filters.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::support_reports {
namespace {

// Returns the keys in the object's own iteration order, so the expected lists in these tests are
// written alphabetically to match.
std::vector<std::string> keys_of(const json::Value& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

TEST(FilterSettingsSnapshot, DeviceSerialOnlyWithIncludeDevice) {
    const json::Value settings = {{"adb_device", "emulator-5554"}, {"dry_run", true}, {"x", 1}};
    // A copy, because the filter changes its argument and the same settings are needed again
    // below.
    json::Value automatic = settings;
    filter_settings_snapshot(automatic, false);
    EXPECT_EQ(keys_of(automatic), std::vector<std::string>{"dry_run"});
    json::Value prepared = settings;
    filter_settings_snapshot(prepared, true);
    EXPECT_EQ(keys_of(prepared), (std::vector<std::string>{"adb_device", "dry_run"}));
    EXPECT_EQ(prepared["adb_device"], "emulator-5554");
}

TEST(FilterSettingsSnapshot, KeysCompareExactlyAndEveryAllowedKeyStays) {
    const std::vector<std::string> allowed = {
        "app_package",   "click_jitter_px",       "detector_auto_report", "detector_backend",
        "dry_run",       "game_graphics_backend", "health_daily_enabled", "log_level",
        "poll_interval", "stream_bit_rate_mbps",  "stream_max_fps",       "stream_max_size"};
    json::Value settings = json::Value::object();
    for (const auto& key : allowed)
        settings[key] = key;
    // Near misses of allowed names, by case, a trailing blank and a trailing newline. A comparison
    // that trimmed or folded case would let them through.
    settings["Dry_run"] = 1;
    settings["dry_run "] = 2;
    settings["log_level\n"] = 3;
    filter_settings_snapshot(settings, false);
    EXPECT_EQ(keys_of(settings), allowed);
}

TEST(PruneSentReports, KeepsIntegerTimesWithinTheWeekAndFutureTimes) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::string name;
        json::Value value;
        bool stays;
    };
    // With now at 1,000,000 and a week of 604,800 seconds, 395,201 is 604,799 old and stays, while
    // 395,200 is exactly a week old and goes. Type counts as well as value: 1e3 is a whole number
    // but stored as a float, so it goes. The unsigned value is one above the signed maximum.
    const std::vector<Case> cases = {
        {"oldest_kept", 395'201, true},
        {"just_too_old", 395'200, false},
        {"now", 1'000'000, true},
        {"future", 1'000'050, true},
        {"signed_future", json::Value(static_cast<std::int64_t>(1'000'050)), true},
        {"float", 12.5, false},
        {"float_integral", 1e3, false},
        {"digits_text", "123", false},
        {"bool", true, false},
        {"null", nullptr, false},
        {"object", json::Value::object(), false},
        {"unsigned_beyond_i64", std::uint64_t{9'223'372'036'854'775'808ULL}, false},
        {"i64_max", kMax, true},
        {"i64_min", kMin, false},  // an age beyond i64: must go, not wrap round to "recent"
        {"i64_min_plus_one", kMin + 1, false},
    };
    json::Value record = json::Value::object();
    for (const auto& c : cases)
        record[c.name] = c.value;
    prune_sent_reports(record, 1'000'000);
    for (const auto& c : cases)
        EXPECT_EQ(record.contains(c.name), c.stays) << c.name;
}

TEST(PruneSentReports, AgeIsExactAtBothEndsOfTheRange) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    json::Value record = {{"old_far", kMin}, {"recent", kMin + 604'799}, {"gone", kMin + 4}};
    // Now is kMin + 604,804, so "gone" is exactly 604,800 old, "old_far" is 604,804 and "recent"
    // is 5.
    prune_sent_reports(record, kMin + 604'799 + 5);
    EXPECT_EQ(keys_of(record), std::vector<std::string>{"recent"});

    json::Value far_future = {{"max", kMax}};
    // The entry lies almost 2^64 seconds ahead. The distance does not fit in a signed 64-bit
    // value, yet the entry must still count as future; the next case is the same distance into the
    // past.
    prune_sent_reports(far_future, kMin);
    EXPECT_TRUE(far_future.contains("max"));
    json::Value ancient = {{"min", kMin}};
    prune_sent_reports(ancient, kMax);
    EXPECT_TRUE(ancient.empty());
}

}  // namespace
}  // namespace corvane::support_reports
