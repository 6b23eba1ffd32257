/*
 * Checks how command arguments are read into a report input, and how a support receipt is read
 * from JSON and written back. Reading an input gives a variant: the parsed input, or a JSON string
 * with the rejection text. The rejection texts are compared to the letter, including which fault
 * is reported when a value has more than one.
 */
#include "support_reports/report_records.hpp"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::support_reports {
namespace {

// Comes before each rejection reason, including the one for a missing argument.
const std::string prefix = "invalid args `input` for command `prepare_support_report`: ";

// Puts the parsed text under the "input" key as a command call would, so a test row needs to give
// only the value itself.
std::variant<ReportInput, json::Value> parse(const std::string& input_text) {
    json::Value args = json::Value::object();
    args["input"] = json::Value::parse(input_text);
    return parse_report_input("prepare_support_report", "input", args);
}

// Leaves out "health" on purpose, so that its default can be checked.
const char* full_object =
    R"({"description":"d","contact_email":null,"contact":true,"screenshot":false,)"
    R"("diagnostics_summary":"","activity_log":"log","locale":""})";

TEST(ParseReportInput, RejectionTexts) {
    struct Case {
        std::string input;
        std::string reason;
    };
    // Members are checked in a fixed order and the first fault wins: a null "health" is reported
    // although "diagnostics_summary" is missing too. "health" may be absent but not null. In the
    // array form the number is the position of the first element that is missing and has no
    // default. With four elements, position 4 is "health" and takes its default, so position 5 is
    // reported; with three, position 3 is already required.
    const std::vector<Case> cases = {
        {"null", "invalid type: null, expected struct ReportInput"},
        {R"("x")", R"(invalid type: string "x", expected struct ReportInput)"},
        {"{}", "missing field `description`"},
        {R"({"description":"d"})", "missing field `contact`"},
        {R"({"description":"d","contact":"yes"})",
         R"(invalid type: string "yes", expected a boolean)"},
        {R"({"description":"d","contact":true,"screenshot":true,"health":null})",
         "invalid type: null, expected a boolean"},
        {R"({"description":"d","contact":true,"screenshot":true})",
         "missing field `diagnostics_summary`"},
        {R"({"description":5})", "invalid type: integer `5`, expected a string"},
        {R"(["d",null,true,false])",
         "invalid length 5, expected struct ReportInput with 8 elements"},
        {R"(["d",null,true])", "invalid length 3, expected struct ReportInput with 8 elements"},
        {R"(["d",null,true,false,true,"","","",1])",
         "invalid length 9, expected fewer elements in array"},
    };
    for (const Case& row : cases) {
        const auto read = parse(row.input);
        // Stops the test if the input was accepted, since std::get below would throw on the other
        // alternative.
        ASSERT_TRUE(std::holds_alternative<json::Value>(read)) << row.input;
        EXPECT_EQ(std::get<json::Value>(read), prefix + row.reason) << row.input;
    }
    // Here the whole argument is absent, so the reason names the command and the key instead of a
    // type or field.
    const auto missing =
        parse_report_input("prepare_support_report", "input", json::Value::object());
    EXPECT_EQ(std::get<json::Value>(missing),
              prefix + "command prepare_support_report missing required key input");
}

TEST(ParseReportInput, DefaultsOptionalAddressUnknownKeysAndArrayForm) {
    json::Value object = json::Value::parse(full_object);
    // An unknown member with nested content must be ignored, not rejected.
    object["extra"] = {{"anything", json::Value::array()}};
    const auto read = parse(object.dump());
    ASSERT_TRUE(std::holds_alternative<ReportInput>(read));
    const ReportInput& input = std::get<ReportInput>(read);
    EXPECT_EQ(input.description, "d");
    EXPECT_FALSE(input.contact_email.has_value());
    EXPECT_TRUE(input.contact);
    // Not in the text, so this is the default.
    EXPECT_TRUE(input.health);
    EXPECT_EQ(input.activity_log, "log");

    object["health"] = false;
    object["contact_email"] = "a@b.example";
    const ReportInput changed = std::get<ReportInput>(parse(object.dump()));
    EXPECT_FALSE(changed.health);
    EXPECT_EQ(changed.contact_email, "a@b.example");

    // The array form has no names, so order alone decides: the third, fourth and fifth elements
    // are contact, screenshot and health, and the last is the locale.
    const auto array = parse(R"(["d","a@b.example",true,true,false,"diag","log","de"])");
    ASSERT_TRUE(std::holds_alternative<ReportInput>(array));
    EXPECT_EQ(std::get<ReportInput>(array).locale, "de");
    EXPECT_FALSE(std::get<ReportInput>(array).health);
}

TEST(SupportReceipt, ReadingFailuresAndTheFourMembersWrittenBack) {
    // Three of the four members are present, so the error can only name the fourth. Unlike the
    // argument errors, these texts carry no command prefix.
    const auto missing = support_receipt_from_value(
        json::Value::parse(R"({"report_id":"QX-0123ABCD","received_at":"t","attachments":[]})"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "missing field `retention_until`");
    const auto wrong = support_receipt_from_value(json::Value::parse(
        R"({"report_id":"r","received_at":"t","retention_until":"u","attachments":"x"})"));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error(), R"(invalid type: string "x", expected a sequence)");

    // The extra member "more" does not prevent reading, but it is not kept: the receipt written
    // back has just the four known members.
    const auto read = support_receipt_from_value(json::Value::parse(
        R"({"report_id":"r","received_at":"t","retention_until":"u","attachments":["activity_log","app_log"],"more":1})"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(
        write_support_receipt(*read),
        json::Value::parse(
            R"({"report_id":"r","received_at":"t","retention_until":"u","attachments":["activity_log","app_log"]})"));
}

TEST(JsonStringOrNull, AbsentIsNull) {
    // A missing value becomes JSON null and not an empty string.
    EXPECT_TRUE(json_string_or_null(std::nullopt).is_null());
    EXPECT_EQ(json_string_or_null(std::string("a")), "a");
}

}  // namespace
}  // namespace corvane::support_reports
