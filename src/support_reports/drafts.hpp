#pragma once
// The one prepared support report the application keeps: the state `reports` that the prepare,
// save and send commands share. Each of them only tries its lock, so none ever waits behind
// another; a broken lock answers "busy" as a held one does.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "common/poison_mutex.hpp"
#include "json/value.hpp"
#include "support_reports/attachments.hpp"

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

}  // namespace corvane::support_reports
