#pragma once
// One recognised value with the recogniser that produced it and, when it has one, its score.

#include <optional>
#include <string>

#include "game_state/scene.hpp"
#include "json/value.hpp"

namespace corvane::game_state {

// Kinds in use: Scene (scene evidence), bool (panel readings), AppVisibility (a frame's app).
template <class T>
struct Reading {
    T value{};
    std::string source;  // a snake_case constant of the recogniser
    std::optional<double> score;

    friend bool operator==(const Reading&, const Reading&) = default;
};

// {"score","source","value"}: the scene's name or the boolean; an absent score as null.
json::Value reading_json(const Reading<Scene>& reading);
json::Value reading_json(const Reading<bool>& reading);

}  // namespace corvane::game_state
