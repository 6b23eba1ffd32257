// The weekly gems' progress and popup records: their JSON forms both ways, and the keeper's load
// and writes over the in-memory claim store on a fake wall clock.

#include "automations/claims/weekly_gems_progress.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "support/automations/claim_doubles.hpp"

namespace corvane::automations {
namespace {

// Checks the weekly gems records first as plain JSON conversions, then through
// WeeklyProgressKeeper over a recording store. The conversion tests read a stored value and write
// it back, so one expected string shows both how the input was understood and the form it is saved
// in. The keeper tests put JSON straight into store.values, load it for an id, call a record
// method, then compare the stored text with the keeper's own copy. The two records differ on
// failure: progress errors reach the caller and leave memory as it was, while popup errors count
// as no popup or are only logged.
json::Value parsed(const std::string& text) {
    return json::parse_json_value(text).value();
}

// Folds both results into one string, so a table row can expect either the rewritten record or the
// reader's error text. Writing the record back also shows which defaults the reader filled in.
std::string progress_text(const json::Value& stored) {
    auto read = weekly_gems_progress_from_value(stored);
    return read ? json::to_compact_text(write_weekly_gems_progress(*read)) : read.error();
}

std::string popup_text(const json::Value& stored) {
    auto read = weekly_popup_from_value(stored);
    return read ? json::to_compact_text(write_weekly_popup(*read)) : read.error();
}

TEST(WeeklyGemsRecords, ReadsBothFormsWithTheReadersTexts) {
    struct Case {
        std::string stored;
        std::string read;  // the record written back, or the error
    };
    // A record may be an object or an array in the order period, checkpoint, amount, delivery,
    // confirmed_at. [2900,"confirmed",40,"complete"] gives amount 40 and a null confirmed_at,
    // because the last two places may be left out; with only two elements the amount is missing
    // too, and that is an error. An object needs just its checkpoint. A left-out delivery reads as
    // pending, not none. Unknown keys such as "x" are dropped, and a variant may also be written
    // as a map with a null value.
    const std::vector<Case> progress = {
        {R"({"checkpoint":"confirmed"})",
         R"({"amount":null,"checkpoint":"confirmed","confirmed_at":null,"delivery":"pending","period":null})"},
        {R"({"amount":50,"checkpoint":"attempted","confirmed_at":null,"delivery":"none","period":2841,"x":1})",
         R"({"amount":50,"checkpoint":"attempted","confirmed_at":null,"delivery":"none","period":2841})"},
        {R"([null,"attempted",null])",
         R"({"amount":null,"checkpoint":"attempted","confirmed_at":null,"delivery":"pending","period":null})"},
        {R"([2900,"confirmed",40,"complete"])",
         R"({"amount":40,"checkpoint":"confirmed","confirmed_at":null,"delivery":"complete","period":2900})"},
        {R"([null,"attempted"])", "invalid length 2, expected struct Progress with 5 elements"},
        {"[]", "invalid length 0, expected struct Progress with 5 elements"},
        {R"([null,"none",null,"none",null,null])",
         "invalid length 6, expected fewer elements in array"},
        {R"({"checkpoint":"consumed"})",
         "unknown variant `consumed`, expected one of `none`, `attempted`, `confirmed`"},
        {R"({"checkpoint":"none","delivery":"done"})",
         "unknown variant `done`, expected one of `none`, `pending`, `attempted`, `complete`, "
         "`unverified`"},
        {R"({"checkpoint":{"attempted":null},"delivery":"none"})",
         R"({"amount":null,"checkpoint":"attempted","confirmed_at":null,"delivery":"none","period":null})"},
        {R"({"delivery":"none"})", "missing field `checkpoint`"},
        {R"({"checkpoint":"none","period":"2901"})",
         R"(invalid type: string "2901", expected i64)"},
        {"null", "invalid type: null, expected struct Progress"},
    };
    // The stored text is the trace label, so a failing row can be told from the others.
    for (const Case& c : progress) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(progress_text(parsed(c.stored)), c.read);
    }
    // The array order here is root_task, then package, so ["x",412] fails on its first element.
    // 3000000000 is above the i32 maximum of 2147483647 and is refused rather than wrapped. When
    // both fields are missing, the error names only root_task.
    const std::vector<Case> popups = {
        {R"([412,"x"])", R"({"package":"x","root_task":412})"},
        {R"(["x",412])", R"(invalid type: string "x", expected i32)"},
        {R"({"package":"x","root_task":3000000000})",
         "invalid value: integer `3000000000`, expected i32"},
        {R"({"root_task":1})", "missing field `package`"},
        {R"({})", "missing field `root_task`"},
        {R"([412])", "invalid length 1, expected struct Popup with 2 elements"},
        {R"([412,"x",1])", "invalid length 3, expected fewer elements in array"},
        {"null", "invalid type: null, expected struct Popup"},
    };
    for (const Case& c : popups) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(popup_text(parsed(c.stored)), c.read);
    }
    // These call the smaller readers directly: a bare variant name, the map form of a delivery,
    // and a number, which is neither of the two accepted shapes.
    EXPECT_EQ(weekly_checkpoint_variant("confirmed").value(), WeeklyCheckpoint::confirmed);
    EXPECT_EQ(read_delivery(parsed(R"({"unverified":null})")).value(), Delivery::unverified);
    EXPECT_EQ(delivery_from_value(parsed("3")).error(),
              "invalid type: integer `3`, expected string or map");
    EXPECT_EQ(delivery_name(Delivery::complete), "complete");
}

