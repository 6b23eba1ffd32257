// The daily gems' stored progress: its JSON form both ways, and the keeper's load, persist and
// schedule on a fake clock, over the in-memory store and over a real database file.

#include "automations/claims/daily_gems_progress.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/claims.hpp"
#include "db/settings.hpp"
#include "support/automations/claim_doubles.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

// Takes the parsed value without checking for failure, so the texts passed here have to be valid
// JSON. A record of the wrong shape is fine, since refusing it is the progress reader's job.
json::Value parsed(const std::string& text) {
    return json::parse_json_value(text).value();
}

// Flattens a record into one line so that a single string comparison covers all four fields. The
// order is checkpoint, amount, next availability, intent time, the same as in the array form:
// ["consumed",60,1000,900] gives "consumed 60 1000 900". An absent number shows as "-", which
// keeps it apart from a stored zero or negative.
std::string described(const DailyGemsProgress& p) {
    auto number = [](const std::optional<std::int64_t>& n) {
        return n ? std::to_string(*n) : std::string("-");
    };
    return std::string(daily_checkpoint_name(p.checkpoint)) + " " + number(p.gem_amount) + " " +
           number(p.next_available_at) + " " + number(p.intent_at);
}

// Folds success and failure into one string, so a table row can name either a record or an error
// text in the same column.
std::string read_text(const json::Value& value) {
    auto read = daily_gems_progress_from_value(value);
    return read ? described(*read) : read.error();
}

