/*
 * Hands out one shared template set, constructed once even when threads race for the first call.
 */
#include "game_controls/run_screen_templates.hpp"

namespace corvane::game_controls {

RunScreenTemplateSet& run_screen_templates() {
    static RunScreenTemplateSet set(run_screen_template_files);
    return set;
}

}  // namespace corvane::game_controls
