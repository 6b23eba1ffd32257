#pragma once
// The panels and dialogs that can lie over a scene, and the readings of them that a frame gave.

#include <map>
#include <string_view>

#include "game_state/reading.hpp"
#include "game_state/scene.hpp"

namespace corvane::game_state {

// In declared order, which is also the order of the panel map.
enum class Panel {
    run_menu,
    upgrades,
    surrender_dialog,
    resume_dialog,
    offline_dialog,
    daily_gems_reward,
    missions_reward,
};

std::string_view panel_name(Panel panel);

// Per panel: shown (true) or known to be absent (false).
using PanelReadings = std::map<Panel, Reading<bool>>;

// Evidence counts when its source is named and, if scored, the score is finite and lies in
// [min_score, 1.0]; unscored evidence counts.
template <class T>
bool reading_acceptable(const Reading<T>& reading, double min_score);
bool evidence_acceptable(std::string_view source, const std::optional<double>& score,
                         double min_score);

template <class T>
bool reading_acceptable(const Reading<T>& reading, double min_score) {
    return evidence_acceptable(reading.source, reading.score, min_score);
}

// The readings that may enter a snapshot: acceptable ones, with run_menu and upgrades only when
// the decided scene is battle. The readings are moved, unchanged, into the result.
PanelReadings select_panel_readings(PanelReadings readings, double min_evidence_score,
                                    Scene decided_scene);

}  // namespace corvane::game_state
