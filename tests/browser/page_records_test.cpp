/*
 * Checks the JSON written for one browser observation and for the two nested records it carries.
 * Records are filled by hand, turned into JSON, and their compact text is compared whole, so a
 * renamed, added or lost key fails a test. The expected texts have their keys in alphabetical
 * order, and an empty optional member appears as null instead of being left out.
 */
#include "browser/page_records.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/value.hpp"

namespace corvane::browser {
namespace {

using common::Bounds;

// Ties the name function and the record's page member to the same text, so the two cannot drift
// apart unnoticed.
TEST(BrowserRecordsJson, PageNamesInDeclaredOrder) {
    const std::vector<std::pair<Page, std::string>> cases = {
        {Page::unknown, "unknown"},     {Page::landing, "landing"},
        {Page::store, "store"},         {Page::login_required, "login_required"},
        {Page::available, "available"}, {Page::unavailable, "unavailable"},
    };
    for (const auto& [page, name] : cases) {
        EXPECT_EQ(page_name(page), name);
        BrowserPage record;
        record.page = page;
        EXPECT_EQ(browser_page_json(record)["page"], name);
    }
}

TEST(BrowserRecordsJson, AnEmptyObservationWritesEveryKeyWithNulls) {
    BrowserPage record;
    record.input_epoch = 7;
    // The capture time is set, yet the expected text has no key for it: it stays out of the JSON.
    record.captured_at = common::MonoTime(std::chrono::seconds(5));
    EXPECT_EQ(json::to_compact_text(browser_page_json(record)),
              R"({"claim":null,"evidence":null,"gem_amount":null,"input_epoch":7,)"
              R"("navigation":null,"origin":null,"page":"unknown","popup":null,"viewport":null})");
}

TEST(BrowserRecordsJson, AFullObservationWritesItsRecords) {
    BrowserPage record;
    record.page = Page::available;
    record.origin = "store.example";
    record.navigation = common::Target{Bounds{1, 2, 3, 4}, 1.0};
    record.claim = common::Target{Bounds{240, 1500, 600, 120}, 1.0};
    record.gem_amount = 250;
    record.viewport = Bounds{0, 210, 1080, 2064};
    // The second control has no bounds, so a null inside a list entry is covered next to a full
    // one.
    record.evidence = BrowserEvidence{
        true,
        true,
        {UiControl{"Claim Free Gift", Bounds{240, 1500, 600, 120}, true, true, true},
         UiControl{"Free!", std::nullopt, true, false, false}}};
    record.popup = adb::BrowserTask{"com.android.chrome", 12, std::pair{1, 5}};
    // This is 2^64 - 2, above the signed 64-bit range and too large for a double to hold exactly,
    // so the digits survive only if the value stays unsigned.
    record.input_epoch = 18446744073709551614u;
    EXPECT_EQ(
        json::to_compact_text(browser_page_json(record)),
        R"({"claim":{"bounds":{"height":120,"width":600,"x":240,"y":1500},"confidence":1.0},)"
        R"("evidence":{"controls":[)"
        R"({"bounds":{"height":120,"width":600,"x":240,"y":1500},"clickable":true,"enabled":true,)"
        R"("kind":"Claim Free Gift","web":true},)"
        R"({"bounds":null,"clickable":false,"enabled":false,"kind":"Free!","web":true}],)"
        R"("free_badge":true,"weekly_text":true},)"
        R"("gem_amount":250,"input_epoch":18446744073709551614,)"
        R"("navigation":{"bounds":{"height":4,"width":3,"x":1,"y":2},"confidence":1.0},)"
        R"("origin":"store.example","page":"available",)"
        R"("popup":{"maximize":[1,5],"package":"com.android.chrome","root_task":12},)"
        R"("viewport":{"height":2064,"width":1080,"x":0,"y":210}})");
}

TEST(BrowserRecordsJson, EvidenceWithoutControlsWritesAnEmptyList) {
    EXPECT_EQ(json::to_compact_text(browser_evidence_json(BrowserEvidence{})),
              R"({"controls":[],"free_badge":false,"weekly_text":false})");
    // The field writers add one named key to an existing object, and an absent record still
    // produces its key with null.
    json::Value object = json::Value::object();
    ser_field_browser_evidence(object, "evidence", std::nullopt);
    ser_field_browser_task(object, "popup",
                           adb::BrowserTask{"org.mozilla.firefox", 3, std::nullopt});
    EXPECT_EQ(
        json::to_compact_text(object),
        R"({"evidence":null,"popup":{"maximize":null,"package":"org.mozilla.firefox","root_task":3}})");
}

}  // namespace
}  // namespace corvane::browser