// Unset optional fields are written as null instead of being left out. The delivery was not set
// here and comes out as none, so a record made in code starts differently from a stored one
// without that key, which reads as pending.
TEST(WeeklyGemsRecords, WritersGiveEveryKey) {
    WeeklyGemsProgress progress;
    progress.period = 2841;
    progress.checkpoint = WeeklyCheckpoint::attempted;
    EXPECT_EQ(json::to_compact_text(write_weekly_gems_progress(progress)),
              R"({"amount":null,"checkpoint":"attempted","confirmed_at":null,"delivery":"none",)"
              R"("period":2841})");
    EXPECT_EQ(json::to_compact_text(write_weekly_popup(WeeklyPopup{412, "com.android.chrome"})),
              R"({"package":"com.android.chrome","root_task":412})");
}

// Seconds after the wall clock's epoch. wall() returns this moment, so a confirmed_at equal to T
// means the keeper took the time from the call, and a value such as 100 means it kept the stored
// one.
constexpr std::int64_t T = 1'788'000'000;
// The id passed to the keeper is the last part of the key, so these two keys match only calls made
// with "SIM123". An empty id leaves the key ending in a dot.
const std::string kProgress = "automation.claim_weekly_gems.progress.SIM123";
const std::string kPopup = "automation.claim_weekly_gems.popup.SIM123";

// GoogleTest builds a new fixture for each test, so every test begins with an empty store and a
// keeper that has loaded nothing.
class WeeklyKeeper : public ::testing::Test {
protected:
    common::WallTime wall() const { return common::WallTime{} + std::chrono::seconds(T); }
    // Gives "absent" for a missing key, which keeps it apart from a stored JSON null. The
    // difference matters because clearing a popup stores null and leaves the key in place.
    std::string stored(const std::string& key) const {
        auto found = store.values.find(key);
        return found == store.values.end() ? "absent" : json::to_compact_text(found->second);
    }

    test::RecordingClaimStore store;
    WeeklyProgressKeeper keeper;
};