// A record may be an object or an array. The object form is lenient: missing or null numbers read
// as absent and an unknown key is ignored, but the checkpoint is required. The array form is
// positional and must have exactly four elements, so even trailing nulls can't be left out.
TEST(DailyGemsProgressRecord, ReadsBothFormsWithTheReadersTexts) {
    const std::string variants =
        "expected one of `none`, `free_tapped`, `reward_tapped`, `consumed`";
    struct Case {
        std::string stored;
        std::string read;
    };
    // The checkpoint may be a plain name or an object with that name as its key and null as its
    // payload; any other payload is refused. Names are case sensitive. 9223372036854775808 is one
    // above the largest signed 64-bit integer and must give an error instead of wrapping to a
    // negative number.
    const std::vector<Case> table = {
        {R"({"checkpoint":"consumed"})", "consumed - - -"},
        {R"({"checkpoint":"free_tapped","extra":1,"gem_amount":120})", "free_tapped 120 - -"},
        {R"({"checkpoint":"reward_tapped","gem_amount":null,"intent_at":900,)"
         R"("next_available_at":-5})",
         "reward_tapped - -5 900"},
        {R"(["free_tapped",null])", "free_tapped - - -"},
        {R"(["consumed",60,1000,900])", "consumed 60 1000 900"},
        {R"(["free_tapped"])", "invalid length 1, expected struct Progress with 4 elements"},
        {"[]", "invalid length 0, expected struct Progress with 4 elements"},
        {R"(["none",null,null,null,null])", "invalid length 5, expected fewer elements in array"},
        {R"({"checkpoint":"Consumed"})", "unknown variant `Consumed`, " + variants},
        {R"({"checkpoint":{"consumed":null}})", "consumed - - -"},
        {R"({"checkpoint":{"consumed":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"gem_amount":5})", "missing field `checkpoint`"},
        {R"({"checkpoint":"none","gem_amount":"60"})",
         R"(invalid type: string "60", expected i64)"},
        {R"({"checkpoint":"none","gem_amount":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"checkpoint":"none","intent_at":1.5})",
         "invalid type: floating point `1.5`, expected i64"},
        {"null", "invalid type: null, expected struct Progress"},
        {R"("consumed")", R"(invalid type: string "consumed", expected struct Progress)"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(read_text(parsed(c.stored)), c.read);
    }
    // A bare number is refused with a text naming string or map, the two shapes in which the table
    // above gives a checkpoint.
    EXPECT_EQ(read_daily_progress_value(parsed("3")).error(),
              "invalid type: integer `3`, expected string or map");
    // This function takes the bare name, without JSON quotes around it, and shares the list of
    // accepted names with the record reader.
    EXPECT_EQ(daily_gems_checkpoint_variant("claimed").error(),
              "unknown variant `claimed`, " + variants);
    EXPECT_EQ(daily_gems_checkpoint_variant("reward_tapped").value(),
              DailyCheckpoint::reward_tapped);
}

// Absent numbers are written as explicit nulls, not left out, and the comparison is on the exact
// compact text, so key order counts too.
TEST(DailyGemsProgressRecord, WritesAllFourKeys) {
    DailyGemsProgress progress;
    progress.checkpoint = DailyCheckpoint::reward_tapped;
    progress.gem_amount = 60;
    progress.intent_at = 900;
    EXPECT_EQ(json::to_compact_text(write_daily_gems_progress(progress)),
              R"({"checkpoint":"reward_tapped","gem_amount":60,"intent_at":900,)"
              R"("next_available_at":null})");
    EXPECT_EQ(json::to_compact_text(write_daily_gems_progress(DailyGemsProgress{})),
              R"({"checkpoint":"none","gem_amount":null,"intent_at":null,)"
              R"("next_available_at":null})");
    // With this set, all four fields hold a value, so the round trip would show any field that was
    // dropped or swapped. The negative number also has to survive unchanged.
    progress.next_available_at = -1;
    EXPECT_EQ(daily_gems_progress_from_value(write_daily_gems_progress(progress)).value(),
              progress);
}

// T, the wall time the keeper tests run at, in Unix seconds.
constexpr std::int64_t T = 1'788'000'000;
// The device id is the last part of the key, so it has to match the "SIM123" that the tests pass
// to the keeper.
const std::string kKey = "automation.claim_daily_gems.progress.SIM123";

// Nothing here advances the clock, so wall() gives the same instant throughout a test and expected
// times can be written as offsets from T. The table tests use a new keeper for each row, because a
// keeper remembers what it has loaded.
class DailyKeeper : public ::testing::Test {
protected:
    common::WallTime wall() const { return clock->now_wall(); }
    common::Result<DailyLoad> load(const std::string& device = "SIM123") {
        return keeper.load(store, device, wall());
    }
    // Puts the record straight into the store's map, bypassing the keeper, so a test can plant old
    // records and ones that can't be read.
    void stored(const std::string& text, const std::string& key = kKey) {
        store.values[key] = parsed(text);
    }
    // The word "absent" can't be confused with a stored value, since a JSON string would carry
    // quotes.
    std::string stored_text(const std::string& key = kKey) const {
        auto found = store.values.find(key);
        return found == store.values.end() ? "absent" : json::to_compact_text(found->second);
    }

    // The wall clock stands 400 ms past T, so a stamp written as exactly T shows that fractions
    // are dropped. The monotonic clock starts at an unrelated 1000 s, which would expose a mix-up
    // of the two clocks.
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>(
        common::MonoTime{} + 1000s, common::WallTime{} + std::chrono::seconds(T) + 400ms);
    test::RecordingClaimStore store;
    DailyProgressKeeper keeper;
};

// The phase depends on the checkpoint and, for the two tapped ones, on the age of the intent.
// Within the limit, free_tapped resumes waiting for the reward and reward_tapped resumes verifying
// it; beyond it, both go back to the game with a note.
TEST_F(DailyKeeper, LoadSetsThePhaseFromTheStoredCheckpoint) {
    const std::string old_note = "Previous daily attempt is too old to act on a reward popup";
    struct Case {
        std::string name;
        std::optional<std::string> stored;
        DailyPhase phase;
        std::string note;
    };
    // An intent 90 s old is still usable and one of 91 s is not. The clock is at T + 0.4 s, so the
    // 90 s row is really 90.4 s old and passes only because the fraction doesn't count. A missing
    // intent time counts as too old. For the far past row, a plain 64-bit subtraction from T would
    // overflow, yet the result must still be too old.
    const std::vector<Case> table = {
        {"nothing stored", std::nullopt, DailyPhase::idle, ""},
        {"none", R"({"checkpoint":"none"})", DailyPhase::idle, ""},
        {"free_tapped 90 s ago",
         R"({"checkpoint":"free_tapped","intent_at":)" + std::to_string(T - 90) + "}",
         DailyPhase::awaiting_daily_reward, ""},
        {"free_tapped 91 s ago",
         R"({"checkpoint":"free_tapped","intent_at":)" + std::to_string(T - 91) + "}",
         DailyPhase::returning_to_game, old_note},
        {"reward_tapped without an intent time", R"({"checkpoint":"reward_tapped"})",
         DailyPhase::returning_to_game, old_note},
        {"reward_tapped 30 s ago",
         R"({"checkpoint":"reward_tapped","intent_at":)" + std::to_string(T - 30) + "}",
         DailyPhase::verifying_daily_reward, ""},
        {"an intent at the far past",
         R"({"checkpoint":"reward_tapped","intent_at":-9223372036854775807})",
         DailyPhase::returning_to_game, old_note},
        {"consumed", R"({"checkpoint":"consumed","next_available_at":1})", DailyPhase::idle, ""},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // The store is shared by all rows, so a record left by the previous row would otherwise be
        // loaded by a row that stores nothing.
        store.values.clear();
        if (c.stored)
            stored(*c.stored);
        DailyProgressKeeper fresh;
        auto loaded = fresh.load(store, "SIM123", wall());
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(loaded->phase, c.phase);
        EXPECT_EQ(loaded->note, c.note);
        EXPECT_TRUE(fresh.loaded_for("SIM123"));
        // SIM12 is a prefix of SIM123, so this fails if device ids are compared by anything less
        // than the full text.
        EXPECT_FALSE(fresh.loaded_for("SIM12"));
        // An attempt that is too old changes only the phase and the note; the keeper still holds
        // the record exactly as stored.
        if (c.stored)
            EXPECT_EQ(fresh.progress(), daily_gems_progress_from_value(parsed(*c.stored)).value());
        else
            EXPECT_EQ(fresh.progress(), DailyGemsProgress{});
    }
}

// After a failed load the keeper must not count as loaded for the device, or an empty record could
// pass for the stored one and be built upon.
TEST_F(DailyKeeper, UnreadableOrFailingLoadsRememberNothing) {
    stored(R"({"checkpoint":"claimed"})");
    const std::string reason =
        "Invalid daily checkpoint: unknown variant `claimed`, expected one of `none`, "
        "`free_tapped`, `reward_tapped`, `consumed`";
    // The second round shows that the first failure left nothing behind that would let a repeated
    // load succeed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto loaded = load();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), reason);
        EXPECT_FALSE(keeper.loaded_for("SIM123"));
    }

    stored("null");  // a stored text that is not JSON reads as null
    EXPECT_EQ(load().error(),
              "Invalid daily checkpoint: invalid type: null, expected struct Progress");

    // A failed read passes on the store's own text, without the "Invalid daily checkpoint" prefix
    // that marks a record which was read but not understood.
    store.fail_reads_of(kKey, "database is locked");
    EXPECT_EQ(load().error(), "database is locked");
    EXPECT_FALSE(keeper.loaded_for("SIM123"));

    store.clear_failures();
    // The unreadable null is still in the store at this point, so it has to be replaced as well
    // before the same keeper can load.
    stored(R"({"checkpoint":"consumed"})");
    ASSERT_TRUE(load());
    EXPECT_TRUE(keeper.loaded_for("SIM123"));
}

