/*
 * Reads the main loop's settings from the database and condenses them, with the automation list,
 * into a value that can be compared between passes. Each setting starts at its default and is
 * overwritten only by a stored value of the right kind, so one bad entry does not disturb the
 * others.
 */
#include "engine/runtime/settings.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "db/settings.hpp"
#include "engine/list_routines.hpp"

namespace corvane::engine::runtime {
namespace {

// A failed read counts as an absent value.
std::optional<json::Value> stored(db::Database& database, std::string_view key) {
    auto value = db::get_setting(database, key);
    if (!value)
        return std::nullopt;
    return *value;
}

}  // namespace

// The finite test comes first because std::clamp would hand a NaN straight back. So 0.02 gives
// 0.1, 45 gives 30, and NaN or infinity gives 1.
double clamp_poll_interval(double seconds) {
    if (!std::isfinite(seconds))
        return 1.0;
    return std::clamp(seconds, 0.1, 30.0);
}

LoopSettings read_loop_settings(db::Database& database) {
    LoopSettings settings;
    if (auto device = stored(database, "adb_device"); device && device->is_string())
        settings.adb_device = device->get<std::string>();
    if (auto package = stored(database, "app_package"); package && package->is_string())
        settings.app_package = package->get<std::string>();
    if (auto dry_run = stored(database, "dry_run"); dry_run && dry_run->is_boolean())
        settings.dry_run = dry_run->get<bool>();
    // Only the exact text "legacy" switches the back end; other text keeps the model.
    if (auto backend = stored(database, "detector_backend");
        backend && backend->is_string() && backend->get<std::string>() == "legacy")
        settings.backend = vision::Backend::legacy;
    if (auto interval = stored(database, "poll_interval"); interval && interval->is_number())
        settings.poll_interval = clamp_poll_interval(interval->get<double>());
    return settings;
}

// Works on the clamped interval, so changing the stored value from 45 to 60 leaves the signature
// the same, as both read as 30.
json::Value settings_signature(const LoopSettings& settings, AutomationList& automations) {
    json::Value signature = json::Value::array();
    signature.push_back(settings.dry_run);
    signature.push_back(settings.poll_interval);
    signature.push_back(vision::backend_name(settings.backend));
    signature.push_back(automation_config_entries(automations));
    return signature;
}

}  // namespace corvane::engine::runtime
