/*
 * Converts between JSON and the two typed records through field descriptors that tie each JSON key
 * to a struct member. Requests go one way, from the call's arguments to a ReportInput or a ready
 * rejection message. Receipts go both ways: they are read from the service's answer and later
 * written out again for the page.
 */
#include "support_reports/report_records.hpp"

#include <fmt/format.h>

#include "json/record_reader.hpp"

namespace corvane::support_reports {
namespace {

// The descriptor is built on the first call and shared by later ones; C++ makes that first
// construction thread-safe. The default for `health` repeats the struct's own initialiser, so
// change the two together.
const json::RecordDescriptor<ReportInput>& report_input_descriptor() {
    static const json::RecordDescriptor<ReportInput> descriptor(
        "ReportInput", {
                           json::field("description", &ReportInput::description),
                           json::field("contact_email", &ReportInput::contact_email),
                           json::field("contact", &ReportInput::contact),
                           json::field("screenshot", &ReportInput::screenshot),
                           json::field("health", &ReportInput::health).defaulted(true),
                           json::field("diagnostics_summary", &ReportInput::diagnostics_summary),
                           json::field("activity_log", &ReportInput::activity_log),
                           json::field("locale", &ReportInput::locale),
                       });
    return descriptor;
}

const json::RecordDescriptor<Receipt>& receipt_descriptor() {
    static const json::RecordDescriptor<Receipt> descriptor(
        "Receipt", {
                       json::field("report_id", &Receipt::report_id),
                       json::field("received_at", &Receipt::received_at),
                       json::field("retention_until", &Receipt::retention_until),
                       json::field("attachments", &Receipt::attachments),
                   });
    return descriptor;
}

}  // namespace

std::variant<ReportInput, json::Value> parse_report_input(std::string_view command,
                                                          std::string_view key,
                                                          const json::Value& args) {
    std::string reason;
    // The object test comes first, and the key must be found before at() is used below, since at()
    // throws on a missing key. A key that is present but null passes here and is left to the
    // record reader.
    if (!args.is_object() || args.find(std::string(key)) == args.end()) {
        reason = fmt::format("command {} missing required key {}", command, key);
    } else {
        auto read = json::read_record(report_input_descriptor(), args.at(std::string(key)));
        if (read)
            return std::move(*read);
        reason = std::move(read).error();
    }
    // Both failures meet here and get the same wrapping. Command "c" without its key "k" yields:
    // invalid args `k` for command `c`: command c missing required key k.
    return json::json_string_from_string(
        fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

// Checks the shape of the record and no more; the form of the id, the times and the attachment
// names is tested by check_receipt.
common::Result<Receipt> support_receipt_from_value(json::Value value) {
    return json::read_record(receipt_descriptor(), value);
}

json::Value write_support_receipt(const Receipt& receipt) {
    // Names keep the receipt's order and any repeats; an empty list is written as [], not left
    // out.
    json::Value attachments = json::Value::array();
    for (const std::string& name : receipt.attachments)
        attachments.push_back(json::json_string_from_string(name));
    json::Value out = json::Value::object();
    out["attachments"] = std::move(attachments);
    out["received_at"] = receipt.received_at;
    out["report_id"] = receipt.report_id;
    out["retention_until"] = receipt.retention_until;
    return out;
}

// Only an absent text becomes null; an empty one stays an empty JSON string.
json::Value json_string_or_null(const std::optional<std::string>& text) {
    return text ? json::json_string_from_string(*text) : json::Value(nullptr);
}

}  // namespace corvane::support_reports