// What a write keeps depends on the checkpoint. A free tap starts a new attempt: it takes the
// amount as given, even when absent, clears the next availability and stamps the intent. A reward
// tap stamps the intent again but keeps the known amount when none is given. Consumed leaves the
// intent alone and replaces the amount or availability only when a new one is passed.
TEST_F(DailyKeeper, EachWriteBuildsTheNextRecordFromTheCurrentOne) {
    const std::string t = std::to_string(T);
    struct Case {
        std::string name;
        std::optional<std::string> current;
        DailyCheckpoint write;
        std::optional<std::int64_t> amount;
        std::optional<std::uint64_t> available_in;
        std::string stored;
    };
    // The wait is capped at 172800 s, so 200000 is stored as T + 172800. The largest unsigned
    // 64-bit wait must land on the same value, which means the cap has to apply before the wait is
    // added to the time, or the sum would wrap.
    const std::vector<Case> table = {
        {"the first free tap", std::nullopt, DailyCheckpoint::free_tapped, 120, std::nullopt,
         R"({"checkpoint":"free_tapped","gem_amount":120,"intent_at":)" + t +
             R"(,"next_available_at":null})"},
        {"a free tap without an amount clears the old one",
         R"({"checkpoint":"consumed","gem_amount":60,"next_available_at":5,"intent_at":7})",
         DailyCheckpoint::free_tapped, std::nullopt, std::nullopt,
         R"({"checkpoint":"free_tapped","gem_amount":null,"intent_at":)" + t +
             R"(,"next_available_at":null})"},
        {"the reward tap keeps the amount",
         R"({"checkpoint":"free_tapped","gem_amount":120,"intent_at":5})",
         DailyCheckpoint::reward_tapped, std::nullopt, std::nullopt,
         R"({"checkpoint":"reward_tapped","gem_amount":120,"intent_at":)" + t +
             R"(,"next_available_at":null})"},
        {"consumed with a long wait",
         R"({"checkpoint":"reward_tapped","gem_amount":120,"intent_at":5})",
         DailyCheckpoint::consumed, std::nullopt, 200000,
         R"({"checkpoint":"consumed","gem_amount":120,"intent_at":5,"next_available_at":)" +
             std::to_string(T + 172800) + "}"},
        {"consumed without a wait keeps the next availability",
         R"({"checkpoint":"consumed","gem_amount":60,"next_available_at":4242})",
         DailyCheckpoint::consumed, 150, std::nullopt,
         R"({"checkpoint":"consumed","gem_amount":150,"intent_at":null,"next_available_at":4242})"},
        {"consumed with the largest wait", std::nullopt, DailyCheckpoint::consumed, std::nullopt,
         18446744073709551615u,
         R"({"checkpoint":"consumed","gem_amount":null,"intent_at":null,"next_available_at":)" +
             std::to_string(T + 172800) + "}"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        store.values.clear();
        if (c.current)
            stored(*c.current);
        DailyProgressKeeper fresh;
        // Loading comes before persisting, as in the other keeper tests that write, so that the
        // keeper holds the row's current record. With nothing stored it starts from an empty one.
        ASSERT_TRUE(fresh.load(store, "SIM123", wall()));
        auto written = fresh.persist(store, "SIM123", c.write, c.amount, c.available_in, wall());
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(stored_text(), c.stored);
        // After a successful write the keeper's own copy has to equal what was stored, since later
        // writes and checks work from it.
        EXPECT_EQ(json::to_compact_text(write_daily_gems_progress(fresh.progress())), c.stored);
    }
}

TEST_F(DailyKeeper, AFailedWriteChangesNothing) {
    stored(R"({"checkpoint":"free_tapped","gem_amount":120,"intent_at":5})");
    ASSERT_TRUE(load());
    const DailyGemsProgress before = keeper.progress();
    // Only the first write fails, so the claim write further down goes through without the failure
    // being cleared.
    store.fail_write_number(1, "disk I/O error");

    // The amount of 90 differs from the stored 120 and a reward tap would also stamp a new intent,
    // so a partial change to the keeper or the store would show in the comparisons below.
    auto written =
        keeper.persist(store, "SIM123", DailyCheckpoint::reward_tapped, 90, std::nullopt, wall());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "disk I/O error");
    EXPECT_EQ(keeper.progress(), before);
    EXPECT_EQ(stored_text(), R"({"checkpoint":"free_tapped","gem_amount":120,"intent_at":5})");

    // The failed write doesn't block the keeper: it can go straight on to consumed. The last log
    // entry shows the record and the claim going to the store as one write, not two.
    auto claimed = keeper.persist_consumed_with_claim(store, "SIM123", 60, 3600,
                                                      parsed(R"({"event":"claim"})"), wall());
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_EQ(keeper.progress().checkpoint, DailyCheckpoint::consumed);
    EXPECT_EQ(store.claims.size(), 1u);
    EXPECT_EQ(store.log->back(), "write " + kKey + " with claim");
}

