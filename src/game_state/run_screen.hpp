#pragma once
// The battle-run observer's record: what can be tapped during or right after a run, with the nuke
// and Demon Mode states. Defined here, where the snapshot can carry it; its observer uses it.

#include <optional>
#include <string_view>

#include "common/geometry.hpp"
#include "common/target.hpp"
#include "json/value.hpp"

namespace corvane::game_state {

// The nuke button, in declared order.
enum class NukeState { ready, absent, unknown };
// The Demon Mode button, in declared order.
enum class DemonState { ready, active, absent, unknown };

std::string_view nuke_state_name(NukeState state);
std::string_view demon_state_name(DemonState state);

struct RunScreen {
    bool battle_visible = false;
    NukeState nuke = NukeState::unknown;
    std::optional<common::Target> nuke_target;  // only when nuke is ready
    DemonState demon = DemonState::unknown;
    std::optional<common::Target> demon_target;  // only when demon is ready
    std::optional<common::Bounds> demon_marker;  // where the button or its glyph was seen
    std::optional<common::Target> menu;
    bool menu_open = false;
    std::optional<common::Target> exit_battle;
    std::optional<common::Target> surrender;
    std::optional<common::Target> cancel_exit;
    std::optional<common::Target> restart;
    bool results = false;
};

json::Value run_screen_json(const RunScreen& screen);

void ser_field_nuke_state(json::Value& object, std::string_view key, NukeState state);
void ser_field_demon_state(json::Value& object, std::string_view key, DemonState state);

}  // namespace corvane::game_state
