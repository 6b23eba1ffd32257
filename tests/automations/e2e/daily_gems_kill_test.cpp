// The daily gems claim killed with SIGKILL at each write and tap of a claim, then started again on
// the same database, scenario and journal, its wall clock moved on where the row says: the offer
// and the claim are tapped at most once across both children, a reward tap is never replayed, and
// the claim row is stored once, with its `consumed` record.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/claims.hpp"
#include "support/simulated_game/engine_child.hpp"
#include "support/simulated_game/store_screens.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

const std::string kDailyKillKey = "automation.claim_daily_gems.progress.SIM123";

// The visit starts in the open store at the free offer. In the scenario's fixed order the writes
// are free_tapped (1), reward_tapped (2) and consumed with its row (3); the gestures the offer tap
// (1), the claim tap (2) and the return tap (3); the automation's own events the offer's action
// (1), the claim's action (2) and the claim (3).
struct DailyKillFiles {
    DailyKillFiles() {
        test::write_store_templates();
        screens.add_to(files.device());
        screens.add_visit_rules(files.device());
        files.device().set_start("store_offer");
    }

    // Taps that showed `screen`: the offer's shows "popup", the claim's (or a dismissing tap
    // on the claim) "store_spent".
    std::size_t taps_to(const std::string& screen) {
        const auto taps = files.taps();
        return static_cast<std::size_t>(std::count_if(
            taps.begin(), taps.end(), [&](const auto& tap) { return tap.device->to == screen; }));
    }
    std::string checkpoint() {
        const auto record = files.setting(kDailyKillKey);
        return record ? (*record)["checkpoint"].get<std::string>() : "";
    }

    test::ChildFiles files{"moving_gem:\n  enabled: false\n"};
    const test::StoreScreens screens;
};

struct KillRow {
    const char* hold;
    double wall_offset_secs;
    const char* first_checkpoint;  // stored when the first child was killed
    const char* held_on;           // the screen the device shows then
    // What the second child does: watch the screen, or run until a tap from this screen.
    const char* second_taps_from;  // empty: it is watched only
    std::size_t offer_taps;
    std::size_t claim_taps;
    std::size_t rows;
    const char* final_checkpoint;

    friend void PrintTo(const KillRow& row, std::ostream* out) {
        *out << row.hold << " at " << row.wall_offset_secs << " s";
    }
};

class DailyGemsKill : public ::testing::TestWithParam<KillRow> {};

TEST_P(DailyGemsKill, NoTapIsReplayedAndTheClaimIsStoredOnce) {
    const KillRow& row = GetParam();
    DailyKillFiles kill;
    auto& files = kill.files;

    test::EngineChild first(files, "claim_daily_gems,restart_run", row.hold);
    ASSERT_TRUE(first.wait_line("held ")) << first.text() << files.journal_text();
    EXPECT_EQ(first.kill(), 128 + SIGKILL);
    EXPECT_EQ(kill.checkpoint(), row.first_checkpoint);
    EXPECT_EQ(files.device().screen(), row.held_on) << files.journal_text();

    test::EngineChild second(files, "claim_daily_gems,restart_run", "", row.wall_offset_secs);
    if (std::string(row.second_taps_from).empty()) {
        ASSERT_TRUE(second.watch(row.held_on, 8)) << second.text() << files.journal_text();
    } else {
        ASSERT_TRUE(second.wait_for_tap_from(row.second_taps_from))
            << second.text() << files.journal_text();
        ASSERT_TRUE(second.watch(files.device().screen().value_or(""), 8))
            << second.text() << files.journal_text();
    }
    EXPECT_EQ(second.finish(), 0) << second.stderr_text();

    EXPECT_EQ(kill.taps_to("popup"), row.offer_taps) << files.journal_text();
    EXPECT_EQ(kill.taps_to("store_spent"), row.claim_taps) << files.journal_text();
    const auto rows = files.claims();
    EXPECT_EQ(rows.size(), row.rows);
    for (const auto& claim : rows) {
        EXPECT_EQ(claim.automation_name, "claim_daily_gems");
        EXPECT_EQ(claim.gem_amount, 50);
    }
    for (const auto& claim : first.emitted("claim"))
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& stored) {
            return stored.id == claim["claim_id"].get<std::int64_t>();
        })) << claim.dump();
    EXPECT_EQ(kill.checkpoint(), row.final_checkpoint);
}

INSTANTIATE_TEST_SUITE_P(
    AtEachWriteAndTap, DailyGemsKill,
    ::testing::Values(
        // The intent stored, its tap never sent: resumed, the offer is left alone.
        KillRow{"after_write:1", 0, "free_tapped", "store_offer", "", 0, 0, 0, "free_tapped"},
        // Resumed 80 s later: it expires at 91 s and the visit returns through the store's return.
        KillRow{"after_write:1", 80, "free_tapped", "store_offer", "store_offer", 0, 0, 0,
                "free_tapped"},
        // Too old to resume: straight to the return.
        KillRow{"after_write:1", 100, "free_tapped", "store_offer", "store_offer", 0, 0, 0,
                "free_tapped"},
        // The offer tapped, the popup shows: the second child claims it.
        KillRow{"after_tap:1", 0, "free_tapped", "popup", "store_spent", 1, 1, 1, "consumed"},
        // The reward intent stored, its tap never sent: verified only, the popup is never tapped.
        KillRow{"after_write:2", 0, "reward_tapped", "popup", "", 1, 0, 0, "reward_tapped"},
        // The same loaded 100 s later: the return never dismisses the popup with a claim tap.
        KillRow{"after_write:2", 100, "reward_tapped", "popup", "", 1, 0, 0, "reward_tapped"},
        // The claim tapped, the spent store shows: the second child sees the receipt and stores it.
        KillRow{"after_tap:2", 0, "reward_tapped", "store_spent", "store_spent", 1, 1, 1,
                "consumed"},
        // The receipt stored with its row: a cooldown from the countdown, nothing tapped.
        KillRow{"after_write:3", 0, "consumed", "store_spent", "", 1, 1, 1, "consumed"},
        // The claim emitted: nothing more.
        KillRow{"emitted:3", 0, "consumed", "store_spent", "", 1, 1, 1, "consumed"}),
    [](const ::testing::TestParamInfo<KillRow>& info) {
        std::string name = info.param.hold;
        std::replace(name.begin(), name.end(), ':', '_');
        return name + "_at_" + std::to_string(static_cast<int>(info.param.wall_offset_secs)) + "s";
    });

}  // namespace
}  // namespace corvane::automations
