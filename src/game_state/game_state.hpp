#pragma once
// The one snapshot of what the game shows at a moment: scene and how sure it is, the panels over
// it, the battle's wave and tier, the screen readers' records and the frame behind it. A plain
// value: a copy shares nothing with the original.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "browser/page_records.hpp"
#include "common/clock.hpp"
#include "daily_gems/records.hpp"
#include "game_state/event_missions_screen.hpp"
#include "game_state/frame_geometry.hpp"
#include "game_state/panel.hpp"
#include "game_state/reading.hpp"
#include "game_state/run_screen.hpp"
#include "game_state/scene.hpp"
#include "game_state/workshop_catalog.hpp"
#include "guild_rewards/records.hpp"
#include "missions/records.hpp"
#include "workshop/records.hpp"

namespace corvane::game_state {

// The wave or tier read on the battle screen.
struct NumberReading {
    std::string source;
    std::int64_t value = 0;  // 1 or more in a snapshot
    common::MonoTime at;     // capture of the frame it was read from

    friend bool operator==(const NumberReading&, const NumberReading&) = default;
};

// Why a snapshot looks as it does.
namespace reasons {
inline constexpr std::string_view initializing = "initializing";
inline constexpr std::string_view capture_not_fresh = "capture_not_fresh";
inline constexpr std::string_view app_not_in_view = "app_not_in_view";
inline constexpr std::string_view scene_unknown = "scene_unknown";
inline constexpr std::string_view ambiguous_scene = "ambiguous_scene";
inline constexpr std::string_view confirming_scene = "confirming_scene";
inline constexpr std::string_view observed = "observed";
inline constexpr std::string_view invalid_geometry = "invalid_geometry";
inline constexpr std::string_view geometry_changed = "geometry_changed";
inline constexpr std::string_view capture_expired = "capture_expired";
inline constexpr std::string_view device_changed = "device_changed";
inline constexpr std::string_view engine_started = "engine_started";
inline constexpr std::string_view engine_stopped = "engine_stopped";
inline constexpr std::string_view capture_missing = "capture_missing";
inline constexpr std::string_view screen_input_after_capture = "screen_input_after_capture";
}  // namespace reasons

struct GameState {
    std::optional<FrameGeometry> frame;  // absent when no fresh frame stands behind it
    std::optional<Reading<Scene>> scene_evidence;
    std::optional<workshop::WorkshopPanel> workshop;  // only while the observed scene is battle
    std::optional<daily_gems::StoreScreen> daily_gems;
    std::optional<missions::MissionsScreen> missions;
    std::optional<EventMissionsScreen> event_rewards;
    std::optional<guild_rewards::GuildScreen> guild_rewards;
    std::optional<RunScreen> run_controls;
    std::optional<browser::BrowserPage> browser;  // set by the engine, never by an evaluation
    std::optional<common::MonoTime> captured_at;
    std::optional<NumberReading> wave;
    std::optional<NumberReading> tier;
    std::string reason{reasons::initializing};
    PanelReadings panels;
    workshop::TabPoints upgrade_tabs;  // set by the engine; empty when freshly evaluated
    WorkshopCatalog workshop_catalog;  // the tracker's catalog when the snapshot was taken
    std::uint64_t workshop_generation = 0;
    AppVisibility visibility = AppVisibility::unknown;
    Scene observed_scene = Scene::unknown;  // what this frame's evidence points to
    Scene scene = Scene::unknown;           // confirmed over frames, else unknown
};

// Nothing seen, with the reason of the operation that left it.
GameState empty_game_state(std::string_view reason);

}  // namespace corvane::game_state
