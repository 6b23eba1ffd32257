#pragma once
// The daily missions claim: from the side menu's badge to its Missions entry, every claimable daily
// mission and the weekly milestones, then out through the screen's own return control. Every
// reward tap is preceded by its stored intent and proved on a fresh screen; an intent whose proof
// does not come is never replayed. It reads no screen itself, only the missions reader's record.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "adb/input_action.hpp"
#include "automations/automation.hpp"
#include "automations/claims/claim_frame.hpp"
#include "automations/claims/claim_store.hpp"
#include "automations/claims/missions_progress.hpp"
#include "automations/input_port.hpp"
#include "common/clock.hpp"
#include "common/geometry.hpp"
#include "missions/records.hpp"

namespace corvane::automations {

// What the visit's last input was, and so what the step expects next.
enum class MissionsStage {
    idle,
    menu_tapped,
    daily_list,
    daily_claim_sent,
    weekly_start,
    weekly_scan,
    weekly_claim_sent,
    weekly_skip_sent,
    returning,
};

inline constexpr std::array<std::uint32_t, 7> WEEKLY_MILESTONES{5, 10, 15, 20, 25, 30, 35};

// The first reward in list order that is available, not unconfirmed this visit, and at most the
// completed count; none while that count is unknown.
std::optional<missions::WeeklyReward> next_available_milestone(
    const std::vector<missions::WeeklyReward>& rewards, const std::set<std::uint32_t>& unconfirmed,
    std::optional<std::uint32_t> completed);

class ClaimDailyMissions final : public Automation {
public:
    ClaimDailyMissions(std::shared_ptr<common::Clock> clock, std::shared_ptr<InputPort> port,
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
    json::Value status_snapshot() override;

    StepEvent step_daily_missions(const StepContext& context);
    bool stable_missions_target(std::string_view label, const common::Bounds& bounds);
    json::Value send_missions_input(const InputContext& input, const adb::InputAction& action,
                                    MissionsStage stage);
    StepEvent scroll_weekly_ribbon(const InputContext& input,
                                   const missions::MissionsScreen& screen, bool back);
    json::Value recover_missions_visit(std::string reason);
    StepEvent handle_unrecognised_missions_screen(const InputContext& input,
                                                  const game_state::GameState& state,
                                                  common::MonoTime now);
    StepEvent missions_capture_lost();
    void begin_missions_visit(common::MonoTime now);
    void end_missions_visit(common::MonoTime now);
    void reset_missions();
    json::Value missions_status() const;

    bool claim_weekly() const { return frame.settings.extra.value_or(true); }

    ClaimFrame frame;
    MissionsStage stage = MissionsStage::idle;
    bool seeking_top = true;  // the daily list is first swiped to its top, then scanned down
    std::optional<common::MonoTime> entry_tapped_at;
    std::uint64_t daily_claims = 0;
    std::uint64_t weekly_claims = 0;
    std::uint32_t daily_scrolls = 0;
    std::uint32_t weekly_scrolls = 0;
    bool scroll_pending = false;
    std::uint64_t layout_before_scroll = 0;
    std::optional<std::uint64_t> layout_watched;  // none until watching started
    std::uint32_t layout_repeats = 0;
    std::set<std::uint32_t> weekly_milestones_seen;
    std::set<std::uint32_t> unconfirmed_milestones;
    MissionsProgress progress;

private:
    // What one step works on: the input's context, the missions record and the instant.
    struct Step {
        const InputContext& input;
        const missions::MissionsScreen& screen;
        common::MonoTime now;
        common::WallTime wall;
    };

    StepEvent load_progress(const std::string& device, common::MonoTime now, common::WallTime wall);
    StepEvent idle_stage(const Step& step);
    StepEvent menu_tapped_stage(const Step& step);
    StepEvent daily_list_stage(const Step& step);
    StepEvent daily_swipe(const Step& step);
    StepEvent daily_proof_stage(const Step& step);
    StepEvent weekly_ribbon_stage(const Step& step);
    StepEvent weekly_proof_stage(const Step& step);
    StepEvent returning_stage(const Step& step);
    StepEvent tap_skip(const Step& step, std::uint32_t milestone, MissionsStage next);
    // Stores the intent, then taps; a failed write taps nothing.
    StepEvent intent_then_tap(const Step& step, MissionsPending intent,
                              const common::Bounds& bounds, MissionsStage next);
    void start_return(common::MonoTime now);
    void clear_unrecognised();

    std::shared_ptr<common::Clock> clock_;
    std::shared_ptr<InputPort> port_;
    std::shared_ptr<ClaimStore> store_;
};

std::unique_ptr<ClaimDailyMissions> new_claim_daily_missions(std::shared_ptr<common::Clock> clock,
                                                             std::shared_ptr<InputPort> port,
                                                             std::shared_ptr<ClaimStore> store);
// The registry's builder.
std::unique_ptr<Automation> make_claim_daily_missions(std::shared_ptr<common::Clock> clock,
                                                      std::shared_ptr<InputPort> port,
                                                      std::shared_ptr<ClaimStore> store);

}  // namespace corvane::automations
