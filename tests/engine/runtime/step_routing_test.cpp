/*
 * Checks what handle_automation_event does with a JSON value: what it hands to the health
 * counters, what it emits through the sink and which claims it stores. Each test passes in one or
 * more values and then reads the outputs back from the recording health sink, the recording event
 * sink and, for claims, the database. The outputs are checked separately because they can differ:
 * a value may be counted but not emitted, or emitted with more fields than were counted.
 */
#include "engine/runtime/step_routing.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "db/claims.hpp"
#include "engine/engine_fixture.hpp"
#include "support/recording_health.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"

namespace corvane::engine::runtime {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The parse result is dereferenced unchecked, so the text must be valid JSON.
json::Value parsed(const std::string& text) {
    return *json::parse_json_value(text);
}

struct RoutingCase {
    std::string name;
    std::string value;
    std::vector<std::string> recorded;  // compact texts handed to the health counters
    std::vector<std::string> emitted;   // compact payloads on "engine-event"
};

class StepRouting : public ::testing::Test {
protected:
    void route(const json::Value& value) {
        handle_automation_event(*database, sink.get(), health, value);
    }
    std::vector<std::string> recorded() const {
        std::vector<std::string> texts;
        for (const auto& event : health.events())
            texts.push_back(json::to_compact_text(event));
        return texts;
    }