// With nothing stored the load still succeeds and gives a default progress and no popup. The empty
// id is a valid id of its own, and the log fixes the order of the two reads.
TEST_F(WeeklyKeeper, LoadReadsThePopupThenTheProgress) {
    ASSERT_TRUE(keeper.load(store, ""));
    EXPECT_EQ(*store.log,
              (std::vector<std::string>{"read automation.claim_weekly_gems.popup.",
                                        "read automation.claim_weekly_gems.progress."}));
    EXPECT_EQ(keeper.progress(), WeeklyGemsProgress{});
    EXPECT_EQ(keeper.popup(), std::nullopt);
    EXPECT_TRUE(keeper.loaded_for(""));

    // Loading for a second id replaces the records held for the first. This progress has no
    // delivery key, so the reader's pending default must show up through the keeper as well.
    store.values[kPopup] = parsed(R"({"package":"com.android.chrome","root_task":412})");
    store.values[kProgress] = parsed(R"({"checkpoint":"confirmed","period":2901})");
    ASSERT_TRUE(keeper.load(store, "SIM123"));
    EXPECT_EQ(keeper.popup(), (WeeklyPopup{412, "com.android.chrome"}));
    EXPECT_EQ(keeper.progress().delivery, Delivery::pending);
    EXPECT_EQ(keeper.progress().period, 2901);
}

// A popup that is null, incomplete or out of range does not stop the load. A progress that can't
// be read does, so the keeper can't go on as if the week had no checkpoint.
TEST_F(WeeklyKeeper, AnUnreadableProgressBlocksAndAnUnreadablePopupIsNone) {
    for (const std::string& popup : {std::string("null"), std::string(R"({"root_task":1})"),
                                     std::string(R"({"package":"x","root_task":3000000000})")}) {
        SCOPED_TRACE(popup);
        store.values[kPopup] = parsed(popup);
        store.values[kProgress] = parsed(R"({"checkpoint":"none","delivery":"none"})");
        ASSERT_TRUE(keeper.load(store, "SIM123"));
        EXPECT_EQ(keeper.popup(), std::nullopt);
    }
    // Even a failing read of the popup key leaves the load successful, with no popup.
    store.fail_reads_of(kPopup, "database is locked");
    ASSERT_TRUE(keeper.load(store, "SIM123"));
    EXPECT_EQ(keeper.popup(), std::nullopt);
    store.clear_failures();

    // The loads above succeeded for the same id. Forgetting them first means the loaded_for checks
    // below don't begin with a keeper that is already loaded.
    keeper.forget();
    for (const std::string& progress :
         {std::string(R"({"checkpoint":"consumed"})"), std::string("null"), std::string("[]")}) {
        SCOPED_TRACE(progress);
        store.values[kProgress] = parsed(progress);
        // The second attempt shows that a failed load is not remembered as done: it must fail
        // again with the same text. All three kinds of bad content give that one message, not the
        // detailed text of the JSON reader.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto loaded = keeper.load(store, "SIM123");
            ASSERT_FALSE(loaded);
            EXPECT_EQ(loaded.error(), "Invalid weekly claim checkpoint");
            EXPECT_FALSE(keeper.loaded_for("SIM123"));
        }
    }
    // The stored value is still the bad "[]", yet the error is the store's own text, so a failed
    // read is told apart from unreadable content.
    store.fail_reads_of(kProgress, "disk I/O error");
    EXPECT_EQ(keeper.load(store, "SIM123").error(), "disk I/O error");
    EXPECT_FALSE(keeper.loaded_for("SIM123"));
}

