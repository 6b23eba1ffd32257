// The guild chest intent: its JSON form both ways with the reader's texts, the keeper's load,
// writes and abandon over the in-memory store, the release time at the tap and the reset rule
// that releases an intent.

#include "automations/claims/guild_progress.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "support/automations/claim_doubles.hpp"

namespace corvane::automations {
namespace {

// Follows the record of one guild chest tap from its stored JSON to its release. The readers and
// writers turn the record into JSON and back, and the keeper moves it between the store and its
// own memory: load fills the memory, while persist and mark_abandoned write first and change the
// memory only once the write has succeeded. guild_reset_upper works out the release time kept in
// the record, and guild_reset_window_passed later weighs that time against the clock and a newly
// read countdown. Times are seconds counted from the fixed kT, so each limit can be hit exactly.
constexpr std::int64_t kT = 1'700'000'000;
// The tests seed and inspect the store directly under this key, so it must equal the key the
// keeper forms for device SIM123; otherwise load would find none of the seeded records.
const std::string kKey = "automation.claim_guild_rewards.progress.SIM123";
constexpr const char* kTarget = "app_lib::automations::claim_guild_rewards";

json::Value parsed(const std::string& text) {
    return json::parse_json_value(text).value();
}

// Puts all five fields on one line so that a table row states the whole record. {250, 900, true,
// 990, true} becomes "250 900 skip 990 abandoned"; an absent reset_upper shows as a dash, which
// keeps it apart from a stored zero.
std::string described(const GuildProgress& progress) {
    if (!progress.pending)
        return "no intent";
    const GuildPending& p = *progress.pending;
    return std::to_string(p.milestone) + " " + std::to_string(p.sent_at) + " " +
           (p.skip_sent ? "skip" : "noskip") + " " +
           (p.reset_upper ? std::to_string(*p.reset_upper) : std::string("-")) + " " +
           (p.abandoned ? "abandoned" : "live");
}

// Returns the record's description or the reader's error as the same kind of string, so accepted
// and rejected forms can share one table.
std::string read_text(const json::Value& value) {
    auto read = guild_progress_from_value(value);
    return read ? described(*read) : read.error();
}

TEST(GuildProgressRecord, ReadsBothFormsWithTheReadersTexts) {
    struct Case {
        std::string stored;
        std::string read;
    };
    // Both the record and its intent may be an object or an array. In an array the order is
    // milestone, sent_at, skip_sent, reset_upper, abandoned, and all five must be there: three
    // elements fail although an object may leave out the last two. Unknown keys are skipped and
    // names are case-sensitive, so "Milestone":7 does not replace the 250. When several fields are
    // missing, the first in that order is named. Numbers must fit their type: 4294967296 is one
    // more than a u32 holds.
    const std::vector<Case> table = {
        {"{}", "no intent"},
        {R"({"pending":null})", "no intent"},
        {"[null]", "no intent"},
        {R"({"pending":null,"x":1})", "no intent"},
        {R"({"pending":{"milestone":3,"sent_at":900,"skip_sent":false}})", "3 900 noskip - live"},
        {R"({"pending":{"abandoned":true,"milestone":250,"reset_upper":990,"sent_at":900,)"
         R"("skip_sent":true,"Milestone":7}})",
         "250 900 skip 990 abandoned"},
        {R"({"pending":{"milestone":3,"sent_at":900}})", "missing field `skip_sent`"},
        {R"({"pending":{"sent_at":900}})", "missing field `milestone`"},
        {R"({"pending":[3,900,true,null]})", "3 900 skip - live"},
        {R"({"pending":[3,900,true,990,true]})", "3 900 skip 990 abandoned"},
        {R"({"pending":[3,900,true]})",
         "invalid length 3, expected struct Pending with 5 elements"},
        {R"([[3,900,true]])", "invalid length 3, expected struct Pending with 5 elements"},
        {R"({"pending":[3,900,true,null,false,1]})",
         "invalid length 6, expected fewer elements in array"},
        {"[]", "invalid length 0, expected struct Progress with 1 element"},
        {"[null,null]", "invalid length 2, expected fewer elements in array"},
        {R"({"pending":{"milestone":-1,"sent_at":900,"skip_sent":false}})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"pending":{"milestone":4294967296,"sent_at":900,"skip_sent":false}})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"pending":{"milestone":2.5,"sent_at":900,"skip_sent":false}})",
         "invalid type: floating point `2.5`, expected u32"},
        {R"({"pending":{"milestone":3,"sent_at":"900","skip_sent":false}})",
         "invalid type: string \"900\", expected i64"},
        {R"({"pending":{"milestone":3,"sent_at":900,"skip_sent":1}})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"pending":7})", "invalid type: integer `7`, expected struct Pending"},
        {"null", "invalid type: null, expected struct Progress"},
        {R"("x")", "invalid type: string \"x\", expected struct Progress"},
    };
    for (const Case& c : table)
        EXPECT_EQ(read_text(parsed(c.stored)), c.read) << c.stored;
}

TEST(GuildProgressRecord, WritesEveryKeyInOrderAndReadsItBack) {
    // The values follow the field order milestone, sent_at, skip_sent, reset_upper, abandoned,
    // while the JSON text expected below has its keys sorted by name.
    const GuildPending pending{3, 900, false, 990, false};
    EXPECT_EQ(json::to_compact_text(write_guild_progress(GuildProgress{pending})),
              R"({"pending":{"abandoned":false,"milestone":3,"reset_upper":990,"sent_at":900,)"
              R"("skip_sent":false}})");
    EXPECT_EQ(json::to_compact_text(write_guild_progress(GuildProgress{})), R"({"pending":null})");
    GuildPending no_upper = pending;
    // An absent release time is written as an explicit null, so the key stays in the text.
    no_upper.reset_upper.reset();
    EXPECT_EQ(json::to_compact_text(write_guild_pending(no_upper)),
              R"({"abandoned":false,"milestone":3,"reset_upper":null,"sent_at":900,)"
              R"("skip_sent":false})");
    // Each record makes the round trip twice, once wrapped in the progress object and once as the
    // bare intent, because the two levels have their own reader and writer.
    for (const GuildPending& p : {pending, no_upper}) {
        auto back = guild_progress_from_value(write_guild_progress(GuildProgress{p}));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->pending, p);
        EXPECT_EQ(guild_pending_from_value(write_guild_pending(p)).value(), p);
    }
}

// googletest builds a new fixture for every test, so each starts with an empty store, no write
// counted and a keeper that holds nothing.
class GuildKeeper : public ::testing::Test {
protected:
    test::RecordingClaimStore store;
    GuildProgressKeeper keeper;
};

// A successful load answers whether to resume, which is a different question from whether an
// intent exists; callers need pending() for the second.
TEST_F(GuildKeeper, LoadResumesOnlyAYoungIntentThatWasNotAbandoned) {
    struct Case {
        std::string stored;
        bool resumes;
    };
    // With kT as now, an intent sent at 1699999940 is 60 seconds old and resumes, while one second
    // more is too old. The abandoned row is only 10 seconds old, so its flag alone decides.
    const std::vector<Case> table = {
        {R"({"pending":{"milestone":250,"sent_at":1699999940,"skip_sent":false}})", true},
        {R"({"pending":{"milestone":250,"sent_at":1699999939,"skip_sent":false}})", false},
        {R"({"pending":{"abandoned":true,"milestone":250,"sent_at":1699999990,)"
         R"("skip_sent":false}})",
         false},
        {R"({"pending":null})", false},
    };
    // One keeper serves all rows, so each load must replace what the row before left in memory;
    // the last row, with a null intent, has to clear the abandoned one.
    for (const Case& c : table) {
        store.values[kKey] = parsed(c.stored);
        auto loaded = keeper.load(store, "SIM123", kT);
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(*loaded, c.resumes) << c.stored;
        // An intent that is not resumed stays stored and in memory: it still blocks the chests.
        EXPECT_EQ(keeper.pending().has_value(), c.stored != R"({"pending":null})") << c.stored;
        // Loading only reads: even an intent too old to resume is left in the store as it was.
        EXPECT_EQ(store.values[kKey], parsed(c.stored));
    }
    // A device with no stored record is a normal first run: load succeeds with false instead of
    // giving an error.
    store.values.erase(kKey);
    EXPECT_FALSE(keeper.load(store, "SIM123", kT).value());
    EXPECT_FALSE(keeper.pending());
}

TEST_F(GuildKeeper, AFailedOrUnreadableLoadKeepsWhatWasInMemory) {
    const GuildPending held{500, kT, false, kT + 10, false};
    // Memory is filled through persist, so the failing loads below have something they could
    // wrongly overwrite.
    ASSERT_TRUE(keeper.persist(store, "SIM123", held));

    store.fail_reads_of(kKey, "database is locked");
    EXPECT_EQ(keeper.load(store, "SIM123", kT).error(), "database is locked");
    // The injected read failure has to go first, or it would hide the reader's own error in the
    // next load. That error gets a prefix naming the checkpoint, while the store's text is passed
    // on unchanged.
    store.clear_failures();
    store.values[kKey] = parsed(R"({"pending":{"milestone":3,"sent_at":900}})");
    EXPECT_EQ(keeper.load(store, "SIM123", kT).error(),
              "Invalid Guild reward checkpoint: missing field `skip_sent`");
    store.values[kKey] = json::Value(nullptr);  // a stored text that is not JSON reads as null
    EXPECT_EQ(keeper.load(store, "SIM123", kT).error(),
              "Invalid Guild reward checkpoint: invalid type: null, expected struct Progress");
    // After three failed loads the intent from persist is still held, although the store now
    // contains something else.
    EXPECT_EQ(keeper.pending(), held);
}

TEST_F(GuildKeeper, WritesChangeMemoryOnlyOnceStoredAndAbandonChangesOnlyTheFlag) {
    const GuildPending intent{250, kT, false, kT + 262800, false};
    // The failure hits one write, counted from this call: the later persist succeeds without
    // clearing it, and the same call further down makes the next write fail again.
    store.fail_write_number(1, "disk I/O error");
    EXPECT_EQ(keeper.persist(store, "SIM123", intent).error(), "disk I/O error");
    EXPECT_FALSE(keeper.pending());
    EXPECT_FALSE(store.values.contains(kKey));

    ASSERT_TRUE(keeper.mark_abandoned(store, "SIM123"));  // nothing to mark: no write
    // The one write counted is the failed persist, so the counter includes attempts that stored
    // nothing.
    EXPECT_EQ(store.writes, 1u);

    ASSERT_TRUE(keeper.persist(store, "SIM123", intent));
    ASSERT_TRUE(keeper.mark_abandoned(store, "SIM123"));
    // Only abandoned differs from what persist wrote; reset_upper is still 1700000000 + 262800 =
    // 1700262800.
    EXPECT_EQ(json::to_compact_text(store.values[kKey]),
              R"({"pending":{"abandoned":true,"milestone":250,"reset_upper":1700262800,)"
              R"("sent_at":1700000000,"skip_sent":false}})");
    store.fail_write_number(1, "disk full");
    // Passing nullopt clears the intent. As this write fails, the abandoned intent must stay in
    // memory, in step with the store.
    EXPECT_EQ(keeper.persist(store, "SIM123", std::nullopt).error(), "disk full");
    EXPECT_TRUE(keeper.pending()->abandoned);
}

TEST(GuildResetUpper, AddsTheCountdownAndAnHourOrFallsBackToEightDaysWithAWarning) {
    common::LogCapture log;
    // 259200 seconds of countdown plus 3600 for the hour give 262800 after the tap.
    EXPECT_EQ(guild_reset_upper(kT, 259200, 250), kT + 262800);
    EXPECT_TRUE(log.lines_of(kTarget).empty());
    // This countdown still fits a signed 64-bit number, but adding kT and the hour would overflow,
    // so the result stops at the maximum. The next value does not fit even before the addition.
    EXPECT_EQ(guild_reset_upper(kT, (std::uint64_t{1} << 63) - 1000, 250),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(guild_reset_upper(kT, std::numeric_limits<std::uint64_t>::max(), 250),
              std::numeric_limits<std::int64_t>::max());
    // Eight days are 8 * 86400 = 691200 seconds, with no extra hour on top.
    EXPECT_EQ(guild_reset_upper(kT, std::nullopt, 250), kT + 691200);
    EXPECT_EQ(log.count(common::LogLevel::warn, kTarget,
                        "[claim_guild_rewards] Guild reset countdown unreadable; chest 250 release "
                        "falls back to 8 days after the tap"),
              1u);
    // A single line in total shows that the two capped results above logged nothing.
    EXPECT_EQ(log.lines_of(kTarget).size(), 1u);
}

TEST(GuildResetWindow, ReleasesOnlyOnceTheResetItPointedToHasPassed) {
    const GuildPending tapped{250, kT, true, kT + 262800, false};
    GuildPending no_upper = tapped;
    no_upper.reset_upper.reset();
    struct Case {
        const GuildPending* pending;
        std::int64_t now;
        std::optional<std::uint64_t> countdown;
        bool released;
    };
    // Two conditions must hold: now is strictly past the release time, and the countdown is at
    // least 3600. At one second past, 3599 still blocks and 3600 releases. An intent with no
    // release time uses sent_at + 691200 instead. The last row puts both inputs at their maximum,
    // where careless arithmetic would wrap.
    const std::vector<Case> table = {
        {&tapped, kT + 262800, 604800, false},  // the release time is not past yet
        {&tapped, kT + 262801, 3599, false},    // still the same reset, within the hour
        {&tapped, kT + 262801, 3600, true},
        {&tapped, kT + 262801, 259200, true},
        {&no_upper, kT + 691200, 604800, false},
        {&no_upper, kT + 691201, 3600, true},
        // Without a countdown: released a day after the release time.
        {&tapped, kT + 262800 + 86400, std::nullopt, false},
        {&tapped, kT + 262800 + 86401, std::nullopt, true},
        {&no_upper, kT + 691200 + 86401, std::nullopt, true},
        {&tapped, std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::uint64_t>::max(), true},
    };
    for (const Case& c : table)
        EXPECT_EQ(guild_reset_window_passed(*c.pending, c.countdown, c.now), c.released)
            << "now T+" << c.now - kT;
}

// The abandoned flag stops a load from resuming the intent but does not delay its release: the
// limit is the same 86400 seconds past the release time as for a live one.
TEST(GuildResetWindow, AnAbandonedIntentWithoutACountdownIsReleasedADayPastItsReleaseTime) {
    const GuildPending abandoned{250, kT, false, kT + 262800, true};
    EXPECT_TRUE(guild_reset_window_passed(abandoned, std::nullopt, kT + 262800 + 86401));
}

}  // namespace
}  // namespace corvane::automations
