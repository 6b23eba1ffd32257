#pragma once
// The journal, <scenario>.journal: one JSON line per arrival and one per exit of every call.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "scenario_files.hpp"

namespace fake_adb {

// CLOCK_MONOTONIC in nanoseconds, the clock behind the tests' std::chrono::steady_clock.
std::int64_t monotonic_ns();

// Appends one line with a single write; the caller holds the StateLock.
void append_journal(const ScenarioFiles& files, const nlohmann::json& line);

// Compact JSON, invalid UTF-8 replaced rather than failing.
std::string compact(const nlohmann::json& value);

}  // namespace fake_adb
