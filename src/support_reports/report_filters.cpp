/*
 * Prunes JSON objects in place by one shared loop, which asks a predicate about each entry and
 * erases those it turns down. The settings filter decides by key alone, against a fixed list plus
 * one flagged key; the sent-report filter decides by value alone, from its age at the time passed
 * in. A value that is not an object is left untouched by both.
 */
#include "support_reports/report_filters.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace corvane::support_reports {
namespace {

constexpr std::array<std::string_view, 12> kReportedSettings = {"dry_run",
                                                                "log_level",
                                                                "app_package",
                                                                "poll_interval",
                                                                "stream_max_fps",
                                                                "stream_max_size",
                                                                "stream_bit_rate_mbps",
                                                                "click_jitter_px",
                                                                "detector_backend",
                                                                "detector_auto_report",
                                                                "health_daily_enabled",
                                                                "game_graphics_backend"};

// One second short of seven days, so an entry exactly seven days old is dropped.
constexpr std::int64_t kMaxReportAgeSecs = 604'799;

template <class Keep>
void erase_entries_unless(json::Value& object, Keep keep) {
    if (!object.is_object())
        return;
    // erase() hands back the entry after the removed one, so the iterator is advanced by hand only
    // when an entry stays; incrementing an erased iterator would be undefined.
    for (auto it = object.begin(); it != object.end();) {
        if (keep(it.key(), it.value()))
            ++it;
        else
            it = object.erase(it);
    }
}

bool recently_sent(const json::Value& value, std::int64_t now) {
    if (!value.is_number_integer())
        return false;  // texts, floats, null, objects, booleans
    // json keeps non-negative integers unsigned; those beyond i64 are not sending times.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    const auto sent = value.get<std::int64_t>();
    // The age in 128 bits: now - sent overflows i64 for sending times near the range's ends.
    const __int128 age = static_cast<__int128>(now) - static_cast<__int128>(sent);
    // With now at 1,000,000, a time of 395,201 has age 604,799 and stays, while 395,200 goes. A
    // time after now has a negative age and passes as well.
    return age <= kMaxReportAgeSecs;
}

}  // namespace

void filter_settings_snapshot(json::Value& settings, bool include_device) {
    erase_entries_unless(settings, [&](const std::string& key, const json::Value&) {
        // This key is not in the list above, so the flag alone decides it. Adding it to the list
        // would change nothing while this test comes first.
        if (key == "adb_device")
            return include_device;
        return std::find(kReportedSettings.begin(), kReportedSettings.end(), key) !=
               kReportedSettings.end();
    });
}

void prune_sent_reports(json::Value& sent_reports, std::int64_t now_unix_secs) {
    erase_entries_unless(sent_reports, [&](const std::string&, const json::Value& value) {
        return recently_sent(value, now_unix_secs);
    });
}

}  // namespace corvane::support_reports
