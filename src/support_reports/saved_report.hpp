#pragma once
// Saving the prepared support report to a file the user picks: the draft's document and every
// attachment as one indented JSON file "corvane-support-report-v1".

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/atomic_file.hpp"
#include "common/result.hpp"
#include "json/value.hpp"
#include "platform/shell_dialogs.hpp"
#include "support_reports/drafts.hpp"

namespace corvane::support_reports {

inline constexpr std::string_view saved_report_format = "corvane-support-report-v1";

// {attachments, format, report} for the draft.
json::Value saved_report_document(const SupportReportDraft& draft);

using ReportFileWriter =
    std::function<common::Result<void>(const std::filesystem::path&, std::string_view)>;

// Copies the draft named `draft_id` under a tried lock, asks where to save it with the lock
// released, and writes the file in one step (owner-only; a failed write leaves any old file as
// it was). {"ok": true}; {"cancelled": true, "ok": false}; or the error reply "busy",
// "draft_missing" or "save_failed".
json::Value save_support_report_draft(
    const std::string& draft_id, SupportReports& reports, platform::FileDialogs& dialogs,
    const ReportFileWriter& writer = common::write_file_replacing);

}  // namespace corvane::support_reports
