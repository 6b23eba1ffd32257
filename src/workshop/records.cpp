#include "workshop/records.hpp"

namespace corvane::workshop {

std::string_view category_name(Category category) {
    switch (category) {
        case Category::attack:
            return "attack";
        case Category::defense:
            return "defense";
        case Category::utility:
            return "utility";
    }
    return "attack";
}

}  // namespace corvane::workshop
