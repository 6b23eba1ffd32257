/*
 * Supplies the text form of a scroll direction and the blank scroll memory given to a category.
 */
#include "automations/upkeep/workshop_records.hpp"

namespace corvane::automations {

const char* scroll_direction_name(ScrollDirection direction) {
    return direction == ScrollDirection::up ? "up" : "down";
}

ScrollState fresh_scroll_state(workshop::Category category) {
    ScrollState state;
    state.category = category;
    return state;
}

}  // namespace corvane::automations
