#pragma once
// claim_daily_gems: collects the free daily gem offer of the in-game store: from the badged cart
// to the offer, its reward popup, a proof on fresh screens that the offer is used up (stored with
// its claim row) and the return to the game. Every tap whose outcome matters is written to the
// stored progress first and never repeated when its result was not seen.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "adb/input_action.hpp"
#include "automations/automation.hpp"
#include "automations/claims/claim_frame.hpp"
#include "automations/claims/claim_store.hpp"
#include "automations/claims/daily_gems_progress.hpp"
#include "automations/input_port.hpp"
#include "common/clock.hpp"
#include "daily_gems/records.hpp"
#include "db/database.hpp"

namespace corvane::automations {

// What one store visit holds besides the claim frame's common fields (the frame's `swipes` are
// the visit's accepted swipes, its leave tracker the return's unreadable-screen tracker).
struct DailyVisit {
    DailyPhase phase = DailyPhase::idle;
    std::optional<common::MonoTime> store_open_since;  // the store not recognised after opening
    std::uint32_t upward_scrolls = 0;
    bool toward_top = true;
    std::optional<std::uint64_t> remembered_layout;  // the list's layout at the last swipe
    std::uint32_t same_layout_count = 0;
    std::uint32_t popup_frames = 0;
    bool popup_dismissed = false;
    // This visit itself sent the reward tap and the device accepted it: only then may a popup
    // that stays open be dismissed by tapping its claim target.
    bool reward_tap_accepted = false;
};

class ClaimDailyGems final : public Automation {
public:
    ClaimDailyGems(std::shared_ptr<common::Clock> clock, std::shared_ptr<InputPort> port,
                   std::shared_ptr<ClaimStore> store);

    std::string_view id() const override;
    std::string_view description() const override;
    bool enabled() const override { return frame_.enabled; }
    bool busy() override;
    bool wants_to_run() override;
    void set_enabled(bool enabled) override;
    json::Value settings_schema() override;
    void apply_settings(const json::Value& settings) override;
    StepEvent tick(const StepContext& context) override;
    StepEvent on_capture_lost(const std::string& adb_device, bool dry_run) override;
    void reset() override;
    // {"checkpoint","claims","next_available_at","note","scrolls","state"}
    json::Value status_snapshot() override;

    const ClaimFrame& frame() const { return frame_; }
    const DailyVisit& visit() const { return visit_; }
    DailyPhase phase() const { return visit_.phase; }
    const DailyGemsProgress& progress() const { return keeper_.progress(); }

private:
    // What one step works with.
    struct Step {
        const StepContext& context;
        const daily_gems::StoreScreen& store;
        common::MonoTime now;
    };

    StepEvent step_idle(const Step& step);
    StepEvent step_checking_free_offer(const Step& step);
    StepEvent step_awaiting_reward(const Step& step);
    StepEvent step_verifying_reward(const Step& step);
    StepEvent step_returning(const Step& step);
    StepEvent step_exit_recovery(const Step& step);
    StepEvent swipe(const Step& step);

    // The input with its next phase; with a checkpoint, that checkpoint is stored first.
    StepEvent send(const Step& step, const adb::InputAction& action, DailyPhase next,
                   std::optional<DailyCheckpoint> checkpoint);
    StepEvent tap_centre(const Step& step, const common::Target& target, DailyPhase next,
                         std::optional<DailyCheckpoint> checkpoint);
    // `consumed` with the store's amount and countdown; a failure is the review reaction.
    StepEvent write_consumed(const Step& step, bool& written);

    StepEvent review(std::string reason);
    void enter_cooldown(common::MonoTime now);
    void start_visit_fields();
    void schedule_from_availability(common::MonoTime now);
    void to_returning(std::string_view note);
    bool visit_older_than(common::MonoTime now, common::Duration age) const;

    std::shared_ptr<common::Clock> clock_;
    std::shared_ptr<InputPort> port_;
    std::shared_ptr<ClaimStore> store_;
    ClaimFrame frame_;
    DailyVisit visit_;
    DailyProgressKeeper keeper_;
};

// The automation over a claim store (tests hand an in-memory one).
std::unique_ptr<ClaimDailyGems> make_claim_daily_gems(std::shared_ptr<common::Clock> clock,
                                                      std::shared_ptr<InputPort> port,
                                                      std::shared_ptr<ClaimStore> store);

// The registry's entry: its records in the program's database.
std::unique_ptr<Automation> new_claim_daily_gems(std::shared_ptr<db::Database> database,
                                                 std::shared_ptr<common::Clock> clock,
                                                 std::shared_ptr<InputPort> port);

}  // namespace corvane::automations
