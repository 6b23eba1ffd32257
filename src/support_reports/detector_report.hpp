#pragma once
// The report the program sends by itself when detection falls back to the legacy detectors: one
// detached thread "detector-report" per fallback passes the gate (the switch detector_auto_report,
// once per kind of fallback and run, once a week after a success), builds a draft of its own from
// the fallback record, the detector's log lines, the settings and the health summaries, sends it
// with up to three tries and stores the outcome in the detector back-end report. The user's draft
// is never touched. Log target "app_lib::support_reports", lines beginning "[support] ".
//
// Besides redaction, every text of it passes redact_identifiers with the configured and the
// resolved serial: the report leaves unseen, so it carries no serial, address or e-mail, and no
// screenshot, application log or contact data.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "adb/device_facts.hpp"
#include "adb/devices.hpp"
#include "common/clock.hpp"
#include "common/random_id.hpp"
#include "common/result.hpp"
#include "common/thread_starter.hpp"
#include "db/database.hpp"
#include "engine/automation_engine.hpp"
#include "json/value.hpp"
#include "support_reports/drafts.hpp"
#include "support_reports/upload.hpp"
#include "system_info/system_report.hpp"
#include "vision/backend_report.hpp"

namespace corvane::support_reports {

inline constexpr std::int64_t report_week_seconds = 604800;
inline constexpr std::size_t detector_log_max_lines = 200;
inline constexpr std::string_view no_detector_log_lines = "No detector log lines.";

// What one automatic report runs on; the device, system, back-end and health sources are
// functions so a test can script them, the real ones by default (no health without one set).
struct DetectorReportParts {
    std::shared_ptr<db::Database> database;  // required
    // None (not registered yet): no descriptors. Only tried, never waited for.
    engine::SharedEngine engine;
    std::optional<std::filesystem::path> log_file;  // Corvane.log; none when its folder is unknown
    std::filesystem::path config_file;
    std::shared_ptr<common::Clock> clock = common::system_clock();
    common::ThreadStarter starter = common::default_thread_starter();
    std::string base;  // the service API base
    ClientMaker make_client = http::support_http_client;

    std::function<common::Result<std::string>(std::string_view configured)> resolve_device =
        adb::resolve_device;
    std::function<std::optional<std::string>(std::string_view serial, std::string_view name)>
        read_device_prop = adb::read_device_prop;
    std::function<json::Value()> system_report = system_info::system_info_report;
    std::function<json::Value()> backend_report = vision::vision_backend_report;
    // The stored daily health summaries as JSON; none when no day is stored (and when unset).
    std::function<std::optional<std::string>()> health_snapshot;
    // The source of the report's id.
    common::RandomByteSource random_bytes = common::fill_random_bytes;
};

// "<sha>|1.31.0+0|<stage>|<reason piece>" of the record as handed over: "-" for a missing sha or
// stage; the reason's text before its first ":" without ASCII digits, its first 80 characters.
std::string report_key(const json::Value& record);

// The outcome of the last try's reply: "Report {report_id} sent" ("?" without one) or
// "Report not sent: {code}" ("unknown" without one).
std::string detector_report_outcome(const json::Value& reply);

// Starts the detached thread "detector-report" for the record and returns at once; a thread that
// cannot be made is logged at WARN and nothing else happens.
void spawn_detector_fallback_report(DetectorReportParts parts, json::Value record);

// The thread's body: the attempt, its outcome logged at INFO and stored in the back-end report.
void detector_report_thread_main(DetectorReportParts parts, json::Value record);

// The gate, the draft, up to three tries (after 0, 30 and 120 s on the parts' clock, again only
// after "server_error", "rate_limited" or "network") and the record of a success in
// detector_reports_sent; gives the outcome text.
std::string send_detector_fallback_report(const DetectorReportParts& parts, json::Value record);

// The draft of one fallback: the record with `system` and `vision`, redacted, as its diagnostics;
// the detector log lines, the settings without adb_device and the health summaries attached.
// Without a report id (the random source failed) there is no draft: the failure's text.
common::Result<SupportReportDraft> build_detector_fallback_report(const DetectorReportParts& parts,
                                                                  json::Value record);

// Test support: forget the keys tried in this process.
void reset_detector_report_state_for_test();

}  // namespace corvane::support_reports
