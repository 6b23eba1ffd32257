#pragma once
// What the screen detector pass found on one frame, handed to the tracker's evaluation.

#include <optional>
#include <vector>

#include "daily_gems/records.hpp"
#include "game_state/event_missions_screen.hpp"
#include "game_state/game_state.hpp"
#include "game_state/panel.hpp"
#include "game_state/reading.hpp"
#include "game_state/run_screen.hpp"
#include "game_state/scene.hpp"
#include "guild_rewards/records.hpp"
#include "missions/records.hpp"
#include "workshop/records.hpp"

namespace corvane::game_state {

struct DetectorObservation {
    std::optional<Reading<AppVisibility>> visibility;
    std::optional<workshop::WorkshopPanel> workshop;
    std::optional<daily_gems::StoreScreen> daily_gems;
    std::optional<missions::MissionsScreen> missions;
    std::optional<EventMissionsScreen> event_rewards;
    std::optional<guild_rewards::GuildScreen> guild_rewards;
    std::optional<RunScreen> run_controls;
    std::vector<Reading<Scene>> scene_candidates;  // in the order the pass produced them
    std::optional<NumberReading> wave;             // each with its frame's capture instant
    std::optional<NumberReading> tier;
    PanelReadings panels;
};

}  // namespace corvane::game_state
