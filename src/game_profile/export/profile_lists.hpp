#pragma once
// The profile's lists built element by element from the collected save fields (or the fields mapped
// out of a tool export) and the catalog. None fails: a missing or unreadable value is absent.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game_profile/export/profile_record.hpp"
#include "game_profile/model/catalog.hpp"
#include "json/value.hpp"

namespace corvane::game_profile {

using SaveFields = json::Value::object_t;

// The elements of a one-dimensional array field: {"shape": [n], "lower_bounds": [0], "values":
// [...]}; empty for anything else.
std::span<const json::Value> save_array_values(const SaveFields& fields, std::string_view name);

// Element i of a list read as one kind; absent past the end and for any other kind.
std::optional<std::int64_t> element_signed(std::span<const json::Value> values, std::uint64_t i);
std::optional<std::uint64_t> element_unsigned(std::span<const json::Value> values, std::uint64_t i);
std::optional<double> element_real(std::span<const json::Value> values, std::uint64_t i);
std::optional<bool> element_flag(std::span<const json::Value> values, std::uint64_t i);

std::vector<ProfileCard> build_profile_cards(const SaveFields& fields,
                                             const model::Catalog& catalog, std::size_t count);
std::vector<ProfileLab> build_profile_labs(const SaveFields& fields, const model::Catalog& catalog,
                                           std::size_t count);
// One entry per element of `research_levels`; the labs' active slots gathered in one pass over
// them.
std::vector<ProfileResearch> build_profile_research(const SaveFields& fields,
                                                    const model::Catalog& catalog,
                                                    std::span<const json::Value> research_levels,
                                                    const std::vector<ProfileLab>& labs);
// The slots of the active labs running `research_id`, in list order.
std::vector<std::uint64_t> research_active_slots(const std::vector<ProfileLab>& labs,
                                                 std::uint64_t research_id);
std::vector<ProfileWorkshopUpgrade> build_workshop_upgrades(
    const SaveFields& fields, std::string_view workshop_level_field,
    std::string_view saved_run_level_field, const std::vector<model::CatalogRow>& rows,
    std::size_t count);
std::vector<ProfileResearchHistory> build_research_history(
    const model::Catalog& catalog, std::span<const json::Value> completed_labs);
// The tool export's completed-lab entries in the save's form {"fields": {"LabNumber", "Level",
// "DateCompleted"}}, the lower-case key winning when both are present.
json::Value normalize_lab_entry(std::span<const json::Value> entries);

}  // namespace corvane::game_profile
