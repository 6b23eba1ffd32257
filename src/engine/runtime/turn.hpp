#pragma once
// The walk over the automations: the gem gate, the turn rule, the observation each one is
// stepped on, and the idle hooks of those without one.

#include <memory>
#include <optional>
#include <string_view>

#include "automations/frame.hpp"
#include "automations/gem_recognition.hpp"
#include "game_state/game_state.hpp"

namespace corvane::engine::runtime {

// What an automation is stepped on.
struct StepObservation {
    std::shared_ptr<const automations::Frame> frame;
    game_state::GameState state;
    std::optional<automations::GemObservation> gem;
};

// The text set_ocr_status gets for a workshop outcome's error text.
inline constexpr std::string_view workshop_ocr_unavailable = "Workshop OCR unavailable:";

}  // namespace corvane::engine::runtime