// Availability is stored as wall time, while the next check is a point on the monotonic clock. The
// keeper takes the remaining wall time and adds it to the monotonic now.
TEST_F(DailyKeeper, TheNextCheckFollowsAKnownAvailability) {
    struct Case {
        std::optional<std::int64_t> next_available_at;
        std::optional<common::Duration> after;
    };
    // An availability at or before the current second gives no check time. T + 1 gives a full
    // second although only 0.6 s remain, because the wait is counted in whole seconds. Far-off
    // times, up to the largest 64-bit value, are capped at 172800 s.
    const std::vector<Case> table = {
        {T + 600, 600s},
        {T + 60, 60s},
        {T + 1, 1s},
        {T, std::nullopt},
        {T - 1, std::nullopt},
        {std::nullopt, std::nullopt},
        {T + 1'000'000'000, 172800s},
        {9223372036854775807, 172800s},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.next_available_at ? std::to_string(*c.next_available_at) : "none");
        // The key is added only when the row has a value, so the last optional case is a record
        // that lacks it altogether.
        json::Value record = parsed(R"({"checkpoint":"consumed"})");
        if (c.next_available_at)
            record["next_available_at"] = *c.next_available_at;
        store.values[kKey] = record;
        DailyProgressKeeper fresh;
        ASSERT_TRUE(fresh.load(store, "SIM123", wall()));
        const auto next = fresh.next_check_from_availability(wall(), clock->now_mono());
        if (c.after)
            EXPECT_EQ(next, clock->now_mono() + *c.after);
        else
            EXPECT_EQ(next, std::nullopt);
    }
}

