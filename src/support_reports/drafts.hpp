#pragma once
// The one prepared support report the application keeps: the state `reports` that the prepare, save
// and send commands share. Each of them only tries its lock, so none ever waits behind another; a
// broken lock answers "busy" as a held one does. Preparing a report checks the user's request,
// gathers the evidence (activity log, application log, settings, health, screenshot), builds the
// document and keeps it all as the one draft; nothing leaves the computer here.
//
// The support_reports unit builds, saves and sends this draft (report_document, attachments,
// saved_report, upload) and the report the program sends by itself on a detector fallback
// (detector_report). What a report carries passes redaction first, which fails closed. Preparation
// reads its sources through PrepareSources, so tests hand in their own.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adb/device_facts.hpp"
#include "adb/devices.hpp"
#include "adb/screen_capture.hpp"
#include "common/clock.hpp"
#include "common/poison_mutex.hpp"
#include "common/result.hpp"
#include "db/database.hpp"
#include "engine/automation_engine.hpp"
#include "health/health_counters.hpp"
#include "json/value.hpp"
#include "support_reports/attachments.hpp"
#include "support_reports/report_records.hpp"

namespace corvane::support_reports {

struct SupportReportDraft {
    std::string id;  // the report's client_report_id
    std::vector<ReportAttachment>
        attachments;  // activity_log, app_log, settings, health, screenshot
    common::MonoTime created{};
    json::Value report;                      // the report document
    std::optional<json::Value> send_result;  // the reply of a successful send, repeated on resend
};

using SupportReports = common::PoisonMutex<std::optional<SupportReportDraft>>;

// {"error": {"code": code}, "ok": false}
json::Value support_error_reply(std::string_view code);

// Whether the text is a reply address the report accepts: dot-separated runs of the usual local
// characters, "@", and at least two domain labels of 1 to 63 letters, digits or inner hyphens.
// The byte limits of the address are the caller's.
bool is_report_email(std::string_view text);

inline constexpr std::size_t report_description_max_chars = 4000;
inline constexpr std::size_t report_diagnostics_max_bytes = 131072;
inline constexpr std::size_t report_activity_log_max_bytes = 8388608;
inline constexpr std::size_t activity_log_attachment_max_bytes = 1048576;
inline constexpr std::size_t app_log_attachment_max_bytes = 2097152;
inline constexpr std::size_t screenshot_max_bytes = 4194304;
inline constexpr std::size_t report_document_max_bytes = 65536;

inline constexpr std::string_view app_log_warning =
    "Application log unavailable; Activity Log is included.";
inline constexpr std::string_view settings_warning =
    "Settings exceeded the attachment limit and were omitted.";

// What a preparation reads from the computer and the device. The device calls, the health
// snapshot and the operating-system text are functions so a test can script them; program_sources
// fills them with the real ones.
struct PrepareSources {
    std::shared_ptr<db::Database> database;  // required
    // None: no descriptors and no engine status (no capture size from the engine).
    engine::SharedEngine engine;
    // Corvane.log in the log folder; none when the folder could not be determined.
    std::optional<std::filesystem::path> log_file;
    std::filesystem::path config_file;
    std::shared_ptr<common::Clock> clock = common::system_clock();

    // The serial for the configured one (may be empty), or why there is no device.
    std::function<common::Result<std::string>(std::string_view configured)> resolve_device =
        adb::resolve_device;
    std::function<adb::DeviceInfo(std::string_view serial)> device_info = adb::device_info;
    // One PNG of the screen; none when the capture failed.
    std::function<std::optional<std::string>(std::string_view serial)> capture_png =
        adb::capture_png_bytes;
    // The stored daily health summaries as JSON; none when no day is stored (and when unset).
    std::function<std::optional<std::string>()> health_snapshot;
    std::function<std::string()> os_version = read_os_version;
};

// The running program's sources: adb's device calls, the health counters' snapshot over the
// store (none without counters), read_os_version. The database is required.
PrepareSources program_sources(std::shared_ptr<db::Database> database, engine::SharedEngine engine,
                               std::shared_ptr<health::HealthCounters> health,
                               std::optional<std::filesystem::path> log_file,
                               std::filesystem::path config_file,
                               std::shared_ptr<common::Clock> clock);

// Checks the request (before any lock, device call or file access), then, holding the tried lock
// of `reports` throughout, gathers the evidence and builds the document, and keeps it as the one
// draft in place of the previous one. The reply is {attachments, can_send, draft_id, ok, report,
// screenshot, warnings}, or the error reply "validation_failed", "busy", "unavailable",
// "capture_failed", "screenshot_too_large" or "payload_too_large"; a failure keeps the previous
// draft. Every text taken from the computer passes redact_text and then redact_identifiers with the
// configured and the resolved serial; the description only redact_text; the contact address, the
// document's device serial and the adb_device setting stay as they are.
json::Value prepare_support_report_draft(const ReportInput& input, const PrepareSources& sources,
                                         SupportReports& reports);

}  // namespace corvane::support_reports
