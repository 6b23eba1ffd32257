#pragma once
// claim_guild_rewards: collects the guild's reward chests: from the badged menu to the guild's
// members tab, each reached chest tapped with its intent stored first, the reward popup skipped and
// the claim proved on a fresh screen. A stored intent is only ever verified, never tapped again;
// the guild's weekly reset releases one that could not be proven.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "automations/automation.hpp"
#include "automations/claims/claim_frame.hpp"
#include "automations/claims/claim_store.hpp"
#include "automations/claims/guild_progress.hpp"
#include "automations/input_port.hpp"
#include "common/clock.hpp"
#include "common/geometry.hpp"
#include "guild_rewards/records.hpp"

namespace corvane::automations {

// Where the visit stands, in this order.
enum class GuildPhase {
    idle,            // cooldown, or waiting for the menu badge
    menu_tapped,     // the menu was tapped, or found open with a badged guild entry
    entering_guild,  // the guild entry was tapped, or the guild screen was found showing
    in_guild,        // the members tab is being selected
    members_tab,     // chests are claimed here
    verifying,       // a chest was tapped: the popup is skipped and the claim awaits proof
    returning,       // leaving the guild screen and the menu
};

std::string_view guild_phase_name(GuildPhase phase);

class ClaimGuildRewards final : public Automation {
public:
    ClaimGuildRewards(std::shared_ptr<common::Clock> clock, std::shared_ptr<InputPort> port,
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
    json::Value status_snapshot() override;

    const ClaimFrame& frame() const { return frame_; }
    GuildPhase phase() const { return phase_; }
    const std::optional<GuildPending>& pending() const { return progress_.pending(); }
    std::uint64_t rewards() const { return frame_.claims; }

    // Counts a sighting of `bounds` under `key`; true from the second one in a row at nearly the
    // same place.
    bool guild_target_stability(std::string_view key, const common::Bounds& bounds);
    void begin_guild_visit(common::MonoTime now);
    // Ends the visit: idle, the next check after the cooldown.
    void guild_enter_cooldown(common::MonoTime now);
    // The recovery step: the return begins, the stored intent is left as it is.
    json::Value guild_fail_visit(std::string message);
    // The intent marked abandoned (live runs), then the cooldown with `message` as the note; a
    // failed write is the recovery step instead.
    StepEvent guild_persist_or_fail(const std::string& device, bool dry_run, std::string message);
    // A tap at the centre of `bounds`; the phase moves to `next` once it was sent.
    json::Value guild_input_step(const common::Bounds& bounds, GuildPhase next,
                                 const StepContext& context);
    // A tap that leaves an unreadable screen: the return begins.
    json::Value guild_leave_tap(const common::Bounds& bounds, const StepContext& context);
    StepEvent handle_unrecognised_guild_screen(const StepContext& context);

private:
    friend StepEvent step_guild_rewards(ClaimGuildRewards& guild, const StepContext& context);

    // The tap through the claim frame's input step; the note of a reply that is not ok, and
    // whether the coordinator refused it before anything was sent.
    json::Value send_tap(const common::Bounds& bounds, const StepContext& context);
    void begin_return(common::MonoTime now);
    bool passed(const std::optional<common::MonoTime>& since, common::Duration bound,
                common::MonoTime now) const;
    std::int64_t wall_now() const;
    // The intent marked abandoned in a live run; the store's text when that fails.
    std::optional<std::string> abandon_intent(const std::string& device, bool dry_run);

    StepEvent step_idle(const StepContext& context, common::MonoTime now);
    StepEvent step_menu_tapped(const StepContext& context, common::MonoTime now);
    StepEvent step_in_guild(const StepContext& context);
    StepEvent step_members_tab(const StepContext& context, common::MonoTime now);
    StepEvent step_verifying(const StepContext& context);
    StepEvent step_returning(const StepContext& context, common::MonoTime now);

    std::shared_ptr<common::Clock> clock_;
    std::shared_ptr<InputPort> port_;
    std::shared_ptr<ClaimStore> store_;
    ClaimFrame frame_;
    GuildProgressKeeper progress_;
    GuildPhase phase_ = GuildPhase::idle;
    std::optional<common::MonoTime> entry_tapped_at_;
    std::optional<common::MonoTime> recovering_since_;
    bool last_input_refused_ = false;
};

// The first chest, in list order, that is available, of a known milestone (100, 250, 500 or 750)
// and reached by the contribution; none without a contribution.
const guild_rewards::GuildChest* next_guild_milestone(
    std::span<const guild_rewards::GuildChest> chests, std::optional<std::uint32_t> contribution);

// The visit step: the stored intent loaded, the time-outs, the gates of a usable and new frame,
// then the phase's handler; at most one input and one event.
StepEvent step_guild_rewards(ClaimGuildRewards& guild, const StepContext& context);

// The registry's entry.
std::unique_ptr<ClaimGuildRewards> new_claim_guild_rewards(std::shared_ptr<common::Clock> clock,
                                                           std::shared_ptr<InputPort> port,
                                                           std::shared_ptr<ClaimStore> store);
std::unique_ptr<Automation> make_claim_guild_rewards(std::shared_ptr<common::Clock> clock,
                                                     std::shared_ptr<InputPort> port,
                                                     std::shared_ptr<ClaimStore> store);

}  // namespace corvane::automations
