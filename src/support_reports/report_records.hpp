#pragma once
// The two records around a support report: the user's request from the front-end and the report
// service's receipt of an upload.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::support_reports {

struct ReportInput {
    std::string description;
    std::optional<std::string> contact_email;
    bool contact = false;
    bool screenshot = false;
    bool health = true;
    std::string diagnostics_summary;
    std::string activity_log;
    std::string locale;
};

// The call's `key` argument read as a ReportInput, or the rejection message as a JSON string:
// "invalid args `{key}` for command `{command}`: {reason}".
std::variant<ReportInput, json::Value> parse_report_input(std::string_view command,
                                                          std::string_view key,
                                                          const json::Value& args);

struct Receipt {
    std::string report_id;
    std::string received_at;
    std::string retention_until;
    std::vector<std::string> attachments;
};

// All four members required, others skipped; the reading failure's text otherwise.
common::Result<Receipt> support_receipt_from_value(json::Value value);

// Exactly the four members.
json::Value write_support_receipt(const Receipt& receipt);

json::Value json_string_or_null(const std::optional<std::string>& text);

}  // namespace corvane::support_reports
