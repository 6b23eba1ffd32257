#pragma once
// Sending a support report to the report service: one multipart POST to "{base}/v1/support/reports"
// with the document and every attachment, the service's answer read into one reply for the page,
// and the send of the one prepared draft, at most once with success. Nothing here logs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "http/clients.hpp"
#include "http/http_client.hpp"
#include "json/value.hpp"
#include "support_reports/drafts.hpp"

namespace corvane::support_reports {

inline constexpr std::size_t upload_reply_max_bytes = 65536;
// How long a prepared draft may still be sent.
inline constexpr std::chrono::seconds draft_send_lifetime{82800};

using ClientMaker = std::function<common::Result<http::HttpClient>()>;

// The part's file name: the attachment's name with ".json" for health and settings, ".png" for
// screenshot, ".txt" for any other.
std::string attachment_file_name(std::string_view name);

// A Retry-After value as whole seconds: visible ASCII and tabs only, an optional "+", then digits
// alone that fit 64 bits; none for anything else (a date, a blank, a sign with a gap).
std::optional<std::uint64_t> support_retry_after(std::string_view value);

// The receipt of an accepted report, when the body is one: the four members of their types, an id
// "QX-" and 8 characters of Crockford's upper-case base 32, both times RFC 3339 with an offset, and
// attachments of the five known names holding "activity_log".
std::optional<Receipt> check_receipt(const json::Value& body);

// The request's form: the part "report" (`report_text`, the document as compact JSON), then one
// part per attachment in the draft's order, named after it, with its file name and content type.
// The parts read the bytes of `report_text` and the draft, which must outlive the form.
http::MultipartForm support_upload_form(const SupportReportDraft& draft,
                                        const std::string& report_text);

// Posts the draft (only its document and attachments are read) and answers {"ok": true,
// "receipt": {…}}, {"error": {"code", "retry_after_seconds"}, "ok": false} for a refusing status,
// or the error reply "unavailable" (no client), "network" (no answer) or "response_invalid".
json::Value upload_support_report(std::string_view base, const SupportReportDraft& draft,
                                  const ClientMaker& make_client = http::support_http_client);

// The send of the draft named `draft_id`, the tried lock of `reports` held throughout: "busy",
// "draft_missing", the stored reply of an earlier success (nothing sent again), "draft_expired"
// (more than 82,800 s after its preparation on `clock`), else the upload's reply, kept on the draft
// when it is a success.
json::Value send_support_report_draft(const std::string& draft_id, SupportReports& reports,
                                      common::Clock& clock, std::string_view base,
                                      const ClientMaker& make_client = http::support_http_client);

}  // namespace corvane::support_reports