    // Must stay above database, whose initialiser calls files.open(): members are initialised in
    // the order they are declared.
    db::testing::StoreFixture files;
    std::shared_ptr<db::Database> database = files.open();
    std::shared_ptr<engine::testing::RecordingSink> sink =
        std::make_shared<engine::testing::RecordingSink>();
    test::RecordingHealthSink health;
};

// A workshop_events bundle is taken apart and its elements are counted, never the bundle itself.
// Of three workshop_action elements the first two are emitted. A demon_mode_action inside a bundle
// is counted only, while the same value on its own is also emitted. A bundle whose events is
// missing or no array gives nothing, and a value that is not a bundle, even [1,2], passes through
// whole.
TEST_F(StepRouting, CountsAndEmitsEachKindOfValue) {
    const std::string action1 = R"({"event":"workshop_action","n":1})";
    const std::string action2 = R"({"event":"workshop_action","n":2})";
    const std::string action3 = R"({"event":"workshop_action","n":3})";
    const std::string demon = R"({"event":"demon_mode_action","ok":true})";
    const std::string confirmed = R"({"event":"workshop_purchase_confirmed","upgrade":"Damage"})";
    const std::string recovery = R"({"event":"workshop_recovery"})";
    const std::vector<RoutingCase> table = {
        {"three workshop actions: all counted, the first two emitted",
         R"({"event":"workshop_events","events":[)" + action1 + "," + action2 + "," + action3 +
             "]}",
         {action1, action2, action3},
         {action1, action2}},
        {"an element of another kind is counted but not emitted",
         R"({"event":"workshop_events","events":[)" + demon + "," + confirmed + "]}",
         {demon, confirmed},
         {confirmed}},
        {"a recovery after an element without a kind",
         R"({"event":"workshop_events","events":[{"ok":true},)" + recovery + "]}",
         {R"({"ok":true})", recovery},
         {recovery}},
        {"a bundle without events", R"({"event":"workshop_events"})", {}, {}},
        {"a bundle whose events is no array", R"({"event":"workshop_events","events":{}})", {}, {}},
        {"another kind", demon, {demon}, {demon}},
        {"an object without event", R"({"ok":false})", {R"({"ok":false})"}, {R"({"ok":false})"}},
        {"a kind that is no text", R"({"event":7})", {R"({"event":7})"}, {R"({"event":7})"}},
        {"a value that is no object", "[1,2]", {"[1,2]"}, {"[1,2]"}},
    };
    for (const RoutingCase& c : table) {
        SCOPED_TRACE(c.name);
        // The event sink is shared by all cases and has to be emptied, whereas the health sink is
        // made anew for each case.
        sink->clear();
        test::RecordingHealthSink fresh;
        handle_automation_event(*database, sink.get(), fresh, parsed(c.value));
        std::vector<std::string> counted;
        for (const auto& event : fresh.events())
            counted.push_back(json::to_compact_text(event));
        EXPECT_EQ(counted, c.recorded);
        EXPECT_EQ(sink->payload_texts(), c.emitted);
        // The payload texts do not include the event name, so it is checked separately.
        for (const auto& event : sink->events())
            EXPECT_EQ(event.name, "engine-event");
    }
}

// The claim goes in with gem_amount 1 and is stored with 6. The emitted payload takes its amount,
// id and timestamp from the stored record, while the health counters get the claim as it was
// handed in.
TEST_F(StepRouting, AStoredClaimIsEmittedWithItsRecord) {
    const json::Value claim = parsed(
        R"({"event":"claim","automation":"static_gem","gem_type":"static","template":"Static Gem Claim Button",)"
        R"("x":540,"y":1200,"confidence":0.93,"dry_run":false,"gem_amount":1})");
    route(claim);

    auto stored = db::list_claims(*database, -1, 0);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    const db::ClaimRecord& record = stored->front();
    EXPECT_EQ(record.gem_amount, 6);

    // The id and the timestamp are known only once the row exists, so the expected payload is
    // built from the record read back.
    json::Value expected = claim;
    expected["claim_id"] = record.id;
    expected["timestamp"] = record.timestamp;
    expected["gem_amount"] = 6;
    EXPECT_THAT(sink->payload_texts(), ElementsAre(json::to_compact_text(expected)));
    EXPECT_THAT(recorded(), ElementsAre(json::to_compact_text(claim)));
}

// The row is written by insert_claim_with_setting before routing, and the event is built from that
// record. Routing such an event must leave a single row, and both the emitted and the counted text
// must equal the event.
TEST_F(StepRouting, AClaimStoredByItsAutomationIsNotStoredAgain) {
    auto proved = db::insert_claim_with_setting(
        *database,
        parsed(R"({"event":"claim","automation":"claim_daily_gems","gem_type":"daily_gems",)"
               R"("template":"daily_free_offer.png","gem_amount":60,"dry_run":false})"),
        "automation.claim_daily_gems.progress.SIM123", parsed(R"({"checkpoint":"consumed"})"));
    ASSERT_TRUE(proved) << proved.error();
    const json::Value claim = db::claim_event_with_record(
        parsed(R"({"event":"claim","automation":"claim_daily_gems","gem_type":"daily_gems",)"
               R"("template":"daily_free_offer.png","gem_amount":60,"dry_run":false})"),
        *proved);

    route(claim);

    auto stored = db::list_claims(*database, -1, 0);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    // Comparing the whole record also shows that the row was not rewritten, which the row count
    // cannot tell.
    EXPECT_EQ(stored->front(), *proved);
    EXPECT_THAT(sink->payload_texts(), ElementsAre(json::to_compact_text(claim)));
    EXPECT_THAT(recorded(), ElementsAre(json::to_compact_text(claim)));
}

TEST_F(StepRouting, AClaimThatCannotBeStoredIsEmittedUnchanged) {
    test::SqliteFile file(files.file);
    // Installed through a second handle on the same database file, it makes inserts into claims
    // fail with "disk full".
    test::install_failing_trigger(file.handle(), test::SqlWrite::insert, "claims", "disk full");
    const json::Value claim =
        parsed(R"({"event":"claim","automation":"moving_gem","gem_type":"moving","x":10,"y":20,)"
               R"("confidence":0.8,"dry_run":false})");

    common::LogCapture log;
    route(claim);

    // Without a stored record there is nothing to add, so the payload carries no claim_id. The
    // failure is logged once and holds back neither the emission nor the count.
    EXPECT_THAT(sink->payload_texts(), ElementsAre(json::to_compact_text(claim)));
    EXPECT_EQ(
        log.count(common::LogLevel::error, "app_lib::engine", "Could not record claim: disk full"),
        1u);
    EXPECT_THAT(recorded(), ElementsAre(json::to_compact_text(claim)));
    auto stored = db::list_claims(*database, -1, 0);
    ASSERT_TRUE(stored);
    EXPECT_THAT(*stored, IsEmpty());
}

// The sink notes an attempt even when it fails, hence three events. The counters get three values
// as well: the one element of the bundle, the claim and restart_failed. The claim is stored
// although it is a dry run and its emission failed.
TEST_F(StepRouting, AFailingEmissionChangesNothing) {
    sink->failing = true;
    route(parsed(R"({"event":"workshop_events","events":[{"event":"workshop_action"}]})"));
    route(parsed(
        R"({"event":"claim","automation":"static_gem","gem_type":"static","dry_run":true})"));
    route(parsed(R"({"event":"restart_failed"})"));

    EXPECT_EQ(sink->events().size(), 3u);
    EXPECT_EQ(health.events().size(), 3u);
    auto stored = db::list_claims(*database, -1, 0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 1u);
}

}  // namespace
}  // namespace corvane::engine::runtime
