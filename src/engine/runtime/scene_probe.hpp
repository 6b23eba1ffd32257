#pragma once
// The scene probe of the scene and claim workers: runs the screen readers that the situation
// calls for, in a fixed order, names the deciding scene evidence and the panel over the scene,
// and hands one observation to the worker's own game-state tracker.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "automations/frame.hpp"
#include "browser/ocr_text.hpp"
#include "browser/page_records.hpp"
#include "common/clock.hpp"
#include "common/poison_mutex.hpp"
#include "common/result.hpp"
#include "daily_gems/records.hpp"
#include "game_state/detector_observation.hpp"
#include "game_state/event_missions_screen.hpp"
#include "game_state/run_screen.hpp"
#include "game_state/scene.hpp"
#include "game_state/tracker.hpp"
#include "guild_rewards/records.hpp"
#include "missions/records.hpp"
#include "vision/region_ocr.hpp"
#include "wave_tracker/wave_tracker.hpp"

namespace corvane::engine::runtime {

using automations::Frame;
using automations::FrameDetections;

// The engine's one wave tracker, shared with the workers.
using SharedWaveTracker = common::PoisonMutex<wave_tracker::WaveTracker>;
// A worker's own game-state tracker.
using LockedGameStateTracker = common::PoisonMutex<game_state::GameStateTracker>;

// Every reader the probe and the claim worker reach; production holds the real ones, tests put
// recording stand-ins.
struct ProbeReaders {
    using MissionsReader = std::function<std::optional<missions::MissionsScreen>(
        const Frame&, const FrameDetections&)>;
    // The light read (menu button and missions entry) and the full missions reader.
    MissionsReader missions_entry;
    MissionsReader missions_screen;
    // Given the missions record of the same frame as its hint.
    std::function<std::optional<guild_rewards::GuildScreen>(
        const Frame&, const std::optional<missions::MissionsScreen>&, const FrameDetections&)>
        guild;
    std::function<std::optional<daily_gems::StoreScreen>(const Frame&, const FrameDetections&)>
        store;
    // Given the missions record of the same frame, as the guild reader is.
    std::function<std::optional<game_state::EventMissionsScreen>(
        const Frame&, const std::optional<missions::MissionsScreen>&, const FrameDetections&)>
        event_missions;
    // `in_battle`: the battle marker was seen; `read_controls`: an automation runs in battle.
    std::function<std::optional<game_state::RunScreen>(
        const Frame&, bool in_battle, const std::optional<missions::MissionsScreen>&,
        bool read_controls, const FrameDetections&)>
        run_screen;
    // The menu page named by its heading (menu_scene_from_heading).
    std::function<std::optional<game_state::Scene>(const Frame&, const FrameDetections&)>
        menu_check;
    // The device browser's page during the weekly-gems visit.
    std::function<common::Result<browser::BrowserPage>(std::string_view device)> browser_page;
};

// The readers of this build, reading text with `ocr` (run_ocr when empty), the browser page on
// `clock`.
ProbeReaders production_probe_readers(
    vision::OcrFunction ocr = {}, std::shared_ptr<common::Clock> clock = common::system_clock());

// observe_browser on the device with `ocr` and `clock`.
std::function<common::Result<browser::BrowserPage>(std::string_view)> browser_page_reader(
    browser::BrowserOcr ocr, std::shared_ptr<common::Clock> clock);

struct ProbeInputs {
    bool battle_marker = false;  // the battle HUD was found on the frame
    bool in_battle = false;      // an enabled automation runs in battle
    bool full_missions = false;  // the claim worker reads the whole missions screen
    // The claim worker's belief; a page scene chooses the readers, nothing else does.
    std::optional<game_state::Scene> hint;
};

// What the probe's readers found on one frame, as the evidence rule reads it.
struct ProbeFindings {
    bool results = false;                   // the run screen shows its results controls
    std::optional<game_state::Scene> page;  // the page the menu check named on this frame
    bool guild = false;
    bool events = false;
    bool missions = false;  // the missions page or its reward skip
    bool store = false;     // the store or its reward popup
    bool exit_dialog = false;
    bool battle_marker = false;
};

// The scene evidence of the first rule that applies: results, a page, guild, events, missions,
// store, the exit dialog, the battle marker; none when nothing applies. A found scene that is no
// page names nothing.
std::optional<game_state::Reading<game_state::Scene>> scene_evidence(const ProbeFindings& findings);

// Steps 1 to 11: the readers run, the observation built, without touching any tracker but the
// wave tracker (read under its lock). A poisoned wave tracker throws.
game_state::DetectorObservation scene_probe_observation(
    const Frame& frame, const FrameDetections& detections, const ProbeInputs& inputs,
    const ProbeReaders& readers, SharedWaveTracker& waves, common::MonoTime now);

// The whole probe: the observation, then one evaluate_game_state under the tracker's lock with the
// grey image's size, the frame's capture instant and the clock's now. The readers run without the
// tracker's lock. A poisoned lock throws.
void run_screen_detectors(const Frame& frame, const FrameDetections& detections,
                          const ProbeInputs& inputs, const ProbeReaders& readers,
                          SharedWaveTracker& waves, LockedGameStateTracker& tracker,
                          const common::Clock& clock);

// The evidence sources the probe names.
namespace evidence {
inline constexpr std::string_view run_results_controls = "run_results_controls";
inline constexpr std::string_view bright_page_header_and_return = "bright_page_header_and_return";
inline constexpr std::string_view guild_controls = "guild_controls";
inline constexpr std::string_view event_mission_controls = "event_mission_controls";
inline constexpr std::string_view missions_controls = "missions_controls";
inline constexpr std::string_view store_controls = "store_controls";
inline constexpr std::string_view run_exit_dialog = "run_exit_dialog";
inline constexpr std::string_view battle_hud_marker = "battle_hud_marker";
inline constexpr std::string_view run_menu_controls = "run_menu_controls";
inline constexpr std::string_view gem_reward_splash = "gem_reward_splash";
inline constexpr std::string_view missions_reward_controls = "missions_reward_controls";
inline constexpr std::string_view wave_ocr = "wave_ocr";
inline constexpr std::string_view tier_ocr = "tier_ocr";
}  // namespace evidence

}  // namespace corvane::engine::runtime
