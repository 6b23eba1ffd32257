/*
 * Walks the automation list once and lets each eligible automation act on the observation that
 * suits it. step_automations first decides who may run, from who is busy, out of view or waiting
 * on a gem check. The three observation methods then match pending worker results against the
 * current device context, the input epoch and the latest scene, and other automations get the
 * latest scene itself. Without an observation an automation gets only a periodic idle or
 * capture-lost hook. The pass ends early once an input has made the latest frame outdated.
 */
#include "engine/runtime/turn.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "engine/runtime/loop.hpp"
#include "engine/runtime/results.hpp"
#include "game_state/panel.hpp"
#include "game_state/tracker.hpp"
#include "workshop/read_cache.hpp"

namespace corvane::engine::runtime {

namespace {

using namespace std::chrono_literals;
using game_state::AppVisibility;
using game_state::Scene;

// How long after the input context began the automations behind a gem automation wait for its
// first step.
constexpr common::Duration gem_gate_window = 2500ms;
// The longest time a moving gem under confirmation holds back the automations behind it.
constexpr common::Duration moving_confirm_window = 3s;
// step_automations compares with last_hook but does not move it, so several automations can get
// their hook in the same pass.
constexpr common::Duration hook_interval = 1s;

bool shows_battle_foreground(const Observation& observation) {
    return observation.snapshot.observed_scene == Scene::battle &&
           observation.snapshot.visibility == AppVisibility::foreground;
}

StepObservation step_on(const Observation& observation) {
    return StepObservation{observation.frame, observation.snapshot, std::nullopt};
}

}  // namespace

// 5.113 step 4, workshop_upgrades in battle: the pending workshop result merged into its snapshot.
std::optional<StepObservation> EngineLoop::workshop_observation(automations::Automation& automation,
                                                                const Observation& scene_obs) {
    // A pending result without an outcome is left where it is.
    if (!state_.pending_workshop || !state_.pending_workshop->outcome)
        return std::nullopt;
    // Taken out before any check, so a result is used at most once, whether it is accepted or
    // dropped.
    WorkshopResult result = std::move(*state_.pending_workshop);
    state_.pending_workshop.reset();
    const auto& outcome = *result.outcome;
    // Only the error for unavailable OCR becomes a status; other errors clear it just as a success
    // does. This happens before the staleness checks, so a result dropped below still updates the
    // status.
    if (!outcome.has_value() && outcome.error().starts_with(workshop_ocr_unavailable))
        automation.set_ocr_status(outcome.error());
    else
        automation.set_ocr_status(std::nullopt);

    auto dropped = [this]() -> std::optional<StepObservation> {
        ++state_.discarded_results;
        return std::nullopt;
    };
    // A result read on another device set-up, or before the latest input, no longer describes the
    // screen.
    if (!result.scene.frame || context_of(*result.scene.frame) != state_.current_context() ||
        result.scene.frame->input_epoch != context_.coordinator->current_input_epoch())
        return dropped();
    // A failed read goes on without a panel, because its closed tabs may still be worth passing
    // on.
    std::optional<workshop::WorkshopPanel> panel;
    if (outcome.has_value())
        panel = *outcome;
    // If the cache still vouches for the panel on the newest frame, the result takes over that
    // newer scene, and the checks below then judge the newer frame instead of the one first read.
    if (result.cache && scene_obs.frame) {
        if (auto unchanged =
                workshop::workshop_panel_unchanged(*result.cache, scene_obs.frame->colour)) {
            result.scene = scene_obs;
            panel = std::move(unchanged);
        }
    }
    if (!observation_current(result.scene) || !result_fits_scene(result.scene, scene_obs))
        return dropped();

    const common::MonoTime now = clock_.now_mono();
    // Held until the method returns, so the panel is recorded in the same tracker state that
    // passed the frame comparison.
    auto tracker = lock_or_fail(*context_.handles.game_state_tracker, "game_state_tracker");
    const game_state::GameState current = game_state::game_state_at(*tracker, now);
    const game_state::GameState& made = result.scene.snapshot;
    // The tracker must still be about this frame; its counters may have moved by a claim re-read.
    const bool same_frame =
        current.frame && made.frame && current.frame->width == made.frame->width &&
        current.frame->height == made.frame->height && current.captured_at &&
        current.captured_at == made.captured_at &&
        now - *current.captured_at <= tracker->fresh_capture_limit() &&
        current.workshop_generation == made.workshop_generation &&
        current.observed_scene == Scene::battle && made.visibility == AppVisibility::foreground;
    // Capture instants must match exactly, so another frame of the same size fails, as does a
    // change of the workshop generation.
    if (!same_frame)
        return dropped();

    // Built on the snapshot made with the frame, not on the tracker's current state.
    game_state::GameState state = made;
    state.workshop = panel;
    state.upgrade_tabs = result.tabs.value_or(workshop::TabPoints{});
    // Erased first, so that a read with neither panel nor tabs leaves no old entry behind. A panel
    // then gives true, and tabs without a panel give false.
    state.panels.erase(game_state::Panel::upgrades);
    if (panel || !state.upgrade_tabs.empty()) {
        state.panels[game_state::Panel::upgrades] = game_state::Reading<bool>{
            panel.has_value(), panel ? "workshop_layout_ocr" : "workshop_header_absent",
            std::nullopt};
    }
    // Has to precede the two lines below, which read the catalog and generation back so that the
    // step sees them with this panel included.
    if (panel)
        game_state::record_workshop_panel(*tracker, *panel, result.scene.frame->captured_at);
    state.workshop_catalog = tracker->workshop_catalog();
    state.workshop_generation = tracker->workshop_generation();
    return StepObservation{result.scene.frame, std::move(state), std::nullopt};
}

// 5.113 step 4, static_gem and moving_gem: their pending result when it still answers them.
std::optional<StepObservation> EngineLoop::gem_observation(
    automations::Automation& automation, const std::optional<Observation>& scene_obs,
    bool is_static) {
    // A reference to the slot itself, so the reset below empties the right one.
    auto& pending = is_static ? state_.pending_static : state_.pending_moving;
    if (pending) {
        GemResult result = std::move(*pending);
        pending.reset();
        // The automation may have moved on since it asked; the result counts only if it still has
        // a request and that request equals the one answered.
        const auto request = automation.recognition_request();
        if (result.scene.frame && observation_current(result.scene) && request &&
            *request == result.request && scene_obs && result_fits_scene(result.scene, *scene_obs))
            return StepObservation{result.scene.frame, result.scene.snapshot, result.gem};
        // The automation is told of the loss only for a frame of the current device set-up; a
        // result from another one is merely counted.
        if (result.scene.frame && context_of(*result.scene.frame) == state_.current_context()) {
            const auto& frame = *result.scene.frame;
            const common::MonoTime now = clock_.now_mono();
            // This default remains when an input came after the capture. Age is tested first, so a
            // frame that is both too old and from an earlier epoch reports capture_expired. With
            // an unchanged epoch the scene must be what no longer fits.
            std::string_view reason = automations::discard_reasons::screen_changed;
            if (now > frame.captured_at && now - frame.captured_at > frame_max_age)
                reason = automations::discard_reasons::capture_expired;
            else if (frame.input_epoch == context_.coordinator->current_input_epoch())
                reason = automations::discard_reasons::scene_changed;
            automation.discard_evidence(frame, reason);
        }
        ++state_.discarded_results;
    }
    // On the results scene static_gem may step without a gem reading; moving_gem has no such
    // fallback.
    if (is_static && scene_obs && scene_obs->snapshot.observed_scene == Scene::results)
        return step_on(*scene_obs);
    return std::nullopt;
}

// 5.113 step 4, the claim automations.
std::optional<StepObservation> EngineLoop::claim_observation(
    automations::Automation& automation, const std::optional<Observation>& scene_obs,
    bool no_holds) {
    // A claim automation that is already busy continues despite holds, while an idle one starts
    // only when no enabled automation holds claims.
    if (!automation.wants_to_run() || !(automation.busy() || no_holds))
        return std::nullopt;
    // Only referred to, not taken out, so one result can serve several claim automations. The
    // pacing in step_automations keeps each from stepping twice on the same capture.
    const auto& pending = state_.pending_claim;
    if (pending && observation_current(pending->scene) && scene_obs &&
        result_fits_scene(pending->scene, *scene_obs)) {
        // The re-read's browser page goes with it: the browser visit's own gate judges its age.
        StepObservation observation{pending->scene.frame, pending->reread.snapshot, std::nullopt};
        observation.state.browser = pending->browser;
        return observation;
    }
    // During a browser visit the page can still be current although the claim's scene no longer
    // fits. It is then judged by its own capture instant and epoch, and joined to the latest
    // scene.
    if (automation.browser_visit_active() && pending && pending->scene.frame &&
        context_of(*pending->scene.frame) == state_.current_context() &&
        pending->scene.frame->input_epoch == context_.coordinator->current_input_epoch() &&
        pending->browser && scene_obs &&
        context_.coordinator->observation_is_current(
            adb::Observation{pending->browser->captured_at, pending->browser->input_epoch},
            clock_.now_mono())) {
        StepObservation observation = step_on(*scene_obs);
        observation.state.browser = pending->browser;
        return observation;
    }
    if (scene_obs && scene_obs->snapshot.observed_scene == Scene::results)
        return step_on(*scene_obs);
    return std::nullopt;
}

void EngineLoop::step_automations() {
    auto& running = *context_.handles.running;
    // The flag is read again before each automation, so a stop takes effect between two steps.
    for (std::size_t i = 0; running.load(); ++i) {
        // Taken anew for each index and held through the whole step, so the list may change
        // between steps and its size is checked each time. The game-state tracker is locked while
        // this is held, which fixes the order: registry first, then tracker.
        auto list = context_.handles.shared_registry->lock_ignoring_poison();
        if (i >= list->size())
            return;
        const common::MonoTime now = clock_.now_mono();

        // Gathered again for each index, because the step before may have changed who is busy or
        // holds claims. Disabled automations do not count, and the first one out of view wins.
        bool any_busy = false;
        bool no_holds = true;
        std::optional<std::string> out_of_view_id;
        for (auto& other : *list) {
            if (!other->enabled())
                continue;
            if (other->busy())
                any_busy = true;
            if (!out_of_view_id && other->game_out_of_view())
                out_of_view_id = std::string(other->id());
            if (other->holds_claims())
                no_holds = false;
        }

        automations::Automation& automation = *(*list)[i];
        const std::string id(automation.id());
        std::optional<Observation> scene_obs;
        if (state_.latest_scene && observation_current(*state_.latest_scene))
            scene_obs = state_.latest_scene;

        // In battle with nobody busy, automations wait behind earlier ones that want a
        // recognition. The first in the list and the watchdog are exempt.
        if (!any_busy && scene_obs && shows_battle_foreground(*scene_obs) && i > 0 &&
            id != "app_watchdog") {
            bool held = false;
            for (std::size_t j = 0; j < i && !held; ++j) {
                auto& earlier = *(*list)[j];
                if (!earlier.recognition_request())
                    continue;
                const std::string earlier_id(earlier.id());
                // For an input context that began at 10 s, an earlier automation not yet in
                // gems_stepped holds the later ones until 12.5 s.
                if (!state_.gems_stepped.contains(earlier_id) && state_.input_context &&
                    now - state_.input_context->since < gem_gate_window)
                    held = true;
                // Confirmation that began at 10 s stops holding others at 13 s, even if it is
                // still going on.
                if (state_.moving_confirm_since && earlier_id == "moving_gem" &&
                    now - *state_.moving_confirm_since < moving_confirm_window)
                    held = true;
            }
            if (held)
                continue;
        }

        if (!automation.enabled())
            continue;
        // While one automation has the game out of view, nothing else runs, not even the watchdog.
        // Otherwise a busy automation leaves room only for busy ones and the watchdog.
        if (out_of_view_id) {
            if (id != *out_of_view_id)
                continue;
        } else if (!(automation.busy() || !any_busy || id == "app_watchdog")) {
            continue;
        }

        std::optional<StepObservation> observation;
        // Outside battle workshop_upgrades falls through to the plain scene. In battle it gets
        // either a merged workshop result or no observation.
        if (id == "workshop_upgrades" && scene_obs && shows_battle_foreground(*scene_obs))
            observation = workshop_observation(automation, *scene_obs);
        else if (id == "static_gem" || id == "moving_gem")
            observation = gem_observation(automation, scene_obs, id == "static_gem");
        else if (id.starts_with("claim_"))
            observation = claim_observation(automation, scene_obs, no_holds);
        else if (scene_obs)
            observation = step_on(*scene_obs);

        automations::StepEvent result;
        if (observation) {
            const common::MonoTime captured_at = observation->frame->captured_at;
            // Each automation steps once per capture and never goes back: after a step on a
            // capture from 12.0 s, one from 12.0 s or 11.8 s is skipped, and the hook with it.
            auto stepped = state_.step_pacing.find(id);
            if (stepped != state_.step_pacing.end() && stepped->second >= captured_at)
                continue;
            state_.step_pacing.insert_or_assign(id, captured_at);
            // The gem reading is handed over before the tick, so that the tick can already act on
            // it.
            if (observation->gem)
                automation.observe(*observation->gem);
            result = automation.tick(automations::StepContext{
                *observation->frame, observation->state, settings_.adb_device, settings_.dry_run});
            if (id == "static_gem" || id == "moving_gem") {
                // Asked after the tick, so it reflects what this step decided.
                const bool confirming = automation.confirming();
                state_.gems_stepped.insert(id);
                if (id == "moving_gem") {
                    // The start instant is kept while confirmation lasts, so further steps do not
                    // extend the hold on the others.
                    if (!confirming)
                        state_.moving_confirm_since.reset();
                    else if (!state_.moving_confirm_since)
                        state_.moving_confirm_since = clock_.now_mono();
                }
            }
        } else if (now - state_.last_hook >= hook_interval) {
            // A long gap since the last fresh frame means capture has stopped; otherwise there was
            // merely nothing to act on.
            if (now - state_.last_fresh_frame > frame_max_age)
                result = automation.on_capture_lost(settings_.adb_device, settings_.dry_run);
            else
                result = automation.poll_idle();
        }
        if (result && context_.handle_step_result)
            context_.handle_step_result(*result);

        // Once the epoch has moved past the latest frame's, that frame shows the screen before the
        // input. The tracker is told, and the remaining automations wait for a later pass instead
        // of acting on it.
        if (state_.latest_scene && state_.latest_scene->frame &&
            state_.latest_scene->frame->input_epoch !=
                context_.coordinator->current_input_epoch()) {
            game_state::mark_input_after_capture(
                *lock_or_fail(*context_.handles.game_state_tracker, "game_state_tracker"));
            return;
        }
    }
}

}  // namespace corvane::engine::runtime
