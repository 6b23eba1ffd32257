/*
 * Decides which of a frame's panel readings may enter a snapshot, and gives panels their text
 * names. The selection passes each reading through the header's template, which hands its source
 * and score to the evidence check here, then applies the scene rule. No state is kept between
 * calls. A refused reading is left out of the result, which differs from a panel known to be
 * absent.
 */
#include "game_state/panel.hpp"

#include <cmath>

namespace corvane::game_state {

std::string_view panel_name(Panel panel) {
    switch (panel) {
        case Panel::run_menu:
            return "run_menu";
        case Panel::upgrades:
            return "upgrades";
        case Panel::surrender_dialog:
            return "surrender_dialog";
        case Panel::resume_dialog:
            return "resume_dialog";
        case Panel::offline_dialog:
            return "offline_dialog";
        case Panel::daily_gems_reward:
            return "daily_gems_reward";
        case Panel::missions_reward:
            return "missions_reward";
    }
    return "run_menu";
}

bool evidence_acceptable(std::string_view source, const std::optional<double>& score,
                         double min_score) {
    if (source.empty())
        return false;
    if (!score)
        return true;
    // With a minimum of 0.8, scores of 0.8 and 1.0 pass while 0.79 and 1.01 fail.
    return std::isfinite(*score) && *score <= 1.0 && *score >= min_score;
}

PanelReadings select_panel_readings(PanelReadings readings, double min_evidence_score,
                                    Scene decided_scene) {
    PanelReadings kept;
    for (auto& [panel, reading] : readings) {
        if (!reading_acceptable(reading, min_evidence_score))
            continue;
        const bool battle_only = panel == Panel::run_menu || panel == Panel::upgrades;
        if (battle_only && decided_scene != Scene::battle)
            continue;
        kept.emplace(panel, std::move(reading));
    }
    return kept;
}

}  // namespace corvane::game_state
