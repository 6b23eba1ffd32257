// The daily missions' stored progress: the tagged intent and the record read from every form the
// store may hold, the writers' key order, the load and store of one device's record, and the two
// age rules.

#include "automations/claims/missions_progress.hpp"

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/automations/claim_doubles.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using missions_intent::Daily;
using missions_intent::Weekly;

// Follows the daily missions record, an optional intent plus the time it was set, through reading,
// writing, storing and ageing. The intent is either Daily or Weekly, told apart in JSON by its
// kind tag. Load and store work on one device's key, and store takes the caller's in-memory record
// as well, changing it only after the write has succeeded. The two age rules read that record
// against the current time: one decides whether an intent is too old to resume, the other whether
// a weekly milestone is still recent.
json::Value parsed(const std::string& text) {
    return json::parse_json_value(text).value();
}

// Names the variant, its fields and the time in one string, for example "Weekly 10, not sent, 7".
// The time is shown even without an intent, because the record keeps it either way.
std::string described(const MissionsProgress& progress) {
    std::string out;
    if (!progress.pending)
        out = "no intent";
    else if (const auto* daily = std::get_if<Daily>(&*progress.pending))
        out = "Daily " + std::to_string(daily->before);
    else {
        // std::get throws if the variant holds something else, so a third kind of intent would
        // need its own branch before this one.
        const auto& weekly = std::get<Weekly>(*progress.pending);
        out = "Weekly " + std::to_string(weekly.milestone) +
              (weekly.skip_sent ? ", sent" : ", not sent");
    }
    return out + ", " + std::to_string(progress.intent_at);
}

// Gives an accepted record and a reader's error the same string form, so one table can hold both.
std::string read_text(const json::Value& value) {
    auto read = missions_progress_from_value(value);
    return read ? described(*read) : read.error();
}

// Pastes the intent's raw JSON into a record whose time is fixed at 7, which is why the accepted
// rows built with it end in 7. The argument must itself be valid JSON, or the whole text will not
// parse.
std::string with_pending(const std::string& pending) {
    return R"({"intent_at":7,"pending":)" + pending + "}";
}

TEST(MissionsProgressRecord, ReadsEveryStoredFormWithTheReadersTexts) {
    struct Case {
        std::string stored;
        std::string read;
    };
    // A record array holds the intent and then the time; in an object the intent may be missing
    // but intent_at may not. An intent array starts with its tag, and the lengths in the errors
    // count only what follows it: ["daily"] has length 0 and ["weekly",5,true,1] has length 3. The
    // tag is matched exactly, so "Daily" is an unknown variant. Fields are checked against the
    // chosen variant only, which is why a weekly intent may carry a before.
    const std::vector<Case> table = {
        {R"({"intent_at":900,"pending":null})", "no intent, 900"},
        {R"({"intent_at":900})", "no intent, 900"},
        {R"({"extra":[1],"intent_at":900})", "no intent, 900"},
        {R"([null,900])", "no intent, 900"},
        {R"([["daily",2],5])", "Daily 2, 5"},
        {R"({"intent_at":9,"pending":{"before":3,"kind":"daily"}})", "Daily 3, 9"},
        {with_pending(R"({"kind":"weekly","milestone":10,"skip_sent":false})"),
         "Weekly 10, not sent, 7"},
        // The tag's place among the keys does not matter: first, last, between.
        {with_pending(R"({"a":0,"kind":"weekly","milestone":10,"skip_sent":false})"),
         "Weekly 10, not sent, 7"},
        {with_pending(R"({"milestone":10,"skip_sent":false,"zkind":1,"kind":"weekly"})"),
         "Weekly 10, not sent, 7"},
        {with_pending(R"({"milestone":10,"kind":"weekly","skip_sent":false})"),
         "Weekly 10, not sent, 7"},
        // The other variant's field is skipped.
        {with_pending(R"({"before":1,"kind":"weekly","milestone":5,"skip_sent":true})"),
         "Weekly 5, sent, 7"},
        {with_pending(R"(["weekly",3,true])"), "Weekly 3, sent, 7"},
        {with_pending(R"(["daily",4])"), "Daily 4, 7"},
        {with_pending(R"({"kind":"Daily","before":1})"),
         "unknown variant `Daily`, expected `daily` or `weekly`"},
        {with_pending(R"({"kind":1})"), "invalid type: integer `1`, expected variant identifier"},
        {with_pending(R"({"kind":null})"), "invalid type: null, expected variant identifier"},
        {with_pending(R"({"before":1})"), "missing field `kind`"},
        {with_pending("[]"), "missing field `kind`"},
        {with_pending(R"({"kind":{"daily":null}})"),
         "invalid type: map, expected variant identifier"},
        {with_pending(R"({"kind":"weekly","milestone":5})"), "missing field `skip_sent`"},
        {with_pending(R"({"kind":"weekly","skip_sent":true})"), "missing field `milestone`"},
        {with_pending(R"({"kind":"daily"})"), "missing field `before`"},
        {with_pending(R"({"kind":"daily","before":-1})"),
         "invalid value: integer `-1`, expected u32"},
        {with_pending(R"({"kind":"daily","before":4294967296})"),
         "invalid value: integer `4294967296`, expected u32"},
        {with_pending(R"({"kind":"weekly","milestone":5,"skip_sent":1})"),
         "invalid type: integer `1`, expected a boolean"},
        {with_pending(R"(["daily"])"),
         "invalid length 0, expected struct variant Pending::Daily with 1 element"},
        {with_pending(R"(["daily",1,2])"), "invalid length 2, expected 1 element in sequence"},
        {with_pending(R"(["weekly",5])"),
         "invalid length 1, expected struct variant Pending::Weekly with 2 elements"},
        {with_pending(R"(["weekly",5,true,1])"),
         "invalid length 3, expected 2 elements in sequence"},
        {with_pending(R"(["weekly","5",true])"), "invalid type: string \"5\", expected u32"},
        {with_pending(R"("x")"),
         "invalid type: string \"x\", expected internally tagged enum Pending"},
        {with_pending("true"),
         "invalid type: boolean `true`, expected internally tagged enum Pending"},
        {"[null]", "invalid length 1, expected struct Progress with 2 elements"},
        {"[null,1,2]", "invalid length 3, expected fewer elements in array"},
        {R"({"pending":null})", "missing field `intent_at`"},
        {R"({"intent_at":1.5})", "invalid type: floating point `1.5`, expected i64"},
        // The store hands a text that is not JSON over as null.
        {"null", "invalid type: null, expected struct Progress"},
        {R"("text")", "invalid type: string \"text\", expected struct Progress"},
    };
    for (const auto& c : table)
        EXPECT_EQ(read_text(parsed(c.stored)), c.read) << c.stored;
}

