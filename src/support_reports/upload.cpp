/*
 * Sends a draft to the report service and reduces whatever comes back to one JSON reply. The draft
 * is found, checked for an earlier success and for age, then posted as a multipart form; the
 * answer passes through transport, body, status and receipt checks in that order, and the first
 * failure decides the reply. A success is stored on the shared draft while its lock is still held,
 * which is what stops a second upload.
 */
#include "support_reports/upload.hpp"

#include <array>
#include <limits>
#include <utility>

#include "common/utc_time.hpp"

namespace corvane::support_reports {
namespace {

constexpr std::string_view receipt_alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::array<std::string_view, 5> known_attachments{"health", "app_log", "settings",
                                                            "screenshot", "activity_log"};

bool is_known_attachment(std::string_view name) {
    for (std::string_view known : known_attachments)
        if (known == name)
            return true;
    return false;
}

bool is_receipt_id(std::string_view id) {
    if (id.size() != 11 || !id.starts_with("QX-"))
        return false;
    for (char c : id.substr(3))
        if (receipt_alphabet.find(c) == std::string_view::npos)
            return false;
    return true;
}

// Both the offset and the date are what an RFC 3339 date-time must carry.
bool is_rfc3339_with_offset(std::string_view text) {
    return common::parse_rfc3339_parts(text).has_value();
}

std::string reports_url(std::string_view base) {
    // All trailing slashes are dropped, so a base with none, one or several gives the same
    // address.
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    return std::string(base) + "/v1/support/reports";
}

std::string_view code_for_status(long status) {
    switch (status) {
        case 400:
        case 415:
            return "validation_failed";
        case 413:
            return "payload_too_large";
        case 429:
            return "rate_limited";
        case 503:
            return "reports_disabled";
        // Takes in every status not listed, including success codes other than 200 and 201: a 204
        // is reported as "server_error" because no receipt is expected with it.
        default:
            return "server_error";
    }
}

json::Value refused_reply(long status, std::optional<std::uint64_t> retry_after) {
    json::Value error = json::Value::object();
    error["code"] = std::string(code_for_status(status));
    error["retry_after_seconds"] =
        retry_after ? json::json_unsigned(*retry_after) : json::Value(nullptr);
    json::Value reply = json::Value::object();
    reply["error"] = std::move(error);
    reply["ok"] = false;
    return reply;
}

}  // namespace

std::string attachment_file_name(std::string_view name) {
    std::string file(name);
    if (name == "health" || name == "settings")
        return file + ".json";
    if (name == "screenshot")
        return file + ".png";
    return file + ".txt";
}

std::optional<std::uint64_t> support_retry_after(std::string_view value) {
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (!(byte == '\t' || (byte >= 0x20 && byte <= 0x7E)))
            return std::nullopt;
    }
    // One sign at most is dropped: "+120" gives 120, while "+" is left empty and "++5" meets a
    // non-digit, so both give none.
    if (value.starts_with('+'))
        value.remove_prefix(1);
    if (value.empty())
        return std::nullopt;
    std::uint64_t seconds = 0;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. After the
        // digits 1844674407370955161 a final 5 just fits the 64-bit maximum; with a final 6 the
        // bound falls to 1844674407370955160 and the value is refused.
        if (seconds > (most - digit) / 10)
            return std::nullopt;
        seconds = seconds * 10 + digit;
    }
    return seconds;
}

std::optional<Receipt> check_receipt(const json::Value& body) {
    if (!body.is_object())
        return std::nullopt;
    // The reader takes its value by value and `body` is const, so it gets a clone.
    auto receipt = support_receipt_from_value(json::clone_json_value(body));
    if (!receipt || !is_receipt_id(receipt->report_id) ||
        !is_rfc3339_with_offset(receipt->received_at) ||
        !is_rfc3339_with_offset(receipt->retention_until))
        return std::nullopt;
    bool has_activity_log = false;
    // One unknown name rejects the whole receipt. Repeated names pass, and an empty list fails
    // below because "activity_log" is required.
    for (const std::string& name : receipt->attachments) {
        if (!is_known_attachment(name))
            return std::nullopt;
        has_activity_log = has_activity_log || name == "activity_log";
    }
    if (!has_activity_log)
        return std::nullopt;
    return std::move(*receipt);
}

