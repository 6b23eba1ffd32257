#pragma once
// The tracker's memory of the workshop upgrades seen during the current run, category by
// category, and its JSON form.

#include <map>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "json/value.hpp"
#include "workshop/records.hpp"

namespace corvane::game_state {

struct ObservedUpgrade {
    std::optional<double> price;  // absent when unknown or maxed
    std::string name;             // as last read
    std::string value;            // carried over from earlier reads when the latest has none
    common::MonoTime seen_at;     // capture of the last frame that showed it
    std::optional<common::MonoTime> price_at;  // capture the price (or maxed) was established from
    bool maxed = false;                        // once true, true until the catalog is cleared
};

// Upgrade key (the name under workshop::normalize_label) -> upgrade.
using CategoryUpgrades = std::map<std::string, ObservedUpgrade>;
using WorkshopCatalog = std::map<workshop::Category, CategoryUpgrades>;

// Merges one panel read from the frame captured at `captured_at`: its category is added even
// without rows; rows whose keys coincide overwrite each other in row order.
void merge_workshop_panel(WorkshopCatalog& catalog, const workshop::WorkshopPanel& panel,
                          common::MonoTime captured_at);

// {category name: [row, ...] in key order}
json::Value workshop_catalog_json(const WorkshopCatalog& catalog, common::MonoTime now);
// {"actionable","age_ms","maxed","name","price","price_age_ms","value"}
json::Value workshop_catalog_row_json(const ObservedUpgrade& upgrade, common::MonoTime now);

}  // namespace corvane::game_state