TEST(MissionsProgressRecord, WritesTheTagAmongTheSortedKeys) {
    struct Case {
        MissionsProgress progress;
        std::string text;
    };
    // Sorting places kind after before but ahead of milestone, so the tag is not first in a daily
    // intent. The time is signed, and -4 must be written and read back unchanged.
    const std::vector<Case> table = {
        {{Daily{3}, 900}, R"({"intent_at":900,"pending":{"before":3,"kind":"daily"}})"},
        {{Weekly{10, false}, 900},
         R"({"intent_at":900,"pending":{"kind":"weekly","milestone":10,"skip_sent":false}})"},
        {{std::nullopt, 900}, R"({"intent_at":900,"pending":null})"},
        {{Weekly{35, true}, -4},
         R"({"intent_at":-4,"pending":{"kind":"weekly","milestone":35,"skip_sent":true}})"},
    };
    for (const auto& c : table) {
        const json::Value written = missions_progress_json(c.progress);
        EXPECT_EQ(json::to_compact_text(written), c.text);
        // What is written reads back the same.
        EXPECT_EQ(missions_progress_from_value(written).value(), c.progress) << c.text;
    }
}

// The clock is not advanced in these tests, so now() and t() describe the same moment and t() -
// age gives an intent of exactly that age.
class MissionsProgressAges : public ::testing::Test {
protected:
    common::FakeClock clock;
    common::WallTime now() const { return clock.now_wall(); }
    std::int64_t t() const { return missions_unix_seconds(clock.now_wall()); }
};

TEST_F(MissionsProgressAges, AnIntentIsResumedUpTo20SecondsAndAFutureOneToo) {
    struct Case {
        std::optional<MissionsPending> pending;
        std::int64_t age;
        bool expired;
    };
    // Twenty seconds is still allowed and 21 is not, for Daily and Weekly alike. An age of -50
    // puts the intent 50 seconds in the future, which counts as not expired. Without an intent the
    // age is ignored, even at 5000 seconds.
    const std::vector<Case> table = {
        {Daily{1}, 20, false},  {Daily{1}, 21, true},        {Weekly{5, true}, 21, true},
        {Daily{1}, -50, false}, {std::nullopt, 5000, false},  // no intent, nothing to expire
    };
    for (const auto& c : table)
        EXPECT_EQ(intent_expired_at_load({c.pending, t() - c.age}, now()), c.expired) << c.age;
}

TEST_F(MissionsProgressAges, TheRecentWeeklyMilestoneIsAnUnsentSkipAtMost60SecondsOld) {
    struct Case {
        std::optional<MissionsPending> pending;
        std::int64_t age;
        std::optional<std::uint32_t> milestone;
    };
    // The milestone comes back only for a Weekly intent whose skip_sent is false and whose age is
    // at most 60: {10, false} gives 10 at 60 seconds and nothing at 61. A time slightly in the
    // future, age -3, still counts. A sent skip gives nothing even at age 0.
    const std::vector<Case> table = {
        {Weekly{10, false}, 60, 10},           {Weekly{10, false}, -3, 10},
        {Weekly{10, false}, 61, std::nullopt}, {Weekly{10, true}, 0, std::nullopt},
        {Daily{4}, 0, std::nullopt},           {std::nullopt, 0, std::nullopt},
    };
    for (const auto& c : table)
        EXPECT_EQ(recent_weekly_milestone({c.pending, t() - c.age}, now()), c.milestone) << c.age;
}

