/*
 * Builds up what is known of each workshop upgrade from successive panel reads and writes it as
 * JSON. A merge combines each row with the entry already stored under its normalised name, filling
 * gaps from the older one. Sighting and price have separate times, which the JSON turns into ages
 * at the given instant.
 */
#include "game_state/workshop_catalog.hpp"

#include "json/field_writers.hpp"

namespace corvane::game_state {

void merge_workshop_panel(WorkshopCatalog& catalog, const workshop::WorkshopPanel& panel,
                          common::MonoTime captured_at) {
    CategoryUpgrades& upgrades = catalog[panel.category];
    for (const auto& row : panel.upgrades) {
        std::string key = workshop::normalize_label(row.name);
        const auto found = upgrades.find(key);
        // Points into the map, so the new entry must be complete before the assignment at the
        // loop's end overwrites what it refers to.
        const ObservedUpgrade* previous = found == upgrades.end() ? nullptr : &found->second;

        ObservedUpgrade next;
        next.name = row.name;
        next.seen_at = captured_at;
        if (!row.value.empty())
            next.value = row.value;
        else if (previous)
            next.value = previous->value;
        next.maxed = row.maxed || (previous && previous->maxed);
        // A maxed upgrade has no price, even if the row shows one. Read as maxed at second 30 and
        // without price or maxed mark at 40, it stays maxed with price_at 30 and seen_at 40.
        if (next.maxed) {
            if (row.price || row.maxed)
                next.price_at = captured_at;
            else if (previous)
                next.price_at = previous->price_at;
        } else if (row.price) {
            next.price = row.price;
            next.price_at = captured_at;
        } else if (previous) {
            // The old price keeps its old time, so its age goes on growing although the row was
            // just seen.
            next.price = previous->price;
            next.price_at = previous->price_at;
        }
        upgrades.insert_or_assign(std::move(key), std::move(next));
    }
}

json::Value workshop_catalog_json(const WorkshopCatalog& catalog, common::MonoTime now) {
    json::Value object = json::Value::object();
    for (const auto& [category, upgrades] : catalog) {
        json::Value rows = json::Value::array();
        for (const auto& [key, upgrade] : upgrades)
            rows.push_back(workshop_catalog_row_json(upgrade, now));
        json::write_json_field_value(object, workshop::category_name(category), std::move(rows));
    }
    return object;
}

json::Value workshop_catalog_row_json(const ObservedUpgrade& upgrade, common::MonoTime now) {
    json::Value object = json::Value::object();
    // Written as false for each row, whatever the upgrade holds.
    json::write_json_field_bool(object, "actionable", false);
    json::write_json_field_u64(object, "age_ms", common::age_ms(upgrade.seen_at, now));
    json::write_json_field_bool(object, "maxed", upgrade.maxed);
    json::write_json_field_text(object, "name", upgrade.name);
    json::write_json_field_opt_f64(object, "price", upgrade.price);
    // Stays empty for an upgrade whose price or maxed mark has not yet been read.
    std::optional<std::uint64_t> price_age;
    if (upgrade.price_at)
        price_age = common::age_ms(*upgrade.price_at, now);
    json::write_json_field_opt_u64(object, "price_age_ms", price_age);
    json::write_json_field_text(object, "value", upgrade.value);
    return object;
}

}  // namespace corvane::game_state
