// The update status records: what is written (absent values leave their key out) and what a
// stored value reads back as, with the reader's texts.

#include "updates/update_status.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/value.hpp"
#include "updates/printers.hpp"

namespace corvane::updates {
namespace {

// Takes the parse result's value without a check, so it is meant for valid JSON only. A refusal in
// the tests below therefore comes from the record reader and not from the parser.
json::Value parsed(const std::string& text) {
    return json::parse_json_value(text).value();
}

// Gives every field a value that differs from a fresh record, so that writing shows all keys and
// reading back would reveal a lost field. The empty dismissed_version and the size of -1 count as
// present: a writer that took empty or negative for absent would fail the tests that use this
// record.
UpdateStatus full_status() {
    UpdateStatus status;
    status.ok = false;
    status.state = UpdateStateName::error;
    status.current_version = "1.31.0+0";
    status.platform = "linux";
    status.latest_version = "1.32.0";
    status.released_at = "2026-03-01";
    status.notes_url = "https://n/";
    status.artifact_url = "https://a/";
    status.download_url = "https://d/";
    status.sha256 = "ab";
    status.size_bytes = -1;
    status.checked_at = "2026-03-07T14:05:09Z";
    status.dismissed_version = "";
    status.error = UpdateError{"update_http_error", "Update manifest request failed.", 503};
    return status;
}

TEST(UpdateStatusWriting, LeavesAbsentValuesOut) {
    UpdateStatus fresh;
    fresh.current_version = "1.31.0+0";
    // A fresh record is ok with the state "unknown", and these two keys are written with
    // current_version even when nothing else is set. The keys come out in alphabetical order, not
    // in the declared order.
    EXPECT_EQ(json::to_compact_text(write_update_status(fresh)),
              R"({"current_version":"1.31.0+0","ok":true,"state":"unknown"})");
    EXPECT_EQ(json::to_compact_text(write_update_status(full_status())),
              R"({"artifact_url":"https://a/","checked_at":"2026-03-07T14:05:09Z",)"
              R"("current_version":"1.31.0+0","dismissed_version":"","download_url":"https://d/",)"
              R"("error":{"code":"update_http_error","message":"Update manifest request failed.",)"
              R"("status":503},"latest_version":"1.32.0","notes_url":"https://n/","ok":false,)"
              R"("platform":"linux","released_at":"2026-03-01","sha256":"ab","size_bytes":-1,)"
              R"("state":"error"})");
    // The nested error follows the same rule as the record: without a status its key is left out,
    // not written as null.
    EXPECT_EQ(
        json::to_compact_text(write_update_error({"update_network_error", "m", std::nullopt})),
        R"({"code":"update_network_error","message":"m"})");
    // The names stand in the order of the enum, because the loop turns each index into an
    // enumerator: index 2 must be up_to_date. Reordering the enum breaks this test, and a new
    // enumerator needs its name added here to be covered.
    const std::vector<std::string> names = {"unknown",   "checking",    "up_to_date",
                                            "available", "unavailable", "error"};
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(update_state_name(static_cast<UpdateStateName>(i)), json::Value(names[i]));
}

TEST(UpdateStatusReading, ReadsBackWhatWasWritten) {
    EXPECT_EQ(update_status_from_value(write_update_status(full_status())).value(), full_status());
    // The array form in declared order, absent values as null.
    const auto from_array = update_status_from_value(
        parsed(R"([true,"available","1.31.0+0",null,"1.32.0",null,null,null,null,null,7,null,null,)"
               R"(["c","m",null]])"));
    // Stops the test on a failed read, since the lines below look into the result. The reader's
    // text is asked for only in that case.
    ASSERT_TRUE(from_array) << from_array.error();
    EXPECT_EQ(from_array->state, UpdateStateName::available);
    // The 7 stands at index 10 of the array, after ok, state, current_version and seven more. A
    // field moved or inserted before size_bytes would shift it, so the declared order is part of
    // the stored form.
    EXPECT_EQ(from_array->size_bytes, 7);
    // The nested error is also read from an array, here code, message and status, with null for
    // the absent status.
    EXPECT_EQ(from_array->error, (UpdateError{"c", "m", std::nullopt}));
    // Null optional values and unknown keys are as if absent.
    const auto nulls = update_status_from_value(
        parsed(R"({"ok":true,"state":{"available":null},"current_version":"1","platform":null,)"
               R"("latest_version":null,"released_at":null,"notes_url":null,"artifact_url":null,)"
               R"("download_url":null,"sha256":null,"size_bytes":null,"checked_at":null,)"
               R"("dismissed_version":null,"error":null,"extra":[1,{"x":2}]})"));
    ASSERT_TRUE(nulls) << nulls.error();
    // Starts from the defaults, so ok stays true as in the text, and each value that was null must
    // equal one never set. A null read as an empty string or as zero would make the comparison
    // fail.
    UpdateStatus expected;
    expected.state = UpdateStateName::available;
    expected.current_version = "1";
    EXPECT_EQ(*nulls, expected);
    // Writing does not bring back the form that was read: the state given as a map with a null
    // comes out as a plain name, and the nulls and the unknown key are gone.
    EXPECT_EQ(json::to_compact_text(write_update_status(*nulls)),
              R"({"current_version":"1","ok":true,"state":"available"})");
    const auto with_status =
        update_error_from_value(parsed(R"({"code":"c","message":"m","status":404})"));
    EXPECT_EQ(with_status.value().status, 404);
}

TEST(UpdateStatusReading, RefusesWithTheReadersTexts) {
    // The three required keys with good values and without braces, so that a case can append one
    // bad optional field and close the object itself.
    const std::string base = R"("ok":true,"state":"unknown","current_version":"1")";
    struct Case {
        std::string text;
        std::string error;
    };
    // When several required keys are missing, the first in declared order is named: a text with
    // only current_version reports `ok`. Null in a required field is a wrong type, not a missing
    // field. The number cases sit outside their types: 9223372036854775808 is one above the
    // largest i64, and 70000 is above the u16 limit of 65535. In the array form even an absent
    // last value needs its null, so ["c","m"] is too short, and arrays that are too long get a
    // different text from those that are too short.
    const std::vector<Case> cases = {
        {R"({"state":"unknown","current_version":"1"})", "missing field `ok`"},
        {R"({"ok":true,"current_version":"1"})", "missing field `state`"},
        {R"({"ok":true,"state":"unknown"})", "missing field `current_version`"},
        {R"({"current_version":"1"})", "missing field `ok`"},
        {R"({"ok":null,"state":"unknown","current_version":"1"})",
         "invalid type: null, expected a boolean"},
        {R"({"ok":1,"state":"unknown","current_version":"1"})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"ok":true,"state":null,"current_version":"1"})",
         "invalid type: null, expected string or map"},
        {R"({"ok":true,"state":"unknown","current_version":null})",
         "invalid type: null, expected a string"},
        {R"({"ok":true,"state":"Available","current_version":"1"})",
         "unknown variant `Available`, expected one of `unknown`, `checking`, `up_to_date`, "
         "`available`, `unavailable`, `error`"},
        {R"({"ok":true,"state":{"available":1},"current_version":"1"})",
         "invalid type: integer `1`, expected unit"},
        {R"({"ok":true,"state":{},"current_version":"1"})",
         "invalid value: map, expected map with a single key"},
        {R"({"ok":true,"state":{"available":null,"error":null},"current_version":"1"})",
         "invalid value: map, expected map with a single key"},
        {"{" + base + R"(,"size_bytes":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {"{" + base + R"(,"size_bytes":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"{" + base + R"(,"platform":5})", "invalid type: integer `5`, expected a string"},
        {"{" + base + R"(,"error":{"code":"c","message":"m","status":70000}})",
         "invalid value: integer `70000`, expected u16"},
        {"{" + base + R"(,"error":{"code":"c","message":"m","status":-1}})",
         "invalid value: integer `-1`, expected u16"},
        {"{" + base + R"(,"error":{"code":"c"}})", "missing field `message`"},
        {"{" + base + R"(,"error":"oops"})",
         "invalid type: string \"oops\", expected struct UpdateError"},
        {"{" + base + R"(,"error":["c","m"]})",
         "invalid length 2, expected struct UpdateError with 3 elements"},
        {R"([true,"unknown","1",null,null,null,null,null,null,null,null,null,null])",
         "invalid length 13, expected struct UpdateStatus with 14 elements"},
        {R"([true,"unknown","1",null,null,null,null,null,null,null,null,null,null,null,null])",
         "invalid length 15, expected fewer elements in array"},
        {"null", "invalid type: null, expected struct UpdateStatus"},
        {"5", "invalid type: integer `5`, expected struct UpdateStatus"},
        {R"("x")", "invalid type: string \"x\", expected struct UpdateStatus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = update_status_from_value(parsed(c.text));
        // Reading the error makes sense only for a refused text, so an accepted one ends the whole
        // test here. The trace above then tells which text it was.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
}

// Calls the state reader directly with both accepted forms, then with null, a name in the wrong
// case and a number. The name must match exactly in the map form too, so "UP_TO_DATE" is refused
// as a key.
TEST(UpdateStatusReading, TheStateAloneTakesANameOrASingleKeyMap) {
    EXPECT_EQ(read_update_state(json::Value("available")).value(), UpdateStateName::available);
    EXPECT_EQ(read_update_state(parsed(R"({"error":null})")).value(), UpdateStateName::error);
    EXPECT_FALSE(read_update_state(json::Value(nullptr)));
    EXPECT_FALSE(read_update_state(parsed(R"({"UP_TO_DATE":null})")));
    EXPECT_FALSE(read_update_state(json::Value(3)));
}

}  // namespace
}  // namespace corvane::updates
