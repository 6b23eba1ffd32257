// claim_event_medals killed with SIGKILL around its claim, then a second child on the same
// database, config and simulated game, its wall clock moved as the row says: the stored intent is
// verified, or dropped when it has expired, and the claim control is tapped at most once for it.
// Across both children's lines, the device's journal and the record read back afterwards.

#include <signal.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automations/claims/claim_frame.hpp"
#include "automations/claims/claim_store.hpp"
#include "automations/claims/medals_progress.hpp"
#include "support/simulated_game/engine_child.hpp"
#include "support/simulated_game/event_screens.hpp"

namespace corvane::automations {
namespace {

using test::EngineChild;
using KillFiles = test::ChildFiles;

const std::string kMedalsEnable = "claim_event_medals,restart_run";
const std::string kNoMedalsClaim = R"({"pending":null})";

std::string progress_key_sim() {
    return progress_key(claim_event_medals_id, "SIM123");
}

std::size_t medal_claim_taps(const KillFiles& files) {
    std::size_t taps = 0;
    for (const auto& tap : files.taps())
        taps += tap.device->screen == "event_claim" && tap.device->to == "event_done";
    return taps;
}

bool back_in_the_game(const KillFiles& files) {
    for (const auto& tap : files.taps())
        if (tap.device->to == "game_plain")
            return true;
    return false;
}

std::string medals_record(KillFiles& files) {
    const auto value = files.setting(progress_key_sim());
    return value ? json::to_compact_text(*value) : "absent";
}

struct MedalsKillRow {
    const char* name;
    const char* hold;
    double second_offset_secs;
    std::size_t claim_taps;     // across both children
    std::size_t confirmations;  // the second child's
    std::size_t second_writes;  // the second child's writes of the record
};

void PrintTo(const MedalsKillRow& row, std::ostream* out) {
    *out << row.name;
}

class EventMedalsKill : public ::testing::TestWithParam<MedalsKillRow> {};

TEST_P(EventMedalsKill, TheStoredClaimIsOnlyEverVerified) {
    const MedalsKillRow& row = GetParam();
    test::write_event_visit_templates();
    KillFiles files("moving_gem:\n  enabled: false\n");
    test::add_event_visit_screens(files.device());

    EngineChild first(files, kMedalsEnable, row.hold);
    ASSERT_TRUE(first.wait_line("held ")) << first.text() << files.journal_text();
    EXPECT_EQ(first.kill(), 128 + SIGKILL);
    const std::size_t first_claims = medal_claim_taps(files);
    if (std::string(row.hold) == "after_write:1") {
        const auto value = files.setting(progress_key_sim());
        ASSERT_TRUE(value);
        const auto record = medals_progress_from_value(*value);
        ASSERT_TRUE(record && record->pending) << json::to_compact_text(*value);
        EXPECT_EQ(record->pending->key, "Defeat 50 bosses");
        EXPECT_EQ(record->pending->tier, 2u);
        EXPECT_EQ(record->pending->before, 1200u);
        EXPECT_EQ(first_claims, 0u);
    }

    EngineChild second(files, kMedalsEnable, "", row.second_offset_secs);
    ASSERT_TRUE(second.wait([&](const auto&) { return back_in_the_game(files); }))
        << second.text() << files.journal_text();
    EXPECT_EQ(second.finish(), 0) << second.stderr_text();

    EXPECT_EQ(medal_claim_taps(files), row.claim_taps) << files.journal_text();
    EXPECT_LE(first_claims, row.claim_taps);
    EXPECT_EQ(second.emitted("event_medals_reward_confirmed").size(), row.confirmations)
        << second.text();
    EXPECT_EQ(second.count("wrote"), row.second_writes) << second.text();
    EXPECT_EQ(medals_record(files), kNoMedalsClaim);
}

INSTANTIATE_TEST_SUITE_P(
    AtEachStep, EventMedalsKill,
    ::testing::Values(
        // The intent stored, no tap: verified, then the tier given up at 21 s without a tap.
        MedalsKillRow{"intent_verified_then_skipped", "after_write:1", 0.0, 0, 0, 1},
        // The same intent met 25 s later, or with the clock moved back: expired, claimed anew.
        MedalsKillRow{"intent_expired", "after_write:1", 25.0, 1, 1, 3},
        MedalsKillRow{"intent_from_the_future", "after_write:1", -60.0, 1, 1, 3},
        // The claim tapped, "1,250" showing: proven by the total.
        MedalsKillRow{"claim_tapped", "after_tap:4", 0.0, 1, 1, 1},
        // The proof stored: the row at 3/3 offers nothing; the scan and the return.
        MedalsKillRow{"proof_stored", "after_write:2", 0.0, 1, 0, 0}),
    [](const ::testing::TestParamInfo<MedalsKillRow>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace corvane::automations
