// The event medals' stored claim: its JSON form as written and as read, with the reader's texts.

#include "automations/claims/medals_progress.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/automations/claim_doubles.hpp"

namespace corvane::automations {
namespace {

// Covers the stored form of one event medals claim, its place in the store and the age up to which
// it can be resumed. Stored text is parsed, read into a record and written out again, so the
// tables compare canonical JSON or the reader's error. The store function files the record under a
// key ending in the device id and hands a write failure back to its caller. The age rule needs
// only the record's sent_at and the current time in seconds.
json::Value parsed(const std::string& text) {
    return json::parse_json_value(text).value();
}

// Sends the text through the reader and then the writer, so every accepted form ends up as the
// same sorted object and can be compared with the constants below. A rejected form gives the
// reader's error instead.
std::string read_back(const std::string& stored) {
    auto read = medals_progress_from_value(parsed(stored));
    return read ? json::to_compact_text(medals_progress_json(*read)) : read.error();
}

const std::string kFull =
    R"({"pending":{"before":1200,"key":"Defeat 50 bosses","medals":50,"sent_at":900,"tier":2,"tiers":3}})";
// Equal to kFull except that before is null: the form written when that count is absent.
const std::string kUnread =
    R"({"pending":{"before":null,"key":"Defeat 50 bosses","medals":50,"sent_at":900,"tier":2,"tiers":3}})";
const std::string kNone = R"({"pending":null})";

TEST(MedalsProgressRecord, ReadsBothFormsWithTheReadersTexts) {
    struct Case {
        std::string stored;
        std::string read;
    };
    // An array lists key, tier, tiers, medals, before, sent_at, which differs from the sorted
    // order of the written keys. Only before may be left out of an object, and it then reads as
    // null; an array has to hold a null in its place, so five elements are refused. tier is
    // limited to 32 bits while medals takes 64, hence the different type names in the errors.
    const std::vector<Case> table = {
        {kNone, kNone},
        {"{}", kNone},
        {"[null]", kNone},
        {R"({"other":1,"pending":null})", kNone},
        {kFull, kFull},
        {R"({"pending":{"key":"Defeat 50 bosses","medals":50,"sent_at":900,"tier":2,"tiers":3}})",
         kUnread},
        {kUnread, kUnread},
        {R"({"pending":["Defeat 50 bosses",2,3,50,null,900]})", kUnread},
        {R"([["Defeat 50 bosses",2,3,50,1200,900]])", kFull},
        {R"({"pending":{"before":1,"key":"k","medals":50,"tier":2,"tiers":3}})",
         "missing field `sent_at`"},
        {R"({"pending":{"before":1,"medals":50,"sent_at":1,"tier":2,"tiers":3}})",
         "missing field `key`"},
        {R"({"pending":{"key":"k","medals":50,"sent_at":1,"tier":4294967296,"tiers":3}})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"pending":{"key":"k","medals":-1,"sent_at":1,"tier":2,"tiers":3}})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"pending":{"key":7,"medals":50,"sent_at":1,"tier":2,"tiers":3}})",
         "invalid type: integer `7`, expected a string"},
        {R"({"pending":{"key":"k","medals":50,"sent_at":1.5,"tier":2,"tiers":3}})",
         "invalid type: floating point `1.5`, expected i64"},
        {"[]", "invalid length 0, expected struct Progress with 1 element"},
        {"[null,null]", "invalid length 2, expected fewer elements in array"},
        {R"({"pending":["k",2,3,50,null]})",
         "invalid length 5, expected struct Pending with 6 elements"},
        {R"({"pending":["k",2,3,50,null,900,1]})",
         "invalid length 7, expected fewer elements in array"},
        {R"({"pending":"x"})", R"(invalid type: string "x", expected struct Pending)"},
        {"5", "invalid type: integer `5`, expected struct Progress"},
        {"null", "invalid type: null, expected struct Progress"},
    };
    for (const Case& row : table)
        EXPECT_EQ(read_back(row.stored), row.read) << row.stored;
}

TEST(MedalsProgressRecord, WritesSortedKeysAndNullForWhatIsAbsent) {
    MedalsPending claim{"Defeat 50 bosses", 2, 3, 50, 1200, 900};
    EXPECT_EQ(json::to_compact_text(medals_progress_json(MedalsProgress{claim})), kFull);
    // Clearing before must turn 1200 into null and leave the other five keys as they were.
    claim.before.reset();
    EXPECT_EQ(json::to_compact_text(medals_progress_json(MedalsProgress{claim})), kUnread);
    EXPECT_EQ(json::to_compact_text(medals_progress_json(MedalsProgress{})), kNone);
}

TEST(MedalsProgressRecord, StoresUnderTheDevicesKeyAndPassesTheStoresFailureOn) {
    test::RecordingClaimStore store;
    const MedalsProgress progress{MedalsPending{"q", 1, 3, 20, std::nullopt, 5}};
    ASSERT_TRUE(store_medals_progress(store, "SIM123", progress));
    // Reads the value straight from the store under the full key, so a wrong key or a wrong form
    // would both show. An absent before has to survive the trip too.
    EXPECT_EQ(
        medals_progress_from_value(store.values.at("automation.claim_event_medals.progress.SIM123"))
            .value(),
        progress);
    store.fail_writes_to("automation.claim_event_medals.progress.", "database is locked");
    // An empty device id gives a key that ends at the last dot, the same text the failure above
    // was set on.
    const auto failed = store_medals_progress(store, "", progress);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "database is locked");
}

TEST(MedalsProgressRecord, AClaimResumesFromZeroToTwentySecondsAfterItsTap) {
    const MedalsPending claim{"q", 1, 3, 20, std::nullopt, 1000};
    struct Case {
        std::int64_t now;
        PendingAge age;
    };
    // The age is now minus 1000 and must lie from 0 to 20 inclusive: 1020 is 20 seconds and
    // resumes, 1021 is too old. A time before the tap, such as 999, also counts as expired, so a
    // clock set back does not revive a claim.
    const std::vector<Case> table = {
        {1000, PendingAge::resumable},
        {1020, PendingAge::resumable},
        {1021, PendingAge::expired},
        {999, PendingAge::expired},
        {std::numeric_limits<std::int64_t>::min(), PendingAge::expired},
    };
    for (const Case& row : table)
        EXPECT_EQ(medals_pending_age(claim, row.now), row.age) << row.now;
    // The distance between these two extremes does not fit a signed 64-bit number. A plain
    // subtraction would overflow, and the result must still be expired.
    const MedalsPending ancient{
        "q", 1, 3, 20, std::nullopt, std::numeric_limits<std::int64_t>::min()};
    EXPECT_EQ(medals_pending_age(ancient, std::numeric_limits<std::int64_t>::max()),
              PendingAge::expired);
}

}  // namespace
}  // namespace corvane::automations
