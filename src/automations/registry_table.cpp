/*
 * Answers questions about automation ids from one constant table, whose order the demon-mode
 * lookups depend on.
 */
#include "automations/registry_table.hpp"

namespace corvane::automations {

std::optional<std::string_view> registry_description(std::string_view id) {
    for (const auto& entry : registry_table) {
        if (entry.id == id)
            return entry.description;
    }
    return std::nullopt;
}

// Both functions pick entries by position, 5 for farming and 3 without, so reordering the table
// would break them.
std::string_view demon_mode_id(bool farm) {
    return farm ? registry_table[5].id : registry_table[3].id;
}

std::string_view demon_mode_description(bool farm) {
    return farm ? registry_table[5].description : registry_table[3].description;
}

bool is_claim_automation(std::string_view id) {
    return id.starts_with("claim_");
}

}  // namespace corvane::automations
