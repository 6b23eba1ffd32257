/*
 * Turns one day's counts, together with settings, the install id, gem totals and a system report,
 * into a single JSON object. build_daily_health_report fills the members from small helpers that
 * each write one section, then walks the finished tree once to bound it in place. A failed read of
 * the settings, the enabled automations or the gem totals becomes false, an empty array or null,
 * so the builder has no error path of its own. The members can be filled in any order, but the
 * sanitising walk has to come last. No state is kept between calls.
 */
#include "health/day_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/unicode.hpp"
#include "common/version.hpp"
#include "db/settings.hpp"
#include "db/stats.hpp"
#include "health/install_id.hpp"
#include "health/report_keys.hpp"
#include "system_info/system_report.hpp"

namespace corvane::health {
namespace {

constexpr std::size_t kMaxReportText = 64;
// The report itself is depth 1, so an automation's events object sits at depth 4 (report,
// automations, one automation, events) and stays within this limit.
constexpr int kNullDepth = 7;
constexpr std::size_t kMaxEnabledAutomations = 48;

bool ends_with(std::string_view text, std::string_view suffix) {
    // The sizes are compared first because the subtraction is unsigned and would wrap when the
    // suffix is the longer text.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Unsigned 32-bit sums that stop at the largest count instead of wrapping.
void add_saturating(std::uint32_t& total, std::uint32_t count) {
    // With total at 4294967290 and count at 10, room is 5 and total ends at 4294967295. The
    // subtraction cannot wrap, as total is at most the maximum.
    const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - total;
    total += std::min(room, count);
}

json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::json_string_from_string(*text) : json::Value(nullptr);
}

json::Value percentile(const LatencyHistogram& histogram, double q) {
    // A missing percentile is written as null, which keeps "no value" apart from a measured 0.
    const auto value = histogram_percentile(histogram, q);
    return value ? json::json_unsigned(*value) : json::Value(nullptr);
}

// Seconds as hours to one decimal, halves away from zero.
double tenths_of_hours(double seconds) {
    // 360 seconds are a tenth of an hour, so the rounding is done in whole tenths: 5000 s gives
    // 13.89, then 14, then 1.4.
    return std::round(seconds / 360.0) / 10.0;
}

json::Value count_map_json(const CountMap& map) {
    // Created as an object up front so that an empty map is written as {} and not as null.
    json::Value object = json::Value::object();
    for (const auto& [key, count] : map)
        object[key] = json::json_unsigned(count);
    return object;
}

// A copy of `key` of the object, or null when the object or the key is missing.
json::Value copy_member(const json::Value& object, std::string_view key) {
    // Null for a non-object lets lookups be chained: a missing outer member passes null on to the
    // inner lookup, which gives null again.
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? json::Value(nullptr) : json::clone_json_value(*found);
}

std::string os_text(const json::Value& system_report) {
    const json::Value os = copy_member(system_report, "os");
    const json::Value kernel = copy_member(system_report, "kernel");
    // With neither text present the joined text is "? ", and the trim below leaves "?". A missing
    // kernel alone also leaves a trailing space for the trim to remove.
    std::string joined = os.is_string() ? os.get<std::string>() : std::string("?");
    joined += ' ';
    if (kernel.is_string())
        joined += kernel.get<std::string>();
    // Trimmed before the cut, so white space at the start does not use up part of the 64
    // characters.
    return std::string(common::first_characters(common::trim_white_space(joined), kMaxReportText));
}

json::Value device_json(const Device& device) {
    json::Value out = json::Value::object();
    out["adb_drops"] = json::json_unsigned(device.adb_drops);
    out["capture_ms_p50"] = percentile(device.capture_ms, 0.5);
    out["capture_ms_p95"] = percentile(device.capture_ms, 0.95);
    out["dpi"] = device.dpi ? json::json_unsigned(*device.dpi) : json::Value(nullptr);
    out["kind"] = optional_text(device.kind);
    // The size is a two-element array with the width first, such as [1080, 1920]. An unknown size
    // is an explicit null, so the key is still set.
    if (device.screen) {
        out["screen"] = json::Value::array({json::json_unsigned(device.screen->first),
                                            json::json_unsigned(device.screen->second)});
    } else {
        out["screen"] = nullptr;
    }
    out["ui_scale"] = device.ui_scale ? json::json_double(*device.ui_scale) : json::Value(nullptr);
    return out;
}

json::Value memory_json(const Memory& memory) {
    json::Value out = json::Value::object();
    out["longest_uptime_h"] =
        json::json_double(tenths_of_hours(static_cast<double>(memory.longest_uptime_s)));
    out["private_peak"] = json::json_unsigned(memory.private_peak);
    if (memory.private_start.empty()) {
        out["private_start_p50"] = nullptr;
    } else {
        // Sorted in a copy, because the record belongs to the caller and is const here.
        std::vector<std::uint64_t> sorted = memory.private_start;
        std::sort(sorted.begin(), sorted.end());
        // For an even number of samples this takes the upper of the two middle values: 100, 200,
        // 300, 400 gives index 2, so 300. The empty case is handled above, as index 0 would not
        // exist there.
        out["private_start_p50"] = json::json_unsigned(sorted[sorted.size() / 2]);
    }
    return out;
}

json::Value sessions_json(const Counts& counts) {
    json::Value out = json::Value::object();
    out["app_starts"] = json::json_unsigned(counts.app_starts);
    out["engine_hours"] = json::json_double(tenths_of_hours(counts.engine_secs));
    out["engine_runs"] = json::json_unsigned(counts.engine_runs);
    out["ends"] = count_map_json(counts.ends);
    out["unclean_exits"] = json::json_unsigned(counts.unclean_exits);
    return out;
}

json::Value vision_json(const VisionCounts& vision) {
    json::Value out = json::Value::object();
    out["detect_ms_p50"] = percentile(vision.detect_ms, 0.5);
    out["detect_ms_p95"] = percentile(vision.detect_ms, 0.95);
    out["fail_stages"] = count_map_json(vision.fail_stages);
    out["model_version"] = optional_text(vision.model_version);
    out["standbys"] = json::json_unsigned(vision.standbys);
    out["starts"] = count_map_json(vision.starts);
    return out;
}

json::Value ocr_json(const Ocr& ocr) {
    json::Value out = json::Value::object();
    out["cli_fallbacks"] = json::json_unsigned(ocr.cli_fallbacks);
    out["reads"] = json::json_unsigned(ocr.reads);
    out["timeouts"] = json::json_unsigned(ocr.timeouts);
    return out;
}

json::Value cpu_json(const json::Value& system_report) {
    // Without a cpu object this is null, and the three lookups below then give null each.
    const json::Value cpu = copy_member(system_report, "cpu");
    json::Value out = json::Value::object();
    out["features"] = copy_member(cpu, "features");
    out["logical_cores"] = copy_member(cpu, "logical_cores");
    out["vendor"] = copy_member(cpu, "vendor");
    return out;
}

json::Value features_json(db::Database& database) {
    json::Value out = json::Value::object();
    json::Value enabled = json::Value::array();
    // A failed read leaves the array empty, so in the report it looks the same as no automation
    // being enabled.
    if (auto names = db::enabled_automations(database)) {
        for (std::size_t i = 0; i < names->size() && i < kMaxEnabledAutomations; ++i)
            enabled.push_back(json::json_string_from_string((*names)[i]));
    }
    out["enabled_automations"] = std::move(enabled);
    bool dry_run = false;
    // The read must succeed and a value must be stored. Only a JSON boolean true then turns the
    // flag on; the text "true" or the number 1 leaves it false.
    if (auto stored = db::get_setting(database, "dry_run"); stored && *stored) {
        dry_run = (*stored)->is_boolean() && (*stored)->get<bool>();
    }
    out["dry_run"] = dry_run;
    bool legacy = false;
    if (auto stored = db::get_setting(database, "detector_backend"); stored && *stored) {
        legacy = (*stored)->is_string() && (*stored)->get_ref<const std::string&>() == "legacy";
    }
    out["legacy_chosen"] = legacy;
    return out;
}

void sanitize_text(std::string& text) {
    // Removed before the cut, so that dropped characters do not count towards the 64.
    std::erase(text, '\0');
    // kept is a view into text itself, so only its size is used for the cut; it must not be read
    // after the resize.
    const std::string_view kept = common::first_characters(text, kMaxReportText);
    if (kept.size() < text.size())
        text.resize(kept.size());
}

}  // namespace

// The tests are independent, not exclusive, so one event can add to several totals:
// "action_failed" counts in both actions_failed and failed. For example tap_action 3,
// action_failed 1 and nuke_fleet_fired 2 give actions 3, actions_failed 1, failed 1, ok 2 and
// recovered 0. Events that match no test still appear in the events map.
json::Value write_automation_counts(const CountMap& events) {
    std::uint32_t actions = 0;
    std::uint32_t actions_failed = 0;
    std::uint32_t failed = 0;
    std::uint32_t ok = 0;
    std::uint32_t recovered = 0;
    for (const auto& [name, count] : events) {
        if (ends_with(name, "_action"))
            add_saturating(actions, count);
        if (name == "action_failed")
            add_saturating(actions_failed, count);
        if (ends_with(name, "_failed") || ends_with(name, "_timeout"))
            add_saturating(failed, count);
        if (name == "claim" || ends_with(name, "_confirmed") || name == "nuke_fleet_fired")
            add_saturating(ok, count);
        if (ends_with(name, "_recovery"))
            add_saturating(recovered, count);
    }
    json::Value out = json::Value::object();
    out["actions"] = json::json_unsigned(actions);
    out["actions_failed"] = json::json_unsigned(actions_failed);
    out["events"] = count_map_json(events);
    out["failed"] = json::json_unsigned(failed);
    out["ok"] = json::json_unsigned(ok);
    out["recovered"] = json::json_unsigned(recovered);
    return out;
}

json::Value automation_counts_map(const std::map<std::string, CountMap>& automations) {
    json::Value out = json::Value::object();
    for (const auto& [id, events] : automations)
        out[id] = write_automation_counts(events);
    return out;
}

void sanitize_report_value(json::Value& value, int depth) {
    // Tested for containers only, so a number or a text held directly by a depth 6 object is kept.
    // The test also bounds the recursion.
    if ((value.is_array() || value.is_object()) && depth >= kNullDepth) {
        value = nullptr;
        return;
    }
    if (value.is_string()) {
        sanitize_text(value.get_ref<std::string&>());
    } else if (value.is_array()) {
        for (auto& element : value)
            sanitize_report_value(element, depth + 1);
    } else if (value.is_object()) {
        // Keys are filtered before the walk, so dropped members are not visited.
        keep_report_key(value);
        for (auto& element : value)
            sanitize_report_value(element, depth + 1);
    }
}

json::Value build_daily_health_report(db::Database& database, common::Day day,
                                      const Counts& counts) {
    return build_daily_health_report(database, day, counts, system_info::system_info_report());
}

json::Value build_daily_health_report(db::Database& database, common::Day day, const Counts& counts,
                                      const json::Value& system_report) {
    const std::string day_text = common::format_day(day);
    json::Value report = json::Value::object();
    report["app"] = json::json_string_from_str(common::app_version);
    report["automations"] = automation_counts_map(counts.automations);
    report["cpu"] = cpu_json(system_report);
    report["day"] = day_text;
    report["device"] = device_json(counts.device);
    // The gem totals are looked up by the same day text that the report carries, not by the
    // current date.
    auto earned = db::daily_gem_totals(database, day_text);
    report["earned"] = earned ? std::move(*earned) : json::Value(nullptr);
    report["features"] = features_json(database);
    report["game"] = optional_text(counts.game);
    report["install_id"] = health_install_id(database);
    report["memory_mib"] = memory_json(counts.memory);
    report["ocr"] = ocr_json(counts.ocr);
    report["os"] = os_text(system_report);
    report["panics_caught"] = json::json_unsigned(counts.panics_caught);
    // The inner lookup gives null when memory_mib is missing, and the outer one turns that into a
    // null total.
    report["ram_mib"] = copy_member(copy_member(system_report, "memory_mib"), "total");
    report["schema"] = json::json_unsigned(1);
    report["sessions"] = sessions_json(counts);
    // Rounded to whole seconds, halves away from zero, but still written as a double: 12.5 becomes
    // 13.
    report["unrecognized_screen_s"] = json::json_double(std::round(counts.unrecognized_secs));
    report["vision"] = vision_json(counts.vision);
    report["watchdog_game_restarts"] = json::json_unsigned(counts.watchdog_game_restarts);
    // Runs after the last member is set, because texts such as the game version and the map keys
    // are copied in without a limit of their own here.
    sanitize_report_value(report, 1);
    return report;
}

}  // namespace corvane::health
