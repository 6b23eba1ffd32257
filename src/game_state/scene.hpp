#pragma once
// Which game screen is recognised, and how the game app was seen on the device.

#include <string_view>

#include "json/value.hpp"

namespace corvane::game_state {

// The recognised game screen, in declared order.
enum class Scene {
    unknown,
    loading,
    home,
    battle,
    results,
    quests,
    tournament,
    guild,
    labs,
    store,
    missions,
    events,
};

// How the game app was seen, in declared order; unknown before anything was seen.
enum class AppVisibility { unknown, foreground, background, locked, unavailable };

// The snake_case names, also the JSON strings.
std::string_view scene_name(Scene scene);
std::string_view app_visibility_name(AppVisibility visibility);

void ser_field_scene(json::Value& object, std::string_view key, Scene scene);
void ser_field_app_visibility(json::Value& object, std::string_view key, AppVisibility visibility);

}  // namespace corvane::game_state
