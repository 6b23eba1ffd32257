/*
 * Plays a claim through a stored intent. A tick reads the stored progress when the device changes,
 * drops frames that are unusable or already seen, and then acts on the phase: idle writes the
 * tapped record and taps the offer, proving stores the proof together with the claim row, and done
 * does nothing more. Within these steps the phase moves on only after its write succeeded, so a
 * failed write leaves the same step to a later frame.
 */
#include "support/automations/intent_then_tap.hpp"

#include <stdexcept>
#include <utility>

#include "automations/durations.hpp"
#include "automations/registry_table.hpp"
#include "db/claims.hpp"

namespace corvane::test {
namespace {

// An id without claim values throws here, while frame, the first member, is being built.
const automations::ClaimValues& row_of(std::string_view id) {
    const automations::ClaimValues* values = automations::claim_values(id);
    if (values == nullptr)
        throw std::invalid_argument("IntentThenTap needs a claim id");
    return *values;
}

std::string_view phase_name(IntentPhase phase) {
    switch (phase) {
        case IntentPhase::idle:
            return "idle";
        case IntentPhase::proving:
            return "proving";
        case IntentPhase::done:
            return "done";
    }
    return "idle";
}

// Any intent but "tapped" yields the proved record. Both are built once and live on, so the
// returned references stay valid.
const json::Value& intent_record(std::string_view intent) {
    static const json::Value tapped{{"intent", "tapped"}};
    static const json::Value proved{{"intent", "proved"}};
    return intent == "tapped" ? tapped : proved;
}

}  // namespace

IntentThenTap::IntentThenTap(std::shared_ptr<common::Clock> clock,
                             std::shared_ptr<automations::InputPort> port,
                             std::shared_ptr<automations::ClaimStore> store, std::string_view id)
    : frame(row_of(id)),
      clock_(std::move(clock)),
      port_(std::move(port)),
      store_(std::move(store)) {}

std::string_view IntentThenTap::id() const {
    return frame.values->id;
}

std::string_view IntentThenTap::description() const {
    return automations::registry_description(frame.values->id).value_or("");
}

bool IntentThenTap::wants_to_run() {
    return automations::claim_wants_to_run(frame, busy(), clock_->now_mono());
}

void IntentThenTap::set_enabled(bool enabled) {
    // Only a change resets: enabling again while proving keeps the phase. The flag is set after
    // the reset, so the new value stands whatever the reset did.
    if (enabled != frame.enabled)
        reset();
    frame.enabled = enabled;
}

json::Value IntentThenTap::settings_schema() {
    return automations::claim_settings_schema(*frame.values, frame.settings);
}

void IntentThenTap::apply_settings(const json::Value& settings) {
    automations::apply_claim_settings(*frame.values, settings, frame.settings);
}

// Leaves phase and progress_device alone, so the read or write that failed is tried again on a
// later tick.
automations::StepEvent IntentThenTap::recover(std::string reason) {
    frame.guard.clear();
    frame.state = "waiting_for_review";
    frame.note = reason;
    return automations::claim_recovery_event(*frame.values, reason);
}

automations::StepEvent IntentThenTap::tick(const automations::StepContext& context) {
    const common::MonoTime now = clock_->now_mono();
    const std::string key = automations::progress_key(frame.values->id, context.adb_device);
    if (frame.progress_device != context.adb_device) {
        auto stored = store_->read(key);
        if (!stored)
            return recover(stored.error());
        phase = IntentPhase::idle;
        // The whole value must match; an absent or different record leaves the phase idle, and the
        // offer may be tapped.
        if (*stored && **stored == intent_record("tapped"))
            phase = IntentPhase::proving;
        else if (*stored && **stored == intent_record("proved"))
            phase = IntentPhase::done;
        frame.progress_device = context.adb_device;
    }
    if (!automations::usable_claim_frame(context.frame, context.game_state,
                                         port_->current_input_epoch(), now)) {
        frame.guard.clear();
        frame.state = "waiting_for_fresh_screen";
        return std::nullopt;
    }
    if (frame.last_frame == context.game_state.frame)
        return std::nullopt;
    // Marked as seen before the wait is checked, so a frame that arrives during the wait is used
    // up and acting needs another one.
    frame.last_frame = context.game_state.frame;
    if (frame.next_action_at && now < *frame.next_action_at)
        return std::nullopt;

    const auto& store = context.game_state.daily_gems;
    if (phase == IntentPhase::idle) {
        if (!store || !store->in_store || !store->free_offer) {
            frame.guard.clear();
            return std::nullopt;
        }
        if (!frame.guard.sight("offer", store->free_offer->bounds))
            return std::nullopt;
        const auto centre = automations::box_centre(store->free_offer->bounds);
        if (!context.dry_run) {
            // The intent is stored before the tap: if the process stops between the two, the next
            // start reads tapped and goes on to proving instead of tapping twice. A dry run writes
            // nothing and stays idle.
            if (auto written = store_->write(key, intent_record("tapped")); !written)
                return recover(written.error());
            phase = IntentPhase::proving;
        }
        return automations::claim_input(frame, *port_, automations::input_context(context),
                                        adb::Tap{centre.x, centre.y}, now)
            .event;
    }
    if (phase == IntentPhase::proving) {
        if (!store || !store->unavailable || !store->return_to_game) {
            frame.guard.clear();
            return std::nullopt;
        }
        // sight comes before the dry-run test, so a dry run still feeds the guard but never stores
        // a proof.
        if (!frame.guard.sight("receipt", store->return_to_game->bounds) || context.dry_run)
            return std::nullopt;
        const json::Value claim = automations::claim_gem_event(*frame.values, "test_offer", 1);
        auto proved = store_->write_with_claim(key, intent_record("proved"), claim);
        if (!proved)
            return recover(proved.error());
        ++frame.claims;
        phase = IntentPhase::done;
        frame.guard.clear();
        frame.state = "cooldown";
        // With now at 100 s and an interval of 60 s the next check falls at 160 s; the saturating
        // add keeps a huge interval from wrapping.
        frame.next_check_at = common::saturating_add(
            now, automations::duration_from_secs(frame.settings.check_interval_secs, 0.0));
        return db::claim_event_with_record(claim, *proved);
    }
    return std::nullopt;
}

void IntentThenTap::reset() {
    automations::reset_claim_frame(frame);
    phase = IntentPhase::idle;
}

json::Value IntentThenTap::status_snapshot() {
    return json::Value{
        {"note", frame.note}, {"phase", std::string(phase_name(phase))}, {"state", frame.state}};
}

}  // namespace corvane::test
