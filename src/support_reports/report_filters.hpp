#pragma once
// Which entries of the support report's keyed maps survive: the settings copied into a report and
// the record of automatic reports already sent. Both filter in place and keep the key order.

#include <cstdint>

#include "json/value.hpp"

namespace corvane::support_reports {

// Keeps only the allowed setting keys (exact, case-sensitive); "adb_device" only with
// include_device, which the automatic report leaves false so the device serial stays out.
void filter_settings_snapshot(json::Value& settings, bool include_device);

// Keeps the entries whose value is a signed 64-bit Unix time at most 604,799 s before now, or any
// time after now. Anything else (text, float, unsigned beyond i64, null, objects) goes.
void prune_sent_reports(json::Value& sent_reports, std::int64_t now_unix_secs);

}  // namespace corvane::support_reports
