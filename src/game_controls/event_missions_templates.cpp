/*
 * Makes the one template set in a function-local static, whose first initialisation C++ guards
 * against concurrent callers.
 */
#include "game_controls/event_missions_templates.hpp"

namespace corvane::game_controls {

EventMissionsTemplateSet& event_missions_templates() {
    static EventMissionsTemplateSet set(event_missions_template_files);
    return set;
}

}  // namespace corvane::game_controls