// The new record is built from the loaded one and the arguments. An attempt clears the delivery
// and the time. A confirmation keeps the earlier time only if the loaded checkpoint was already
// confirmed; otherwise it takes the time of the call.
TEST_F(WeeklyKeeper, EachCheckpointBuildsTheNextRecord) {
    const std::string t = std::to_string(T);
    struct Case {
        std::string name;
        // When unset, nothing is stored and the keeper starts from a default record.
        std::optional<std::string> current;
        WeeklyCheckpoint write;
        // When unset, the loaded amount is carried over, but only if the loaded period equals
        // cached_period.
        std::optional<std::int64_t> amount;
        WeeklyVisitPhase phase;
        // Becomes the period of the new record. Two unset periods count as the same week, while an
        // unset one and 2901 do not.
        std::optional<std::int64_t> cached_period;
        std::string stored;
    };
    // The second row goes from week 2901 to week 2901, so the amount 50 stays; in the fourth the
    // stored week is 2900 and the amount becomes null. The phase matters to the delivery: from a
    // stored none in the same week, verifying gives pending and website gives none. In the fifth
    // row the stored time 100 is replaced by T, because its checkpoint was none.
    const std::vector<Case> table = {
        {"the attempt of a new week", std::nullopt, WeeklyCheckpoint::attempted, 50,
         WeeklyVisitPhase::website, 2901,
         R"({"amount":50,"checkpoint":"attempted","confirmed_at":null,"delivery":"none","period":2901})"},
        {"the receipt after the attempt",
         R"({"amount":50,"checkpoint":"attempted","delivery":"none","period":2901})",
         WeeklyCheckpoint::confirmed, std::nullopt, WeeklyVisitPhase::verifying, 2901,
         R"({"amount":50,"checkpoint":"confirmed","confirmed_at":)" + t +
             R"(,"delivery":"pending","period":2901})"},
        {"a second confirmation keeps the first time",
         R"({"amount":50,"checkpoint":"confirmed","confirmed_at":100,"delivery":"complete","period":2901})",
         WeeklyCheckpoint::confirmed, std::nullopt, WeeklyVisitPhase::returning, 2901,
         R"({"amount":50,"checkpoint":"confirmed","confirmed_at":100,"delivery":"complete","period":2901})"},
        {"another week's amount is not carried",
         R"({"amount":50,"checkpoint":"confirmed","confirmed_at":100,"delivery":"complete","period":2900})",
         WeeklyCheckpoint::confirmed, std::nullopt, WeeklyVisitPhase::website, 2901,
         R"({"amount":null,"checkpoint":"confirmed","confirmed_at":100,"delivery":"none","period":2901})"},
        {"a first confirmation without an earlier one",
         R"({"amount":50,"checkpoint":"none","confirmed_at":100,"delivery":"complete","period":2901})",
         WeeklyCheckpoint::confirmed, std::nullopt, WeeklyVisitPhase::restoring_focus, 2901,
         R"({"amount":50,"checkpoint":"confirmed","confirmed_at":)" + t +
             R"(,"delivery":"complete","period":2901})"},
        {"two unknown weeks are the same",
         R"({"amount":40,"checkpoint":"attempted","delivery":"none"})", WeeklyCheckpoint::confirmed,
         std::nullopt, WeeklyVisitPhase::website, std::nullopt,
         R"({"amount":40,"checkpoint":"confirmed","confirmed_at":)" + t +
             R"(,"delivery":"none","period":null})"},
        {"a known week after an unknown one",
         R"({"amount":40,"checkpoint":"attempted","delivery":"none"})", WeeklyCheckpoint::confirmed,
         std::nullopt, WeeklyVisitPhase::website, 2901,
         R"({"amount":null,"checkpoint":"confirmed","confirmed_at":)" + t +
             R"(,"delivery":"none","period":2901})"},
        {"an attempt clears the delivery and the time",
         R"({"amount":50,"checkpoint":"confirmed","confirmed_at":100,"delivery":"complete","period":2900})",
         WeeklyCheckpoint::attempted, 60, WeeklyVisitPhase::website, 2901,
         R"({"amount":60,"checkpoint":"attempted","confirmed_at":null,"delivery":"none","period":2901})"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        store.values.clear();
        if (c.current)
            store.values[kProgress] = parsed(*c.current);
        // A new keeper per row keeps the record of the row before out of this one. It must load
        // after the store is filled, since the next record is built from what was loaded.
        WeeklyProgressKeeper fresh;
        ASSERT_TRUE(fresh.load(store, "SIM123"));
        ASSERT_TRUE(fresh.record_weekly_checkpoint(store, "SIM123", c.write, c.amount, c.phase,
                                                   c.cached_period, wall()));
        // The saved text and the keeper's own record must agree after the write, or later calls
        // would build on something that was never stored.
        EXPECT_EQ(stored(kProgress), c.stored);
        EXPECT_EQ(json::to_compact_text(write_weekly_gems_progress(fresh.progress())), c.stored);
    }
}

// The keeper may take over a new record only once the store has accepted it. Three different
// writes fail here, and both the memory and the stored text must stay as they were.
TEST_F(WeeklyKeeper, FailedWritesChangeNothing) {
    const std::string current =
        R"({"amount":50,"checkpoint":"attempted","confirmed_at":null,"delivery":"none","period":2901})";
    store.values[kProgress] = parsed(current);
    ASSERT_TRUE(keeper.load(store, "SIM123"));
    const WeeklyGemsProgress before = keeper.progress();
    store.fail_writes_to(kProgress, "disk full");

    auto written = keeper.record_weekly_checkpoint(store, "SIM123", WeeklyCheckpoint::confirmed, 50,
                                                   WeeklyVisitPhase::verifying, 2901, wall());
    EXPECT_EQ(written.error(), "disk full");
    EXPECT_EQ(keeper.set_weekly_delivery(store, "SIM123", Delivery::attempted).error(),
              "disk full");
    // The claim and the checkpoint go in together: when the progress write fails, no claim may be
    // left in the store, or it would stand without its confirmation.
    auto claimed =
        keeper.record_weekly_checkpoint_with_claim(store, "SIM123", 50, WeeklyVisitPhase::verifying,
                                                   2901, parsed(R"({"event":"claim"})"), wall());
    EXPECT_EQ(claimed.error(), "disk full");
    EXPECT_EQ(keeper.progress(), before);
    EXPECT_EQ(stored(kProgress), current);
    EXPECT_TRUE(store.claims.empty());

    // The same keeper goes on without a new load, which shows that the failures left it usable.
    // Just one claim results, although this is the second call with it.
    store.clear_failures();
    ASSERT_TRUE(keeper.record_weekly_checkpoint_with_claim(store, "SIM123", 50,
                                                           WeeklyVisitPhase::verifying, 2901,
                                                           parsed(R"({"event":"claim"})"), wall()));
    EXPECT_EQ(keeper.progress().checkpoint, WeeklyCheckpoint::confirmed);
    EXPECT_EQ(keeper.progress().delivery, Delivery::pending);
    EXPECT_EQ(store.claims.size(), 1u);
    // Changing the delivery leaves the rest of the record alone: the amount stays 50 and
    // confirmed_at stays T.
    ASSERT_TRUE(keeper.set_weekly_delivery(store, "SIM123", Delivery::attempted));
    EXPECT_EQ(stored(kProgress), R"({"amount":50,"checkpoint":"confirmed","confirmed_at":)" +
                                     std::to_string(T) +
                                     R"(,"delivery":"attempted","period":2901})");
}

TEST_F(WeeklyKeeper, APopupIsWrittenOnlyWhenItChanges) {
    ASSERT_TRUE(keeper.load(store, "SIM123"));
    const WeeklyPopup chrome{412, "com.android.chrome"};
    // The second call passes an equal popup, so the write count stays at one.
    keeper.record_browser_popup(store, "SIM123", chrome);
    keeper.record_browser_popup(store, "SIM123", chrome);
    EXPECT_EQ(store.writes, 1u);
    EXPECT_EQ(stored(kPopup), R"({"package":"com.android.chrome","root_task":412})");

    // Clearing a popup is a change and stores null, which brings the count to two. Clearing it
    // again writes nothing.
    keeper.record_browser_popup(store, "SIM123", std::nullopt);
    EXPECT_EQ(stored(kPopup), "null");
    keeper.record_browser_popup(store, "SIM123", std::nullopt);
    EXPECT_EQ(store.writes, 2u);

    common::LogCapture log;
    // A failed popup write is logged as one warning and not returned. Unlike the progress, the new
    // popup stays in memory while the store keeps the old null.
    store.fail_writes_to(kPopup, "disk full");
    keeper.record_browser_popup(store, "SIM123", WeeklyPopup{413, "org.mozilla.firefox"});
    EXPECT_EQ(log.count(common::LogLevel::warn, "app_lib::automations::claim_weekly_gems",
                        "[claim_weekly_gems] Could not record browser popup task: disk full"),
              1u);
    EXPECT_EQ(keeper.popup(), (WeeklyPopup{413, "org.mozilla.firefox"}));
    EXPECT_EQ(stored(kPopup), "null");
}

}  // namespace
}  // namespace corvane::automations
