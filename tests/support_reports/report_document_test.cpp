/*
 * Builds report documents from a filled input and a fixed time and compares them with literal
 * JSON. The helper functions for cutting text, rewriting the version and mapping automations are
 * tested on their own first; the document tests then check member forms, the device's transport,
 * text limits and report ids. Times are passed in, so the expected created_at does not depend on
 * the clock.
 */
#include "support_reports/report_document.hpp"

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/uuid_shape.hpp"

namespace corvane::support_reports {
namespace {

// The milliseconds are added separately so that a test can place two times within the same second.
common::WallTime at_unix(std::int64_t seconds, std::int64_t millis = 0) {
    return common::WallTime(std::chrono::seconds(seconds) + std::chrono::milliseconds(millis));
}

// Sets just the id, description, locale and system version. Tests add what they need, and what
// stays at its default shows how a member without a value is written.
ReportDocumentInput minimal_input() {
    ReportDocumentInput input;
    input.report_id = "00000000-0000-4000-8000-000000000000";
    input.description = "It stopped.";
    input.locale = "en-US";
    input.os_version = "Debian 12";
    return input;
}

TEST(TruncateWithMarker, ByteLimitsAndCharacterBoundaries) {
    EXPECT_EQ(truncate_with_marker(std::string(16384, 'a'), 16384), std::string(16384, 'a'));
    // The cut leaves 32 bytes of room for the marker: 16384 - 32 = 16352 bytes of text, then the
    // 12 bytes of the marker with its newline, 16364 in all. Text of exactly 16384 bytes is not
    // cut.
    const std::string cut = truncate_with_marker(std::string(20000, 'a'), 16384);
    EXPECT_EQ(cut, std::string(16352, 'a') + "\n[truncated]");
    // "é" is two bytes; one starting at byte 16351 straddles the cut at 16352.
    const std::string straddling = std::string(16351, 'a') + "\xC3\xA9" + std::string(5000, 'b');
    // The cut moves back to byte 16351, so no half of the two-byte character is left to make the
    // result invalid UTF-8.
    EXPECT_EQ(truncate_with_marker(straddling, 16384), std::string(16351, 'a') + "\n[truncated]");
    // A limit below the 32 reserved bytes leaves no room for text, so the marker stands alone and
    // is itself longer than the limit of 3.
    EXPECT_EQ(truncate_with_marker("abcdef", 3), "\n[truncated]");
}

TEST(ReplaceByte, DottedVersion) {
    EXPECT_EQ(replace_byte("1.31.0+0", '+', '.'), "1.31.0.0");
}

TEST(AutomationEnabledMap, LaterNameWinsNonBooleanIsFalseNamelessSkipped) {
    // "a" comes twice and its second value, false, wins. The text "yes" and a missing "enabled"
    // both count as false, while the entry without a name and the one named by the number 3 are
    // left out.
    const json::Value descriptors = json::Value::parse(
        R"([{"name":"a","enabled":true},{"name":"a","enabled":false},{"enabled":true},)"
        R"({"name":"b","enabled":"yes"},{"name":3,"enabled":true},{"name":"c"},{"name":"d","enabled":true}])");
    EXPECT_EQ(automation_enabled_map(descriptors),
              json::Value::parse(R"({"a":false,"b":false,"c":false,"d":true})"));
    // Descriptors that are not an array give an empty map, not an error.
    EXPECT_EQ(automation_enabled_map(json::Value::object()), json::Value::object());
}

TEST(BuildReportDocument, MembersAndTheirForms) {
    ReportDocumentInput input = minimal_input();
    input.contact_email = "ana@example.com";
    input.consent_contact = true;
    input.device_serial = "192.168.1.20:5555";
    input.shown_serial = "192.168.1.20:5555";
    input.model = "Pixel 7";
    input.android_version = "14";
    input.capture_size = "1080x2400";
    // The 900 milliseconds are dropped, not rounded: created_at ends in 14:05:09Z, not 14:05:10Z.
    const json::Value document = build_report_document(input, at_unix(1772892309, 900));
    // The version appears twice, as built in raw_version and with "+" turned into "." in version.
    // The unset emulator is written as null and the unset diagnostics as an empty string, so both
    // members are still present.
    const json::Value expected = json::Value::parse(R"({
        "app": {"locale":"en-US","name":"Corvane","os_version":"Debian 12","platform":"linux",
                "raw_version":"1.31.0+0","version":"1.31.0.0"},
        "automations": {},
        "client_report_id": "00000000-0000-4000-8000-000000000000",
        "consent": {"contact":true,"screenshot":false},
        "contact_email": "ana@example.com",
        "created_at": "2026-03-07T14:05:09Z",
        "description": "It stopped.",
        "device": {"adb_serial":"192.168.1.20:5555","android_version":"14","capture_size":"1080x2400",
                   "emulator":null,"model":"Pixel 7","transport":"network"},
        "diagnostics_summary": ""})");
    EXPECT_EQ(document, expected);
}

TEST(BuildReportDocument, TransportAndShownSerial) {
    struct Case {
        std::optional<std::string> device_serial;
        std::optional<std::string> shown_serial;
        std::string transport;
        json::Value adb_serial;
    };
    // Transport follows device_serial, while adb_serial follows shown_serial: the first row is
    // "network" although its serial is not shown. An emulator counts as "usb". In the last row the
    // tab is removed before the cut to 128 characters, so "R58M" is followed by 124 of the 200
    // "x".
    const std::vector<Case> cases = {
        {"192.168.1.20:5555", std::nullopt, "network", nullptr},
        {"emulator-5554", "emulator-5554", "usb", "emulator-5554"},
        {"R58M123ABC", "R58M123ABC", "usb", "R58M123ABC"},
        {std::nullopt, std::nullopt, "unknown", nullptr},
        {"R58M123ABC", "R58\tM" + std::string(200, 'x'), "usb", "R58M" + std::string(124, 'x')},
    };
    for (const Case& row : cases) {
        ReportDocumentInput input = minimal_input();
        input.device_serial = row.device_serial;
        input.shown_serial = row.shown_serial;
        const json::Value device = build_report_document(input, at_unix(0))["device"];
        EXPECT_EQ(device["transport"], row.transport) << row.device_serial.value_or("none");
        EXPECT_EQ(device["adb_serial"], row.adb_serial) << row.device_serial.value_or("none");
        // With no device the details must be null, so that a reader can tell them from empty text.
        if (!row.device_serial) {
            EXPECT_TRUE(device["model"].is_null());
            EXPECT_TRUE(device["android_version"].is_null());
        }
    }
}

TEST(BuildReportDocument, TextLimitsAndControlCharacters) {
    ReportDocumentInput input = minimal_input();
    // 4000 characters that a redaction marker grew past the limit.
    input.description = std::string(4000, 'a') + "[redacted]";
    input.locale = "de-DE\x07x";
    // U+0085 is a control character of two bytes and must go as a whole, and so must DEL. The 9
    // characters of "Linux 6.1" then leave 119 for the "k", which makes 128.
    input.os_version = std::string("Linux\xC2\x85 6.1\x7F") + std::string(200, 'k');
    input.diagnostics = std::string(20000, 'd');
    json::Value document = build_report_document(input, at_unix(0));
    // The description is cut at 4000 characters with no truncation marker, unlike the diagnostics
    // below.
    EXPECT_EQ(document["description"], std::string(4000, 'a'));
    EXPECT_EQ(document["app"]["locale"], "de-DEx");
    EXPECT_EQ(document["app"]["os_version"], "Linux 6.1" + std::string(119, 'k'));
    EXPECT_EQ(document["diagnostics_summary"].get<std::string>().size(), 16352u + 12u);

    // Builds 4010 two-byte characters, 8020 bytes. The result keeps 8000 bytes, which shows that
    // the limit counts characters; a limit in bytes would keep half as many.
    std::string wide;
    for (int i = 0; i < 4010; ++i)
        wide += "\xC3\xA9";
    input.description = wide;
    input.locale = std::string(40, 'l');
    document = build_report_document(input, at_unix(0));
    EXPECT_EQ(document["description"], wide.substr(0, 8000));
    EXPECT_EQ(document["app"]["locale"], std::string(16, 'l'));
}

TEST(NewReportId, VersionFourFormAndTwoDocumentsInOneSecond) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto id = new_report_id();
        ASSERT_TRUE(id.has_value());
        EXPECT_TRUE(test::has_uuid_v4_shape(id.value())) << id.value();
        seen.insert(id.value());
    }
    // A set drops duplicates, so 200 entries mean that no id came twice.
    EXPECT_EQ(seen.size(), 200u);

    ReportDocumentInput first = minimal_input();
    ReportDocumentInput second = minimal_input();
    first.report_id = new_report_id().value();
    second.report_id = new_report_id().value();
    // 10 and 990 milliseconds fall in the same second, so created_at is equal and only the id
    // tells the two reports apart.
    const json::Value a = build_report_document(first, at_unix(1772892309, 10));
    const json::Value b = build_report_document(second, at_unix(1772892309, 990));
    EXPECT_EQ(a["created_at"], b["created_at"]);
    EXPECT_NE(a["client_report_id"], b["client_report_id"]);
}

}  // namespace
}  // namespace corvane::support_reports