TEST_F(MissionsProgressAges, AgesSaturateAtTheEndsOfTheRange) {
    // Subtracting the smallest 64-bit value from the present would overflow. The age must stop at
    // the maximum instead, because wrapping to a negative number would make the oldest intent look
    // like a future one.
    const MissionsProgress far_past{Daily{1}, std::numeric_limits<std::int64_t>::min()};
    EXPECT_EQ(intent_age_secs(far_past, now()), std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(intent_expired_at_load(far_past, now()));
    const MissionsProgress far_future{Daily{1}, std::numeric_limits<std::int64_t>::max()};
    // At the other end the age stays negative, so the intent falls under the rule for future times
    // and is not expired.
    EXPECT_LT(intent_age_secs(far_future, now()), 0);
    EXPECT_FALSE(intent_expired_at_load(far_future, now()));
}

class MissionsProgressStore : public ::testing::Test {
protected:
    test::RecordingClaimStore store;
    common::FakeClock clock;
    // Must match the key that load and store form from "SIM123", since the tests fill and inspect
    // the store under it directly.
    const std::string key = "automation.claim_daily_missions.progress.SIM123";
};

TEST_F(MissionsProgressStore, LoadsEachDevicesOwnRecord) {
    store.values[key] = parsed(R"({"intent_at":9,"pending":{"before":3,"kind":"daily"}})");
    // The second device holds the array form, which load has to accept just like the object form.
    store.values["automation.claim_daily_missions.progress.other"] =
        parsed(R"({"intent_at":4,"pending":["weekly",15,false]})");
    // An empty device id is not refused; its key simply ends at the dot and has a record of its
    // own.
    store.values["automation.claim_daily_missions.progress."] = parsed(R"({"intent_at":2})");
    EXPECT_EQ(described(load_missions_progress(store, "SIM123").value()), "Daily 3, 9");
    EXPECT_EQ(described(load_missions_progress(store, "other").value()), "Weekly 15, not sent, 4");
    EXPECT_EQ(described(load_missions_progress(store, "").value()), "no intent, 2");
    // A device with nothing stored loads as an empty record with time 0, not as an error.
    EXPECT_EQ(described(load_missions_progress(store, "none-stored").value()), "no intent, 0");
}

TEST_F(MissionsProgressStore, ALoadFailsWithTheStoresTextOrTheCheckpointsReason) {
    store.values[key] = parsed(R"({"pending":null})");
    EXPECT_EQ(load_missions_progress(store, "SIM123").error(),
              "Invalid missions checkpoint: missing field `intent_at`");
    // A stored null is not the same as a missing key: the missing key gives an empty record, while
    // the null is refused as an invalid checkpoint.
    store.values[key] = json::Value(nullptr);
    EXPECT_EQ(load_missions_progress(store, "SIM123").error(),
              "Invalid missions checkpoint: invalid type: null, expected struct Progress");
    // The store's failure is passed on without the checkpoint prefix, so a caller can tell an
    // unreadable store from a bad record.
    store.fail_reads_of(key, "database is locked");
    EXPECT_EQ(load_missions_progress(store, "SIM123").error(), "database is locked");
}

TEST_F(MissionsProgressStore, AStoreIsTakenIntoMemoryOnlyOnceWritten) {
    // Memory starts with a different intent and time, so the comparison after the first store
    // shows that both were replaced.
    MissionsProgress memory{Daily{2}, 5};
    ASSERT_TRUE(
        store_missions_progress(store, "SIM123", Weekly{10, false}, clock.now_wall(), memory));
    // The clock has not moved since the store call, so this is the time that call must have
    // recorded.
    const std::int64_t t = missions_unix_seconds(clock.now_wall());
    EXPECT_EQ(json::to_compact_text(store.values[key]),
              R"({"intent_at":)" + std::to_string(t) +
                  R"(,"pending":{"kind":"weekly","milestone":10,"skip_sent":false}})");
    EXPECT_EQ(memory, (MissionsProgress{Weekly{10, false}, t}));

    store.fail_writes_to(key, "disk full");
    // Moving the clock makes a wrong update visible in the time as well: a record changed despite
    // the failure would carry t + 5.
    clock.advance(5s);
    const auto failed =
        store_missions_progress(store, "SIM123", std::nullopt, clock.now_wall(), memory);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "disk full");
    // The failed call tried to clear the intent, yet memory must keep the weekly one with its old
    // time, matching what the store still holds.
    EXPECT_EQ(memory, (MissionsProgress{Weekly{10, false}, t}));
    EXPECT_EQ(json::to_compact_text(store.values[key]),
              R"({"intent_at":)" + std::to_string(t) +
                  R"(,"pending":{"kind":"weekly","milestone":10,"skip_sent":false}})");
}

}  // namespace
}  // namespace corvane::automations
