/*
 * Turns one captured frame into a single detector observation and feeds it to a game-state
 * tracker. The light missions read comes first, and what it and the caller's hint say decides
 * which heavier readers run, each later one depending on what the earlier ones found. Their
 * results are condensed into ProbeFindings, from which scene_evidence picks at most one scene by
 * fixed priority, and at most one panel is recorded beside it. run_screen_detectors wraps this and
 * takes the tracker's lock only once the readers are done. The last two functions bind the real
 * readers to one OCR function and one clock.
 */
#include "engine/runtime/scene_probe.hpp"

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

#include "browser/observe_browser.hpp"
#include "daily_gems/store_reader.hpp"
#include "engine/runtime/menu_check.hpp"
#include "game_controls/event_missions.hpp"
#include "game_controls/run_screen.hpp"
#include "guild_rewards/guild_reader.hpp"
#include "missions/missions_reader.hpp"
#include "ocr_helper/ocr_runner.hpp"

namespace corvane::engine::runtime {

using game_state::Panel;
using game_state::Scene;

namespace {

// How old a confirmed wave or tier number may be and still enter an observation.
constexpr common::Duration kReadingWindow = std::chrono::seconds(6);

// An absent instant is not fresh, and neither is one later than now, whose negative age would
// otherwise pass the limit. With now at 20 s, a confirmation at 14 s still counts, while one at
// 13.9 s or 20.1 s does not.
bool fresh(const std::optional<common::MonoTime>& at, common::MonoTime now) {
    return at && *at <= now && now - *at <= kReadingWindow;
}

// Battle and results are not pages here, so as a hint they do not narrow the readers, and as a
// menu check result they give no page evidence.
bool is_page(Scene scene) {
    return scene == Scene::guild || scene == Scene::store || scene == Scene::missions ||
           scene == Scene::events;
}

// Turns a poisoned lock into an exception, so that the caller may dereference the guard on the
// next line.
template <class T>
void throw_poisoned(const T& locked) {
    if (!locked.has_value())
        throw std::runtime_error(locked.error().what());
}

game_state::Reading<Scene> scene_reading(Scene scene, std::string_view source) {
    return game_state::Reading<Scene>{scene, std::string(source), std::nullopt};
}

// Copies the numbers out under the wave tracker's lock, which is released on return, before any
// screen reader runs. The tier is reached only behind a fresh wave: a stale wave also keeps back a
// tier that was confirmed a moment ago.
void add_wave_readings(game_state::DetectorObservation& observation, SharedWaveTracker& waves,
                       common::MonoTime now) {
    auto locked = waves.lock();
    throw_poisoned(locked);
    const wave_tracker::WaveTracker& state = **locked;
    if (!state.wave || !fresh(state.wave_confirmed_at, now))
        return;
    observation.wave = game_state::NumberReading{std::string(evidence::wave_ocr), *state.wave,
                                                 *state.wave_confirmed_at};
    if (state.tier && fresh(state.tier_confirmed_at, now))
        observation.tier = game_state::NumberReading{std::string(evidence::tier_ocr), *state.tier,
                                                     *state.tier_confirmed_at};
}

// Either button alone is enough, so a dialog of which only one control was recognised still
// counts.
bool shows_exit_dialog(const std::optional<game_state::RunScreen>& run) {
    return run && (run->surrender.has_value() || run->cancel_exit.has_value());
}

}  // namespace

// The order settles frames on which several findings hold. With exit_dialog and battle_marker both
// set, the answer is battle with the dialog as its source. A named scene that is no page does not
// end the search; the later rules still get their turn.
std::optional<game_state::Reading<Scene>> scene_evidence(const ProbeFindings& findings) {
    if (findings.results)
        return scene_reading(Scene::results, evidence::run_results_controls);
    if (findings.page && is_page(*findings.page))
        return scene_reading(*findings.page, evidence::bright_page_header_and_return);
    if (findings.guild)
        return scene_reading(Scene::guild, evidence::guild_controls);
    if (findings.events)
        return scene_reading(Scene::events, evidence::event_mission_controls);
    if (findings.missions)
        return scene_reading(Scene::missions, evidence::missions_controls);
    if (findings.store)
        return scene_reading(Scene::store, evidence::store_controls);
    if (findings.exit_dialog)
        return scene_reading(Scene::battle, evidence::run_exit_dialog);
    if (findings.battle_marker)
        return scene_reading(Scene::battle, evidence::battle_hud_marker);
    return std::nullopt;
}

// The instant passed as now serves only to age the wave and tier numbers; the screen readers judge
// the frame alone.
game_state::DetectorObservation scene_probe_observation(
    const Frame& frame, const FrameDetections& detections, const ProbeInputs& inputs,
    const ProbeReaders& readers, SharedWaveTracker& waves, common::MonoTime now) {
    game_state::DetectorObservation observation;
    observation.visibility = frame.visibility;
    add_wave_readings(observation, waves, now);

    // Runs for every frame. Its menu button spares the menu check below, and its record stays the
    // missions record unless the full read replaces it.
    std::optional<missions::MissionsScreen> light = readers.missions_entry(frame, detections);
    const bool menu_button = light && light->menu.has_value();

    // The page check runs whenever no menu button shows, so that a claim worker's belief never
    // stands in for what this frame shows; the belief only chooses the readers below.
    std::optional<Scene> page;
    if (!menu_button)
        page = readers.menu_check(frame, detections);
    // The caller's belief wins over the page named on this frame, but only for choosing readers.
    // With a store hint and a menu check that names the guild, the guild reader is skipped, yet
    // the scene evidence is still guild, because findings.page takes the frame's own page.
    std::optional<Scene> hint;
    if (inputs.hint && is_page(*inputs.hint))
        hint = inputs.hint;
    else if (page && is_page(*page))
        hint = page;
    // Without a hint each reader qualifies; with one, only the reader of that scene does.
    const auto hint_is = [&](Scene scene) { return !hint || *hint == scene; };

    // The light record is given away here, which is why menu_button was worked out beforehand.
    std::optional<missions::MissionsScreen> missions = std::move(light);
    // The full read replaces the light record outright, so an empty full result also drops the
    // menu button found earlier.
    if (inputs.full_missions && hint_is(Scene::missions))
        missions = readers.missions_screen(frame, detections);
    // The two flags differ when a reward skip shows without the missions page: that keeps the
    // events and store readers from running but still lets the guild reader run.
    const bool missions_page = missions && missions->in_missions;
    const bool missions_seen = missions && (missions->in_missions || missions->reward_skip);

    bool events_seen = false;
    bool guild_seen = false;
    bool store_seen = false;
    bool gem_reward = false;
    // The order matters, since a screen recognised by one reader rules out those after it: events
    // blocks guild and store, and guild blocks store. Without full_missions none of the three
    // runs.
    if (inputs.full_missions) {
        if (hint_is(Scene::events) && !missions_seen) {
            observation.event_rewards = readers.event_missions(frame, missions, detections);
            events_seen = observation.event_rewards && observation.event_rewards->in_events;
        }
        if (!events_seen && !missions_page && hint_is(Scene::guild)) {
            observation.guild_rewards = readers.guild(frame, missions, detections);
            guild_seen = observation.guild_rewards && observation.guild_rewards->in_guild;
        }
        if (!events_seen && !missions_seen && !guild_seen && hint_is(Scene::store)) {
            observation.daily_gems = readers.store(frame, detections);
            if (observation.daily_gems) {
                // A reward popup counts as the store even when the reader does not report the
                // store itself.
                gem_reward = observation.daily_gems->reward_claim.has_value();
                store_seen = observation.daily_gems->in_store || gem_reward;
            }
        }
    }
    // A page hint skips this read even if no reader confirmed that page, so the results controls
    // and the exit dialog can be found only on frames without a hint and without a recognised
    // claim screen.
    if (!hint && !missions_seen && !guild_seen && !store_seen && !events_seen)
        observation.run_controls =
            readers.run_screen(frame, inputs.battle_marker, missions, inputs.in_battle, detections);
    const std::optional<game_state::RunScreen>& run = observation.run_controls;

    ProbeFindings findings;
    findings.results = run && run->results;
    // The page seen on this frame goes in, never the caller's hint, so a mistaken belief cannot
    // become evidence.
    findings.page = page;
    findings.guild = guild_seen;
    findings.events = events_seen;
    findings.missions = missions_seen;
    findings.store = store_seen;
    findings.exit_dialog = shows_exit_dialog(run);
    findings.battle_marker = inputs.battle_marker;
    // When no rule applies the candidate list stays empty, rather than holding a guess.
    if (auto evidence = scene_evidence(findings))
        observation.scene_candidates.push_back(std::move(*evidence));

    // A closed panel is stored as a reading of false, which keeps it apart from a panel that was
    // not looked at and has no entry.
    const auto panel = [&](Panel kind, std::string_view source, bool shown) {
        observation.panels[kind] =
            game_state::Reading<bool>{shown, std::string(source), std::nullopt};
    };
    // The first matching branch wins, so a frame gets one panel at most. The missions branch is
    // taken even without a reward skip; it then records false and the menu button is not
    // considered. missions_seen also guarantees that the missions record exists there.
    if (shows_exit_dialog(run))
        panel(Panel::surrender_dialog, evidence::run_exit_dialog, true);
    else if (missions_seen)
        panel(Panel::missions_reward, evidence::missions_reward_controls,
              missions->reward_skip.has_value());
    else if (missions && missions->menu)
        panel(Panel::run_menu, evidence::run_menu_controls, missions->menu_open);
    else if (gem_reward)
        panel(Panel::daily_gems_reward, evidence::gem_reward_splash, true);

    // Moved last, because the run screen reader and the panel choice above still read this record.
    observation.missions = std::move(missions);
    return observation;
}

void run_screen_detectors(const Frame& frame, const FrameDetections& detections,
                          const ProbeInputs& inputs, const ProbeReaders& readers,
                          SharedWaveTracker& waves, LockedGameStateTracker& tracker,
                          const common::Clock& clock) {
    // The clock is read here for the age of the wave numbers and again for the evaluation, since
    // the readers in between take time.
    game_state::DetectorObservation observation =
        scene_probe_observation(frame, detections, inputs, readers, waves, clock.now_mono());
    // The wave tracker's lock has been released by now, so the two locks are never held together
    // here.
    auto locked = tracker.lock();
    throw_poisoned(locked);
    game_state::evaluate_game_state(**locked, frame.grey.cols, frame.grey.rows, frame.captured_at,
                                    clock.now_mono(), std::move(observation));
}

// The returned function owns its OCR and shares the clock, so it may outlive the caller. The clock
// is dereferenced on each call and must not be null.
std::function<common::Result<browser::BrowserPage>(std::string_view)> browser_page_reader(
    browser::BrowserOcr ocr, std::shared_ptr<common::Clock> clock) {
    return [ocr = std::move(ocr), clock = std::move(clock)](std::string_view device) {
        return browser::observe_browser(device, ocr, *clock);
    };
}

ProbeReaders production_probe_readers(vision::OcrFunction ocr,
                                      std::shared_ptr<common::Clock> clock) {
    // The default has to be in place before the readers below are built, because each one that
    // reads text captures its own copy.
    if (!ocr)
        ocr = [](const cv::Mat& image, std::string_view mode) {
            return ocr_helper::run_ocr(image, mode);
        };
    ProbeReaders readers;
    readers.missions_entry = [](const Frame& frame, const FrameDetections& detections) {
        return missions::read_missions_entry(frame.colour, frame.grey, detections);
    };
    readers.missions_screen = [ocr](const Frame& frame, const FrameDetections& detections) {
        return missions::read_missions_screen(frame.colour, frame.grey, detections, ocr);
    };
    readers.guild = [ocr](const Frame& frame, const std::optional<missions::MissionsScreen>& hint,
                          const FrameDetections& detections) {
        return guild_rewards::read_guild_screen(frame.colour, frame.grey, hint, detections, ocr);
    };
    readers.store = [ocr](const Frame& frame, const FrameDetections& detections) {
        return daily_gems::read_store_screen(frame.colour, frame.grey, detections, ocr);
    };
    readers.event_missions = [ocr](const Frame& frame,
                                   const std::optional<missions::MissionsScreen>& hint,
                                   const FrameDetections& detections) {
        return game_controls::observe_event_missions(frame.colour, frame.grey, hint, detections,
                                                     ocr);
    };
    // This reader, the light missions read and the menu check are given no OCR function.
    readers.run_screen = [](const Frame& frame, bool in_battle,
                            const std::optional<missions::MissionsScreen>& missions,
                            bool read_controls, const FrameDetections& detections) {
        return game_controls::observe_run_screen(frame.colour, frame.grey, in_battle, missions,
                                                 read_controls, detections);
    };
    readers.menu_check = [](const Frame& frame, const FrameDetections& detections) {
        return menu_scene_from_heading(frame.grey, detections);
    };
    readers.browser_page = browser_page_reader(ocr, std::move(clock));
    return readers;
}

}  // namespace corvane::engine::runtime
