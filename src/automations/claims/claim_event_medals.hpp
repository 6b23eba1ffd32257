#pragma once
// claim_event_medals: visits the game's event page when the menu button carries a badge, enters
// it through its badged entry, selects the missions tab, claims each quest row that offers medals
// (its intent stored before the tap, the claim proven on a fresh screen and never tapped again on
// the strength of the intent), scans the quest list to its top and bottom, and returns to the
// game. It writes no log records: it reports through its status and its events.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adb/input_action.hpp"
#include "automations/automation.hpp"
#include "automations/claims/claim_frame.hpp"
#include "automations/claims/claim_store.hpp"
#include "automations/claims/medals_progress.hpp"
#include "automations/input_port.hpp"
#include "common/clock.hpp"
#include "common/target.hpp"
#include "game_state/event_missions_screen.hpp"
#include "game_state/game_state.hpp"

namespace corvane::automations {

enum class VisitPhase { idle, menu_tapped, on_event_page, verifying, returning };

std::string_view visit_phase_name(VisitPhase phase);

// A quest's tier given up for the rest of a visit.
using SkippedTiers = std::set<std::pair<std::string, std::uint32_t>>;

// The first row, in list order, with a claim, a key, a tier from 1 to its tiers and a (key, tier)
// pair not given up; null when there is none.
const game_state::EventQuest* next_claimable_quest(
    const std::vector<game_state::EventQuest>& quests, const SkippedTiers& skipped);

// Whether the page shows the pending claim took effect: with both totals known, the total before
// plus the claim's medals equals the total shown (an overflowing sum never does). With either
// unread, a row of the same key and tiers one tier higher; for a quest's last tier, which has no
// higher one, the same row at that tier without its claim.
bool claim_confirmed(const MedalsPending& pending, const game_state::EventMissionsScreen& events);

// "claim:{key}:{tier}:{medals}:{Some(n) | None}"
std::string claim_guard_key(const game_state::EventQuest& quest, std::uint64_t medals,
                            std::optional<std::uint64_t> balance);

class ClaimEventMedals final : public Automation {
public:
    ClaimEventMedals(std::shared_ptr<common::Clock> clock, std::shared_ptr<InputPort> port,
                     std::shared_ptr<ClaimStore> store);

    std::string_view id() const override;
    std::string_view description() const override;
    bool enabled() const override { return frame.enabled; }
    bool busy() override;
    bool wants_to_run() override;
    void set_enabled(bool enabled) override;
    json::Value settings_schema() override;
    void apply_settings(const json::Value& settings) override;
    StepEvent tick(const StepContext& context) override;
    StepEvent on_capture_lost(const std::string& adb_device, bool dry_run) override;
    void reset() override;
    // {"medals_claimed","note","pending","rewards","scrolls","state"}
    json::Value status_snapshot() override;

    // The visit step.
    StepEvent step_event_medals(const StepContext& context);

    // The tap guard under `key`.
    bool stable_tap_target(std::string_view key, const common::Target& target);
    // One tap or swipe, or its report in a dry run (nothing then changes).
    StepEvent send_event_input(const StepContext& context, const adb::InputAction& action,
                               VisitPhase next, common::MonoTime now);
    void begin_event_visit(common::MonoTime now);
    void end_event_visit(common::MonoTime now);
    // Phase returning with `message` as note and reason; the stored intent stays.
    json::Value recover_event_visit(std::string_view message);
    StepEvent check_interrupted_visit(common::MonoTime now);
    StepEvent handle_unrecognised_screen(const StepContext& context, common::MonoTime now);

    // The claim frame's shared fields: `claims` counts the proven rewards, `swipes` the scrolls.
    ClaimFrame frame;
    VisitPhase phase = VisitPhase::idle;
    std::optional<common::MonoTime> entry_tapped_at;
    std::optional<common::MonoTime> recovering_since;
    std::uint64_t medals_claimed = 0;
    SkippedTiers skipped_tiers;
    std::optional<std::uint64_t> stable_layout;
    std::uint32_t stable_count = 0;
    bool swipe_pending = false;
    std::uint64_t layout_at_swipe = 0;
    std::uint32_t unmoved_count = 0;
    bool scan_down = false;
    std::optional<MedalsPending> pending;

private:
    StepEvent load_progress(const StepContext& context, common::MonoTime now);
    common::Result<void> store_pending(const std::string& device, std::optional<MedalsPending> next,
                                       bool dry_run);
    void screen_expected();
    StepEvent step_idle(const StepContext& context, common::MonoTime now);
    StepEvent step_menu_tapped(const StepContext& context, common::MonoTime now);
    StepEvent step_on_event_page(const StepContext& context, common::MonoTime now);
    StepEvent scan_event_list(const StepContext& context, common::MonoTime now);
    StepEvent step_verifying(const StepContext& context, common::MonoTime now);
    StepEvent step_returning(const StepContext& context, common::MonoTime now);
    StepEvent return_tap(const StepContext& context, const common::Target& control,
                         common::MonoTime now);
    void begin_return(common::MonoTime now);
    std::int64_t now_unix_secs() const;

    std::shared_ptr<common::Clock> clock_;
    std::shared_ptr<InputPort> port_;
    std::shared_ptr<ClaimStore> store_;
};

// A disabled automation with the defaults, as the registry builds it once.
std::unique_ptr<ClaimEventMedals> new_claim_event_medals(std::shared_ptr<common::Clock> clock,
                                                         std::shared_ptr<InputPort> port,
                                                         std::shared_ptr<ClaimStore> store);
// The registry's builder.
std::unique_ptr<Automation> make_claim_event_medals(std::shared_ptr<common::Clock> clock,
                                                    std::shared_ptr<InputPort> port,
                                                    std::shared_ptr<ClaimStore> store);

}  // namespace corvane::automations
