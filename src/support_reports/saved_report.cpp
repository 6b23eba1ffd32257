/*
 * Writes the prepared draft to a file in three stages: copy under the lock, ask the user for a
 * path, then write. The copy is complete before the dialog opens, so the file holds the draft as
 * it was when the save began. Every outcome, including dismissal, comes back as a JSON reply.
 */
#include "support_reports/saved_report.hpp"

#include <optional>

namespace corvane::support_reports {

json::Value saved_report_document(const SupportReportDraft& draft) {
    json::Value document = json::Value::object();
    document["attachments"] = support_attachment_json(draft.attachments);
    document["format"] = std::string(saved_report_format);
    document["report"] = json::clone_json_value(draft.report);
    return document;
}

json::Value save_support_report_draft(const std::string& draft_id, SupportReports& reports,
                                      platform::FileDialogs& dialogs,
                                      const ReportFileWriter& writer) {
    // Declared outside the block so that the copy outlives the lock, which is released at the
    // closing brace.
    std::optional<json::Value> document;
    {
        auto tried = reports.try_lock();
        if (!tried || !tried->has_value())
            return support_error_reply("busy");
        // Two of the stars open the layers checked above; the third reaches the optional draft,
        // which may itself be empty.
        const std::optional<SupportReportDraft>& draft = ***tried;
        if (!draft || draft->id != draft_id)
            return support_error_reply("draft_missing");
        document = saved_report_document(*draft);
    }
    // The dialog waits for the user with the lock released, so a prepare or send can run.
    const auto chosen = dialogs.save(platform::SaveRequest{"Save support report",
                                                           {{"Support report", {"json"}}},
                                                           "corvane-report-" + draft_id + ".json"});
    if (!chosen)
        return support_error_reply("save_failed");
    // Dismissal must be ruled out before the path is dereferenced below.
    if (chosen->is_dismissed())
        return json::Value{{"cancelled", true}, {"ok", false}};
    if (!writer(*chosen->path, json::to_pretty_text(*document)))
        return support_error_reply("save_failed");
    return json::Value{{"ok", true}};
}

}  // namespace corvane::support_reports
