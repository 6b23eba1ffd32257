#pragma once
// The evidence a support report carries besides its document: the attachment record and its JSON
// form, the settings attachment, the application log's tail, the operating-system text, and the
// vision and support lines of a log. Nothing here logs or reports an error: what cannot be read
// is simply left out.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "json/value.hpp"
#include "resources/yaml_view.hpp"
#include "support_reports/identifiers.hpp"

namespace corvane::support_reports {

inline constexpr std::string_view text_content_type = "text/plain; charset=utf-8";
inline constexpr std::string_view json_content_type = "application/json";
inline constexpr std::string_view png_content_type = "image/png";
inline constexpr std::size_t settings_attachment_max_bytes = 65536;
inline constexpr std::size_t log_tail_window_bytes = 2097152;

struct ReportAttachment {
    std::string name;  // "activity_log", "app_log", "settings", "health", "screenshot"
    std::string content_type;
    std::string content;  // bytes; UTF-8 for every attachment but the screenshot
};

// The configuration as JSON: a mapping an object (a key that is not a text written as its scalar
// text, the first of repeated keys kept), a sequence an array, tags looked through, a non-finite
// number null, an absent value null.
json::Value config_as_json(const resources::YamlValue& value);

// The allowed settings (adb_device only with include_adb_device), `automations` (copies of the
// descriptors) and `config` (config_file read afresh; null when missing or not YAML), through
// redact_json, then every text but the kept adb_device value through redact_identifiers; compact.
// None when that is over 65,536 bytes. A failing settings store starts from an empty object.
std::optional<ReportAttachment> settings_attachment(db::Database& database,
                                                    const json::Value& descriptors,
                                                    bool include_adb_device,
                                                    const std::filesystem::path& config_file,
                                                    const IdentifierRules& rules);

// The last 2 MiB of the file as UTF-8 (invalid bytes as U+FFFD): a file within the window whole,
// a longer one from after the first line feed of its window (the empty text when there is none).
// None when the file cannot be opened, measured or read.
std::optional<std::string> read_log_tail(const std::filesystem::path& path);

// The machine's operating-system name and kernel release joined by one blank and trimmed; the
// platform's name when neither is known.
std::string read_os_version();

// The form written into a saved report: {content, content_type, encoding, name}, the content in
// padded base64 for the attachment named "screenshot" alone, else as UTF-8 text with U+FFFD.
json::Value support_attachment_json(const std::vector<ReportAttachment>& attachments);

// [{bytes, name}] in the given order.
json::Value attachment_summaries(const std::vector<ReportAttachment>& attachments);

// The lines holding "[vision]" or "[support]" (exactly), each once, without their line break.
std::vector<std::string> vision_support_log_lines(std::string_view text);

}  // namespace corvane::support_reports
