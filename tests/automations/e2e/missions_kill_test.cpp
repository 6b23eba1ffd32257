// The daily missions claim killed with SIGKILL at each write and tap of its visit, then started
// again on the same database, config and simulated game: across both children's lines, the
// device's journal and the record read back, a reward tap whose intent was stored is never sent
// twice, a tap never sent is never sent by the second child on the strength of the stored intent,
// and a splash's skip is tapped at most once. Writes and gestures (swipes too) count in the visit's
// fixed order: writes 1 daily intent, 2 its proof, 3 weekly intent, 4 skip sent, 5 its proof;
// gestures 1 menu, 2 entry, 3 daily claim, 4 and 5 the daily list's swipes, 6 milestone 10, 7 skip.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automations/claims/claim_frame.hpp"
#include "automations/claims/claim_store.hpp"
#include "support/simulated_game/engine_child.hpp"
#include "support/simulated_game/missions_screens.hpp"
#include "support/sqlite_file.hpp"
#include "support/templates_folder.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using test::EngineChild;

constexpr const char* missions_enabled_ids = "claim_daily_missions,restart_run";
constexpr auto missions_quiet_span = 6s;

const std::string missions_key = progress_key(claim_daily_missions_id, "SIM123");

constexpr const char* missions_daily_unconfirmed =
    "Daily claim was not confirmed; ending this visit without replaying it";
constexpr const char* missions_weekly_unconfirmed =
    "Weekly claim was not confirmed; leaving ambiguous reward inputs untouched";

// Taps on `from` that led to `to`.
std::size_t missions_taps_between(const test::ChildFiles& files, const std::string& from,
                                  const std::string& to) {
    std::size_t count = 0;
    for (const auto& tap : files.taps())
        if (tap.device->screen == std::optional(from) && tap.device->to == std::optional(to))
            ++count;
    return count;
}

std::size_t missions_confirmed(const EngineChild& child, const std::string& kind) {
    std::size_t count = 0;
    for (const auto& event : child.emitted("missions_reward_confirmed"))
        if (event.value("kind", "") == kind)
            ++count;
    return count;
}

bool missions_recovered_with(const EngineChild& child, const std::string& reason) {
    for (const auto& event : child.emitted("missions_recovery"))
        if (event.value("reason", "") == reason)
            return true;
    return false;
}

struct MissionsKill {
    const char* hold;
    double wall_offset_secs;  // of the second child
    // What the second child is waited for: a confirmation of this kind, or a recovery with this
    // reason.
    const char* confirms;
    const char* recovers;
    // Across both children.
    std::size_t daily_taps;
    std::size_t milestone_taps;
    std::size_t skip_taps;
    std::size_t daily_proofs;
    std::size_t weekly_proofs;
};

void PrintTo(const MissionsKill& row, std::ostream* out) {
    *out << row.hold << " +" << row.wall_offset_secs << "s";
}

class MissionsClaimKill : public ::testing::TestWithParam<MissionsKill> {};

TEST_P(MissionsClaimKill, NoRewardTapIsSentTwiceAcrossARestart) {
    const MissionsKill row = GetParam();
    (void)test::templates_folder();
    test::write_missions_templates();
    test::ChildFiles files("moving_gem:\n  enabled: false\n");
    const test::MissionsScreens screens;
    screens.add_to(files.device());

    EngineChild first(files, missions_enabled_ids, row.hold);
    ASSERT_TRUE(first.wait_line("held ")) << first.text() << files.journal_text();
    const auto held_at = std::chrono::system_clock::now();
    EXPECT_EQ(first.kill(), 128 + SIGKILL);

    // The intent's 20 s limits are the claim's own timers on the wall clock: the second child's
    // clock goes on from the kill (and the row's offset), not from however long it took to start.
    EngineChild second(files, missions_enabled_ids, "",
                       held_at + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     std::chrono::duration<double>(row.wall_offset_secs)));
    if (row.confirms != nullptr) {
        ASSERT_TRUE(second.wait([&](const auto&) {
            return missions_confirmed(second, row.confirms) > 0;
        })) << second.text()
            << files.journal_text();
    } else {
        ASSERT_TRUE(second.wait([&](const auto&) {
            return missions_recovered_with(second, row.recovers);
        })) << second.text()
            << files.journal_text();
        // Leaving: nothing it gave up on is tapped in the time after.
        ASSERT_TRUE(second.run_for(missions_quiet_span)) << second.text() << files.journal_text();
    }
    EXPECT_EQ(second.finish(), 0) << second.stderr_text();

    EXPECT_EQ(missions_taps_between(files, "missions_12", "missions_13"), row.daily_taps)
        << files.journal_text();
    EXPECT_EQ(missions_taps_between(files, "missions_13", "splash"), row.milestone_taps)
        << files.journal_text();
    EXPECT_EQ(missions_taps_between(files, "splash", "missions_claimed"), row.skip_taps)
        << files.journal_text();
    EXPECT_EQ(missions_confirmed(first, "daily") + missions_confirmed(second, "daily"),
              row.daily_proofs)
        << first.text() << second.text();
    EXPECT_EQ(missions_confirmed(first, "weekly") + missions_confirmed(second, "weekly"),
              row.weekly_proofs)
        << first.text() << second.text();

    test::SqliteFile raw(files.files.file);
    EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
    const auto stored = files.setting(missions_key);
    ASSERT_TRUE(stored);
    if (row.confirms != nullptr) {
        EXPECT_TRUE((*stored)["pending"].is_null()) << json::to_compact_text(*stored);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AtEachStep, MissionsClaimKill,
    ::testing::Values(
        // The daily intent stored, its tap never sent: proved, not sent, then given up.
        MissionsKill{"after_write:1", 0.0, nullptr, missions_daily_unconfirmed, 0, 0, 0, 0, 0},
        // The same found 25 s later: dropped, so the second child claims afresh.
        MissionsKill{"after_write:1", 25.0, "daily", nullptr, 1, 0, 0, 1, 0},
        // Killed after the daily tap, "13/35" showing: proved without a second tap.
        MissionsKill{"after_tap:3", 0.0, "daily", nullptr, 1, 0, 0, 1, 0},
        // The weekly intent stored, the milestone never tapped: no splash comes, given up.
        MissionsKill{"after_write:3", 0.0, nullptr, missions_weekly_unconfirmed, 1, 0, 0, 1, 0},
        // Killed after the milestone tap, the splash showing: one skip, then the proof.
        MissionsKill{"after_tap:6", 0.0, "weekly", nullptr, 1, 1, 1, 1, 1},
        // The skip recorded as sent but never sent: never sent by the second child.
        MissionsKill{"after_write:4", 0.0, nullptr, missions_weekly_unconfirmed, 1, 1, 0, 1, 0}),
    [](const ::testing::TestParamInfo<MissionsKill>& info) {
        std::string name = info.param.hold;
        std::replace(name.begin(), name.end(), ':', '_');
        if (info.param.wall_offset_secs > 0)
            name += "_later";
        return name;
    });

}  // namespace
}  // namespace corvane::automations
