/*
 * Decides on each call which recognition workers get the latest scene, and posts the jobs to their
 * mailboxes. The wave job is settled first under the wave tracker's lock; that lock is released
 * before the automation list is locked for the gem, claims and workshop jobs. The frame accepted
 * for each kind is kept in the pass state's job pacing, so repeated calls on one frame do not post
 * the same kind twice.
 */
#include "engine/runtime/jobs.hpp"

#include <chrono>
#include <optional>
#include <string>

#include "engine/runtime/loop.hpp"
#include "engine/runtime/results.hpp"

namespace corvane::engine::runtime {

// With an interval of 500 ms and a frame used at 1000 ms, frames at 1000 and 1400 ms are refused
// and one at 1500 ms is accepted. A refusal leaves the entry unchanged, so the interval counts
// from the last accepted frame.
bool once_per_frame(JobPacing& pacing, std::string_view kind, common::MonoTime frame_at,
                    std::uint64_t settings_generation, common::Duration min_interval) {
    auto entry = pacing.find(kind);
    if (entry != pacing.end() && entry->second.settings_generation == settings_generation) {
        if (entry->second.frame_at >= frame_at)
            return false;
        if (frame_at - entry->second.frame_at < min_interval)
            return false;
    }
    pacing.insert_or_assign(std::string(kind), JobPacingEntry{frame_at, settings_generation});
    return true;
}

}  // namespace corvane::engine::runtime

namespace corvane::engine::runtime {

namespace {

using namespace std::chrono_literals;
using game_state::AppVisibility;
using game_state::Scene;

constexpr common::Duration wave_job_spacing = 1s;
constexpr common::Duration wave_frame_interval = 500ms;

common::Duration seconds(double value) {
    return std::chrono::duration_cast<common::Duration>(std::chrono::duration<double>(value));
}

}  // namespace

void EngineLoop::hand_out_jobs() {
    if (!state_.latest_scene || !observation_current(*state_.latest_scene))
        return;
    const Observation& latest = *state_.latest_scene;
    const common::MonoTime frame_at = latest.frame->captured_at;
    const std::uint64_t generation = state_.settings_generation;
    const common::Duration poll_interval = seconds(settings_.poll_interval);
    const bool battle_foreground = latest.snapshot.observed_scene == Scene::battle &&
                                   latest.snapshot.visibility == AppVisibility::foreground;

    if (battle_foreground && latest.hud.found && workers_.wave) {
        auto tracker = lock_or_fail(*context_.handles.wave_tracker, "wave_tracker");
        const common::MonoTime now = clock_.now_mono();
        const bool spaced =
            !tracker->last_job_at || now - *tracker->last_job_at >= wave_job_spacing;
        // The clock spacing is tested first because once_per_frame records the frame when it
        // accepts; the other way round, a frame could be used up without a job.
        if (spaced &&
            once_per_frame(state_.job_pacing, "wave", frame_at, generation, wave_frame_interval)) {
            tracker->last_job_at = now;
            workers_.wave->mailbox().post(WaveJob{latest});
        }
    }

    // Held to the end of the function, since the loops below and browser_visit all walk this list.
    auto list = context_.handles.shared_registry->lock_ignoring_poison();
    std::optional<std::string> busy_id;
    bool none_out_of_view = true;
    bool no_holds = true;
    bool workshop_enabled = false;
    for (auto& automation : *list) {
        if (!automation->enabled())
            continue;
        // The first busy automation in list order is the one that counts below, both for claims
        // and for the workshop.
        if (!busy_id && automation->busy())
            busy_id = std::string(automation->id());
        if (automation->game_out_of_view())
            none_out_of_view = false;
        if (automation->holds_claims())
            no_holds = false;
        if (automation->id() == "workshop_upgrades")
            workshop_enabled = true;
    }
    std::optional<std::string> claim_busy_id;
    if (busy_id && busy_id->starts_with("claim_"))
        claim_busy_id = busy_id;

    if (latest.snapshot.visibility == AppVisibility::foreground && none_out_of_view) {
        const Scene scene = latest.snapshot.observed_scene;
        // An unknown scene still allows static recognition unless the busy automation is a claim.
        // Moving recognition is narrowed further below to a battle in the foreground.
        const bool scene_allows = battle_foreground || scene == Scene::home ||
                                  (scene == Scene::unknown && !claim_busy_id);
        for (auto& automation : *list) {
            if (!scene_allows)
                break;
            if (!automation->enabled())
                continue;
            auto request = automation->recognition_request();
            if (!request)
                continue;
            const bool moving = request->kind == automations::GemWorker::moving_gems;
            if (moving && !battle_foreground)
                continue;
            // A confirming automation gets a zero interval, so each newer frame qualifies.
            // Otherwise its own frame interval applies, or the poll interval if it has none.
            common::Duration interval{0};
            if (!automation->confirming())
                interval = automation->frame_interval().value_or(poll_interval);
            // The pacing key belongs to the worker, not to the automation: when two automations
            // ask for the same kind on one frame, the earlier in the list gets it.
            if (!once_per_frame(state_.job_pacing, moving ? "moving" : "static", frame_at,
                                generation, interval))
                continue;
            auto& target = moving ? workers_.moving_gem : workers_.static_gem;
            if (target)
                target->mailbox().post(GemJob{latest, *request});
        }
    }

    bool claims_wanted = false;
    for (auto& automation : *list) {
        if (claim_busy_id && automation->id() != *claim_busy_id)
            continue;
        // A busy automation may go on despite held claims, while an idle one has to wait until no
        // enabled automation holds any.
        if (automation->wants_to_run() && (automation->busy() || no_holds)) {
            claims_wanted = true;
            break;
        }
    }
    const bool workshop_wanted = battle_foreground && none_out_of_view && workshop_enabled &&
                                 (!busy_id || *busy_id == "workshop_upgrades");

    auto browser_visit = [&] {
        for (auto& automation : *list) {
            if (automation->enabled() && automation->browser_visit_active())
                return true;
        }
        return false;
    };
    // once_per_frame comes last in the condition, so a frame is not recorded when no job is wanted
    // or the worker is absent.
    if (claims_wanted && workers_.claims &&
        once_per_frame(state_.job_pacing, "claims", frame_at, generation, poll_interval))
        workers_.claims->mailbox().post(ScreenJob{latest, ScreenJobKind::claims, browser_visit()});
    if (workshop_wanted && workers_.workshop &&
        once_per_frame(state_.job_pacing, "workshop", frame_at, generation, poll_interval))
        workers_.workshop->mailbox().post(
            ScreenJob{latest, ScreenJobKind::workshop, browser_visit()});
}

}  // namespace corvane::engine::runtime
