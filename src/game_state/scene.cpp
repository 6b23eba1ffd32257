/*
 * Maps scenes and app visibilities to their text names and writes those names into JSON objects.
 * The field writers go through the name functions, so a renamed string changes the JSON along with
 * every other use of the name. No state is kept.
 */
#include "game_state/scene.hpp"

#include "json/field_writers.hpp"

namespace corvane::game_state {

// Has no default case, so a compiler that warns about unhandled enumerators can point here when a
// scene is added; until it gets a case, it would come out as "unknown".
std::string_view scene_name(Scene scene) {
    switch (scene) {
        case Scene::unknown:
            return "unknown";
        case Scene::loading:
            return "loading";
        case Scene::home:
            return "home";
        case Scene::battle:
            return "battle";
        case Scene::results:
            return "results";
        case Scene::quests:
            return "quests";
        case Scene::tournament:
            return "tournament";
        case Scene::guild:
            return "guild";
        case Scene::labs:
            return "labs";
        case Scene::store:
            return "store";
        case Scene::missions:
            return "missions";
        case Scene::events:
            return "events";
    }
    return "unknown";
}

std::string_view app_visibility_name(AppVisibility visibility) {
    switch (visibility) {
        case AppVisibility::unknown:
            return "unknown";
        case AppVisibility::foreground:
            return "foreground";
        case AppVisibility::background:
            return "background";
        case AppVisibility::locked:
            return "locked";
        case AppVisibility::unavailable:
            return "unavailable";
    }
    // A value outside the enumerators reads the same as a visibility not yet known.
    return "unknown";
}

void ser_field_scene(json::Value& object, std::string_view key, Scene scene) {
    json::write_json_field_str(object, key, scene_name(scene));
}

void ser_field_app_visibility(json::Value& object, std::string_view key, AppVisibility visibility) {
    json::write_json_field_str(object, key, app_visibility_name(visibility));
}

}  // namespace corvane::game_state