http::MultipartForm support_upload_form(const SupportReportDraft& draft,
                                        const std::string& report_text) {
    http::MultipartForm form;
    form.parts.reserve(draft.attachments.size() + 1);
    // The document goes first and carries no file name; the attachment parts that follow each have
    // one.
    form.parts.push_back(
        http::FormPart{"report", std::nullopt, std::string(json_content_type), report_text});
    for (const ReportAttachment& attachment : draft.attachments)
        form.parts.push_back(http::FormPart{attachment.name, attachment_file_name(attachment.name),
                                            attachment.content_type, attachment.content});
    return form;
}

json::Value upload_support_report(std::string_view base, const SupportReportDraft& draft,
                                  const ClientMaker& make_client) {
    // An empty std::function would throw when called, so it falls back to the default client.
    auto client = make_client ? make_client() : http::support_http_client();
    if (!client)
        return support_error_reply("unavailable");
    http::RequestOptions options;
    options.body_limit = upload_reply_max_bytes;
    // A body that breaks off after the head is an unreadable answer, not a missing one.
    options.body_failure_in_reply = true;
    // Kept in a named local because the form refers to these bytes until post() returns; a
    // temporary would be gone too early.
    const std::string report_text = json::to_compact_text(draft.report);
    auto reply = client->post(reports_url(base), support_upload_form(draft, report_text), options);
    if (!reply)
        return support_error_reply("network");

    std::optional<std::uint64_t> retry_after;
    if (const auto header = reply->headers.find("retry-after"); header != reply->headers.end())
        retry_after = support_retry_after(header->second);
    // Checked before the status, so a refusal whose body broke off or ran past 65,536 bytes is
    // answered "response_invalid" and its status and retry time are not passed on.
    if (reply->body_error || reply->body_over_limit)
        return support_error_reply("response_invalid");

    if (reply->status != 200 && reply->status != 201)
        return refused_reply(reply->status, retry_after);
    auto body = json::parse_json_value(reply->body);
    // A body that does not parse is handed on as null, which check_receipt turns down as a
    // non-object, so both cases end in the same reply.
    const std::optional<Receipt> receipt = check_receipt(body ? *body : json::Value(nullptr));
    if (!receipt)
        return support_error_reply("response_invalid");
    json::Value accepted = json::Value::object();
    accepted["ok"] = true;
    // Written from the checked record, not copied from the body, so extra members sent by the
    // service do not reach the page.
    accepted["receipt"] = write_support_receipt(*receipt);
    return accepted;
}

json::Value send_support_report_draft(const std::string& draft_id, SupportReports& reports,
                                      common::Clock& clock, std::string_view base,
                                      const ClientMaker& make_client) {
    // Held across the upload: a prepare, save or send meanwhile answers busy at once.
    auto tried = reports.try_lock();
    if (!tried || !tried->has_value())
        return support_error_reply("busy");
    // A reference, not a copy: the result stored below must land on the shared draft for a later
    // call to find it.
    std::optional<SupportReportDraft>& draft = (**tried).get();
    if (!draft || draft->id != draft_id)
        return support_error_reply("draft_missing");
    // Comes before the age test, so a draft already accepted keeps answering with its receipt
    // after its lifetime has run out.
    if (draft->send_result)
        return json::clone_json_value(*draft->send_result);
    // The monotonic clock keeps changes to the system time out of the age. At exactly 82,800
    // seconds, 23 hours, the draft may still be sent.
    if (clock.now_mono() - draft->created > draft_send_lifetime)
        return support_error_reply("draft_expired");
    json::Value reply = upload_support_report(base, *draft, make_client);
    // Failures are not stored, so the same draft can be tried again until it expires. The reply is
    // cloned because it is also returned.
    if (const auto ok = reply.find("ok"); ok != reply.end() && ok->is_boolean() && ok->get<bool>())
        draft->send_result = json::clone_json_value(reply);
    return reply;
}

}  // namespace corvane::support_reports