// An empty device id is a device like any other: its key is the common prefix ending in the dot,
// and its record is separate from that of SIM123.
TEST_F(DailyKeeper, EachDeviceKeepsItsOwnRecord) {
    stored(R"({"checkpoint":"consumed","gem_amount":60})");
    stored(R"({"checkpoint":"free_tapped","intent_at":)" + std::to_string(T - 10) + "}",
           "automation.claim_daily_gems.progress.");
    ASSERT_EQ(load()->phase, DailyPhase::idle);
    EXPECT_EQ(keeper.progress().gem_amount, 60);

    // Having loaded SIM123 must not make the keeper claim the empty id too, as it might if empty
    // stood for no device loaded.
    EXPECT_FALSE(keeper.loaded_for(""));
    ASSERT_EQ(load("")->phase, DailyPhase::awaiting_daily_reward);
    EXPECT_TRUE(keeper.loaded_for(""));
    ASSERT_TRUE(
        keeper.persist(store, "", DailyCheckpoint::reward_tapped, 90, std::nullopt, wall()));
    EXPECT_EQ(stored_text(), R"({"checkpoint":"consumed","gem_amount":60})");

    // Forgetting drops only what the keeper remembers. The next load finds the reward tap written
    // above, stamped at the current second and so fresh enough to resume verifying, with its
    // amount of 90.
    keeper.forget();
    EXPECT_FALSE(keeper.loaded_for(""));
    ASSERT_EQ(load("")->phase, DailyPhase::verifying_daily_reward);
    EXPECT_EQ(keeper.progress().gem_amount, 90);
}

