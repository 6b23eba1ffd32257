#pragma once
// The five settings the main loop reads on every pass, and the settings signature whose change
// makes the loop drop what it has recognised so far.

#include <string>

#include "db/database.hpp"
#include "engine/automation_engine.hpp"
#include "json/value.hpp"
#include "vision/backend_report.hpp"

namespace corvane::engine::runtime {

inline constexpr const char* default_app_package = "com.TechTreeGames.TheTower";

struct LoopSettings {
    std::string adb_device;  // empty: the default device
    std::string app_package = default_app_package;
    bool dry_run = false;
    vision::Backend backend = vision::Backend::model;
    double poll_interval = 1.0;  // seconds, clamped
};

// 0.1 to 30 s when finite, 1 s when not.
double clamp_poll_interval(double seconds);

// Each value taken only in its own JSON kind; a missing, mistyped or unreadable value reads as
// its default.
LoopSettings read_loop_settings(db::Database& database);

// [dry_run, poll interval, back-end name, automation_config_entries]; the list is read as it is
// (the caller holds its lock).
json::Value settings_signature(const LoopSettings& settings, AutomationList& automations);

}  // namespace corvane::engine::runtime
