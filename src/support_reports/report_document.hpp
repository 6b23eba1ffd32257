#pragma once
// The support report document: what the user wrote, the consent, the program, the device, the
// automation switches and the diagnostics summary, as one JSON object with its members in key
// order. The user's report and the automatic detector report build it from their own sources; the
// builders redact the description and the diagnostics before they hand them in.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/clock.hpp"
#include "common/random_id.hpp"
#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::support_reports {

inline constexpr std::size_t description_max_chars = 4000;
inline constexpr std::size_t diagnostics_max_bytes = 16384;
inline constexpr std::string_view truncation_marker = "\n[truncated]";

// A random version-4 UUID in its 36-character form; names both the draft and the report. Fails
// only when the kernel's random source does.
common::Result<std::string> new_report_id(
    const common::RandomByteSource& source = common::fill_random_bytes);

// The text when it is at most `limit` bytes; else its longest prefix of at most `limit` - 32 bytes
// that ends on a character boundary, followed by "\n[truncated]".
std::string truncate_with_marker(std::string_view text, std::size_t limit);

// Every `from` byte replaced by `to`: the dotted program version "1.31.0.0" from "1.31.0+0".
std::string replace_byte(std::string_view text, char from, char to);

// The name and switch of one automation descriptor: its text `name` with its `enabled` when that
// is a boolean, else false; none when `name` is not a text.
std::optional<std::pair<std::string, bool>> automation_switch(const json::Value& descriptor);

// The object of name → enabled over a descriptor list, a later descriptor of a name winning;
// anything but an array gives an empty object.
json::Value automation_enabled_map(const json::Value& descriptors);

struct ReportDocumentInput {
    std::string report_id;
    std::string description;  // already redacted
    std::optional<std::string> contact_email;
    bool consent_contact = false;
    bool consent_screenshot = false;
    std::string os_version;
    std::string locale;
    // The resolved device's serial, which decides `transport`.
    std::optional<std::string> device_serial;
    // The serial written as `adb_serial`, when the builder shows one.
    std::optional<std::string> shown_serial;
    std::optional<std::string> model;
    std::optional<std::string> android_version;
    json::Value capture_size;  // null when unknown; the user's report a "WxH" text
    json::Value automation_descriptors = json::Value::array();
    std::string diagnostics;  // already redacted
};

// The document built at `now`; never fails and never redacts.
json::Value build_report_document(const ReportDocumentInput& input, common::WallTime now);

}  // namespace corvane::support_reports