// The receipt's record and its claim row on a real file: the row lives or dies with the record.
class DailyKeeperOnFile : public ::testing::Test {
protected:
    // The order of these members matters, since they are initialised from top to bottom: the
    // database and the direct file access both need the fixture's file, and the store needs the
    // database.
    db::testing::StoreFixture files;
    std::shared_ptr<db::Database> database = files.open();
    test::SqliteFile file{files.file};
    DatabaseClaimStore store{database};
    DailyProgressKeeper keeper;
    // The event carries no id or timestamp; those come from the stored row.
    const json::Value claim =
        parsed(R"({"automation":"claim_daily_gems","dry_run":false,"event":"claim",)"
               R"("gem_amount":60,"gem_type":"daily_gems","template":"daily_free_offer.png"})");

    // Reads the settings table by SQL instead of asking the keeper, so it shows what really
    // reached the file. No row gives nullopt.
    std::optional<std::string> stored_checkpoint() const {
        auto text = file.value("SELECT value_json FROM settings WHERE key = '" + kKey + "'");
        if (!text)
            return std::nullopt;
        return json::parse_json_value(*text).value()["checkpoint"].get<std::string>();
    }
    // A COUNT query returns a row even for an empty table, so there is a value to dereference. It
    // comes back as text, hence the comparison with "0".
    std::string claims() const { return *file.value("SELECT COUNT(*) FROM claims"); }
};

TEST_F(DailyKeeperOnFile, ARefusedClaimRowLeavesTheOfferUnspent) {
    ASSERT_TRUE(keeper.load(store, "SIM123", files.clock->now_wall()));
    // This puts a real reward_tapped record in the file, the state that the refused claim has to
    // leave in place.
    ASSERT_TRUE(keeper.persist(store, "SIM123", DailyCheckpoint::reward_tapped, 60, std::nullopt,
                               files.clock->now_wall()));
    // Installed after the first persist, and only for inserts into claims. The settings write
    // could succeed by itself, so without a shared transaction the file would end up as consumed
    // with no claim row.
    test::install_failing_trigger(file.handle(), test::SqlWrite::insert, "claims", "disk full");

    auto proved = keeper.persist_consumed_with_claim(store, "SIM123", 60, 86000, claim,
                                                     files.clock->now_wall());

    ASSERT_FALSE(proved);
    EXPECT_EQ(proved.error(), "disk full");
    EXPECT_EQ(stored_checkpoint(), "reward_tapped");
    EXPECT_EQ(claims(), "0");
    // The keeper's copy must stay behind as well, or it would treat the offer as spent while the
    // file says otherwise.
    EXPECT_EQ(keeper.progress().checkpoint, DailyCheckpoint::reward_tapped);
}

TEST_F(DailyKeeperOnFile, TheProofAndItsRowAreStoredTogether) {
    ASSERT_TRUE(keeper.load(store, "SIM123", files.clock->now_wall()));
    // No tap was recorded before this, so the step to consumed also works from an empty record.
    auto proved = keeper.persist_consumed_with_claim(store, "SIM123", 60, 86000, claim,
                                                     files.clock->now_wall());
    ASSERT_TRUE(proved) << proved.error();
    EXPECT_EQ(stored_checkpoint(), "consumed");
    // The returned record has to equal the one row in the table, so callers can use it without
    // reading the claim back.
    EXPECT_EQ(db::list_claims(*database, -1, 0).value(), std::vector<db::ClaimRecord>{*proved});
    // The record adds claim_id and timestamp to the event and leaves the other keys as they were.
    // The id is 1 because this is the first row in a new table.
    EXPECT_EQ(json::to_compact_text(db::claim_event_with_record(claim, *proved)),
              R"({"automation":"claim_daily_gems","claim_id":1,"dry_run":false,"event":"claim",)"
              R"("gem_amount":60,"gem_type":"daily_gems","template":"daily_free_offer.png",)"
              R"("timestamp":"2026-08-26T09:15:02.481Z"})");
}

}  // namespace
}  // namespace corvane::automations
