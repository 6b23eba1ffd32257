/*
 * Turns a filled ReportDocumentInput into the JSON object that is uploaded or saved, in one pass
 * and with no state kept between calls. Short fields from the system are first cleaned of control
 * characters and cut, the diagnostics are cut with a marker, and the automation descriptors are
 * folded into a map of name to switch. The helpers take views or const references and return new
 * values, so the input is left as it was and can be used again.
 */
#include "support_reports/report_document.hpp"

#include "common/random_id.hpp"
#include "common/time_format.hpp"
#include "common/unicode.hpp"
#include "common/version.hpp"

namespace corvane::support_reports {
namespace {

constexpr std::size_t os_version_max_chars = 128;
constexpr std::size_t locale_max_chars = 16;
constexpr std::size_t serial_max_chars = 128;

// U+0000..U+001F, U+007F..U+009F removed; invalid bytes read as U+FFFD first.
std::string without_control_chars(std::string_view text) {
    // Repairing the bytes first lets the scan trust UTF-8 structure: a byte below 0x80 is then a
    // whole character, and C2 is a lead byte with its continuation behind it. Tabs and line breaks
    // count as control characters here and go too.
    const std::string valid = common::utf8_lossy(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        if (byte < 0x20 || byte == 0x7F)
            continue;
        // U+0080..U+009F are C2 80..C2 9F.
        if (byte == 0xC2 && i + 1 < valid.size()) {
            const auto next = static_cast<unsigned char>(valid[i + 1]);
            // C2 85 between "A" and "B" is skipped as a pair and gives "AB". C2 A9 fails this
            // range test, so C2 is copied now and A9 on the next round.
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        out.push_back(valid[i]);
    }
    return out;
}

std::string clean_limited(std::string_view text, std::size_t max_chars) {
    // Cleaning comes before cutting, so removed control characters do not use up the character
    // limit.
    const std::string clean = without_control_chars(text);
    return std::string(common::first_characters(clean, max_chars));
}

json::Value text_or_null(const std::optional<std::string>& text) {
    return text ? json::json_string_from_string(*text) : json::Value(nullptr);
}

}  // namespace

common::Result<std::string> new_report_id(const common::RandomByteSource& source) {
    return common::new_uuid_v4(source);
}

std::string truncate_with_marker(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return std::string(text);
    // The marker takes 12 of the 32 bytes set aside. A longer text under a limit of 16384 is cut
    // at 16352 and comes out at 16364 bytes or less; a limit of 32 or less keeps none of the text.
    std::size_t cut = limit > 32 ? limit - 32 : 0;
    // A continuation byte at the cut means a character would be split, so the cut moves back to
    // its lead byte. With a three-byte character at 16350 to 16352, a cut of 16352 becomes 16350
    // and the whole character is dropped.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    std::string out(text.substr(0, cut));
    out.append(truncation_marker);
    return out;
}

std::string replace_byte(std::string_view text, char from, char to) {
    std::string out(text);
    for (char& c : out)
        if (c == from)
            c = to;
    return out;
}

std::optional<std::pair<std::string, bool>> automation_switch(const json::Value& descriptor) {
    if (!descriptor.is_object())
        return std::nullopt;
    const auto name = descriptor.find("name");
    if (name == descriptor.end() || !name->is_string())
        return std::nullopt;
    const auto enabled = descriptor.find("enabled");
    // A missing `enabled`, or one that is a text such as "true", reads as off; the type is tested
    // before get<bool>() is called.
    const bool on = enabled != descriptor.end() && enabled->is_boolean() && enabled->get<bool>();
    return std::make_pair(name->get<std::string>(), on);
}

json::Value automation_enabled_map(const json::Value& descriptors) {
    json::Value map = json::Value::object();
    if (!descriptors.is_array())
        return map;
    // Descriptors without a usable name are skipped. Assignment overwrites, so "a" switched on and
    // then "a" without `enabled` ends as {"a": false}.
    for (const json::Value& descriptor : descriptors)
        if (const auto pair = automation_switch(descriptor))
            map[pair->first] = pair->second;
    return map;
}

json::Value build_report_document(const ReportDocumentInput& input, common::WallTime now) {
    // Keys are assigned in alphabetical order at each level. Put a new member in its place, so
    // that the order does not lean on how json::Value stores objects.
    json::Value app = json::Value::object();
    app["locale"] = clean_limited(input.locale, locale_max_chars);
    app["name"] = "Corvane";
    app["os_version"] = clean_limited(input.os_version, os_version_max_chars);
    app["platform"] = std::string(common::platform_name);
    app["raw_version"] = std::string(common::app_version);
    app["version"] = replace_byte(common::app_version, '+', '.');

    std::string transport = "unknown";
    // The colon test takes a host:port serial as "network" and one without a colon as "usb"; no
    // serial leaves "unknown". It reads device_serial, so the transport is known even when
    // shown_serial is empty and `adb_serial` is null.
    if (input.device_serial)
        transport = input.device_serial->find(':') != std::string::npos ? "network" : "usb";
    json::Value device = json::Value::object();
    device["adb_serial"] = input.shown_serial
                               ? json::Value(clean_limited(*input.shown_serial, serial_max_chars))
                               : json::Value(nullptr);
    device["android_version"] = text_or_null(input.android_version);
    device["capture_size"] = json::clone_json_value(input.capture_size);
    device["emulator"] = nullptr;
    device["model"] = text_or_null(input.model);
    device["transport"] = transport;

    json::Value document = json::Value::object();
    document["app"] = std::move(app);
    document["automations"] = automation_enabled_map(input.automation_descriptors);
    document["client_report_id"] = input.report_id;
    document["consent"] = {{"contact", input.consent_contact},
                           {"screenshot", input.consent_screenshot}};
    document["contact_email"] = text_or_null(input.contact_email);
    document["created_at"] = common::format_rfc3339_seconds(now);
    // The description is limited to 4000 characters and ends without a marker, while the
    // diagnostics below are limited in bytes and do get one.
    document["description"] =
        std::string(common::first_characters(input.description, description_max_chars));
    document["device"] = std::move(device);
    document["diagnostics_summary"] =
        truncate_with_marker(input.diagnostics, diagnostics_max_bytes);
    return document;
}

}  // namespace corvane::support_reports
