/*
 * Works out what the workshop buyer should do next: which visible row to buy, which upgrade to
 * scroll to, and whether a category is still worth visiting. The answers come from three sources
 * set against each other: the rows on the current panel, the per-category records in the game
 * state, and the list of wanted names, joined by name key. row_is_candidate is the shared filter
 * behind the best visible row and the rotation over unpriced rows, and the visible choice then
 * becomes the price an off-screen target has to beat. Apart from the pruning at the end, the
 * functions only read what they are given.
 */
#include "automations/upkeep/workshop_selection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "automations/upkeep/workshop_layout.hpp"
#include "automations/upkeep/workshop_upgrades.hpp"
#include "common/text.hpp"
#include "common/total_order.hpp"
#include "workshop/catalog.hpp"

namespace corvane::automations {

namespace {

// Stands in for an unknown price, so a priced row beats an unpriced one. Dividing it by a priority
// leaves it infinite, so two unpriced rows tie on the quotient and their priorities decide.
constexpr double no_cost = std::numeric_limits<double>::infinity();
// Age at which work_remains_offscreen wants a recorded price read again; a reading exactly 30
// seconds old already counts as stale.
constexpr common::Duration price_reading_lifetime = std::chrono::seconds(30);

// Only the row's name is normalised here, so `key` must already be a name key; a raw name could
// miss its row.
bool matches(const workshop::WorkshopRow& row, std::string_view key) {
    return common::name_key(row.name) == key;
}

// The first match in panel order wins. The pointer leads into panel.upgrades and lasts only as
// long as that vector is left alone.
const workshop::WorkshopRow* matching_row(const workshop::WorkshopPanel& panel,
                                          std::string_view key) {
    for (const auto& row : panel.upgrades)
        if (matches(row, key))
            return &row;
    return nullptr;
}

bool any_row_matches(const workshop::WorkshopPanel& panel, std::string_view key) {
    return matching_row(panel, key) != nullptr;
}

// A category without records and a key without an entry both give null, so callers need one check
// for "nothing recorded". The key must be a name key.
const game_state::ObservedUpgrade* record_of(const game_state::CategoryUpgrades* records,
                                             const std::string& key) {
    if (records == nullptr)
        return nullptr;
    const auto found = records->find(key);
    return found == records->end() ? nullptr : &found->second;
}

// The row looks other than when its purchase failed (the maxed case reaches here remembered).
bool differs_from_failure(const workshop::WorkshopRow& remembered,
                          const workshop::WorkshopRow& row) {
    // row_is_candidate has already turned away a row that is maxed now, so a remembered maxed row
    // cannot look the same as this one.
    if (remembered.maxed)
        return true;
    // An empty value on either side says nothing about a change, so only two filled values that
    // disagree count.
    if (!remembered.value.empty() && !row.value.empty() && remembered.value != row.value)
        return true;
    // Both prices are needed as well: 120 remembered and 150 now is a difference, while 120
    // remembered and no price now keeps the row blocked.
    return remembered.price && row.price && !(*remembered.price == *row.price);
}

// Order and duplicates are kept, one key for each name.
std::vector<std::string> keys_of(const std::vector<std::string>& names) {
    std::vector<std::string> keys;
    keys.reserve(names.size());
    for (const auto& name : names)
        keys.push_back(common::name_key(name));
    return keys;
}

}  // namespace

// Both sides go through name_key, so spellings that share a key match. The index doubles as the
// position in the scroll list that offscreen_target compares against.
std::optional<std::size_t> workshop_catalog_index(workshop::Category category,
                                                  std::string_view name) {
    const std::string key = common::name_key(name);
    const auto& names = workshop::workshop_catalog_names(category);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (common::name_key(names[i]) == key)
            return i;
    return std::nullopt;
}

// The map has to be keyed by name key. With the default of 1, the cost is divided by one and an
// unlisted upgrade competes at its plain price.
std::uint32_t workshop_priority(const PriorityMap& priorities, std::string_view name) {
    const auto found = priorities.find(common::name_key(name));
    return found == priorities.end() ? 1 : found->second;
}

// `less` means that `a` is the better buy. A cost of 300 at priority 3 gives 100 and beats 150 at
// priority 1. Costs of 200 at priority 2 and 100 at priority 1 both give 100, so the swapped
// comparison at the end puts the priority 2 upgrade first.
std::weak_ordering compare_workshop_candidates(const WorkshopCandidate& a,
                                               const WorkshopCandidate& b,
                                               const PriorityMap& priorities) {
    const std::uint32_t pa = workshop_priority(priorities, a.name);
    const std::uint32_t pb = workshop_priority(priorities, b.name);
    // Raw doubles compare only partially because of NaN; the total order keys make each pair of
    // quotients comparable, which the weak ordering returned here needs.
    const auto qa = common::total_order_key(a.cost / static_cast<double>(pa));
    const auto qb = common::total_order_key(b.cost / static_cast<double>(pb));
    if (qa != qb)
        return qa <=> qb;
    return pb <=> pa;  // the higher priority first
}

// The pointer leads into `state` and must not outlive it; null means the category has no entry at
// all.
const game_state::CategoryUpgrades* category_records(const game_state::GameState& state,
                                                     workshop::Category category) {
    const auto found = state.workshop_catalog.find(category);
    return found == state.workshop_catalog.end() ? nullptr : &found->second;
}

// The price on screen goes before the recorded one. A record without a price ends the same way as
// no record: no value.
std::optional<double> known_price(const workshop::WorkshopRow& row, workshop::Category category,
                                  const game_state::GameState& state) {
    if (row.price)
        return row.price;
    const auto* record = record_of(category_records(state, category), common::name_key(row.name));
    return record ? record->price : std::nullopt;
}

// A maxed record settles the matter even if the row on screen does not show it. Otherwise all
// matching rows are checked, not just the first, so a duplicate that shows maxed is enough.
bool known_maxed(std::string_view name, const workshop::WorkshopPanel& panel,
                 const game_state::GameState& state) {
    const std::string key = common::name_key(name);
    const auto* record = record_of(category_records(state, panel.category), key);
    if (record && record->maxed)
        return true;
    return std::ranges::any_of(panel.upgrades,
                               [&](const auto& row) { return row.maxed && matches(row, key); });
}

// A row must pass four tests: its name is wanted, it is not maxed, it can be bought now, and it
// does not look just as it did when its purchase failed.
bool row_is_candidate(const workshop::WorkshopRow& row, const workshop::WorkshopPanel& panel,
                      const std::vector<std::string>& wanted, const RememberedRows& failed_rows) {
    const std::string key = common::name_key(row.name);
    if (std::ranges::none_of(
            wanted, [&](const std::string& name) { return common::name_key(name) == key; }))
        return false;
    if (row.maxed)
        return false;
    // When the button's state was read, it decides alone and cash and price are not consulted.
    // Without it, both cash and price must be known and cash must cover the price; 100 cash for a
    // price of 100 passes, and a NaN on either side fails.
    if (row.button_enabled) {
        if (!*row.button_enabled)
            return false;
    } else if (!panel.cash || !row.price || !(*panel.cash >= *row.price)) {
        return false;
    }
    // A failed upgrade stays out until its entry leaves failed_rows or the row shows a change.
    const auto failed = failed_rows.find(UpgradeKey{panel.category, key});
    return failed == failed_rows.end() || differs_from_failure(failed->second, row);
}

// One pass keeps the row with the lowest cost per unit of priority: 200 at priority 4 gives 50 and
// beats 90 at priority 1. An unpriced row can still win when no better one is there. The result is
// a copy, so it stays valid after the panel changes.
std::optional<workshop::WorkshopRow> best_visible_candidate(const workshop::WorkshopPanel& panel,
                                                            const std::vector<std::string>& wanted,
                                                            const game_state::GameState& state,
                                                            const RememberedRows& failed_rows,
                                                            const PriorityMap& priorities) {
    const workshop::WorkshopRow* best = nullptr;
    double best_cost = no_cost;
    for (const auto& row : panel.upgrades) {
        if (!row_is_candidate(row, panel, wanted, failed_rows))
            continue;
        const double cost = known_price(row, panel.category, state).value_or(no_cost);
        // The first candidate is taken without a comparison, since there is no best name to
        // compare with yet and its own cost may be infinite.
        if (best == nullptr) {
            best = &row;
            best_cost = cost;
            continue;
        }
        const auto order =
            compare_workshop_candidates({best_cost, best->name}, {cost, row.name}, priorities);
        // The held row is the left operand, so `greater` means the new row is better. On a full
        // tie the smaller name wins, which keeps the choice independent of the row order.
        if (order == std::weak_ordering::greater ||
            (order == std::weak_ordering::equivalent && row.name < best->name)) {
            best = &row;
            best_cost = cost;
        }
    }
    if (best == nullptr)
        return std::nullopt;
    return *best;
}

// Takes turns among candidates that have no price on the row or in the records, since cost cannot
// rank them. `rotation_name` is the name key of the previous turn.
std::optional<workshop::WorkshopRow> rotation_candidate(
    const workshop::WorkshopPanel& panel, const std::vector<std::string>& wanted,
    const game_state::GameState& state, const RememberedRows& failed_rows,
    const std::optional<std::string>& rotation_name) {
    std::vector<std::pair<std::string, const workshop::WorkshopRow*>> rows;
    // An unpriced row gets through row_is_candidate only by an enabled button, because the cash
    // test there needs the row's price.
    for (const auto& row : panel.upgrades)
        if (row_is_candidate(row, panel, wanted, failed_rows) &&
            !known_price(row, panel.category, state))
            rows.emplace_back(common::name_key(row.name), &row);
    if (rows.empty())
        return std::nullopt;
    // Sorting by key gives the turns a fixed order whatever the panel order; rows that share a key
    // keep their panel order.
    std::ranges::stable_sort(rows, {},
                             &std::pair<std::string, const workshop::WorkshopRow*>::first);
    // With keys a, b and c, the turn after b is c, and after c the index (2 + 1) % 3 goes back to
    // a. A lone row follows itself.
    if (rotation_name) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].first == *rotation_name)
                return *rows[(i + 1) % rows.size()].second;
    }
    // Without a previous name, or when that row is no longer among the candidates, the rotation
    // starts at the smallest key.
    return *rows.front().second;
}

// Looks for a recorded, affordable upgrade beyond the visible part of the list that beats the
// visible candidate, and tells which way to scroll to it.
std::optional<OffscreenTarget> offscreen_target(
    const workshop::WorkshopPanel& panel, const std::vector<std::string>& wanted,
    const game_state::GameState& state, const RememberedRows& failed_rows,
    const ScrollState& scroll, const std::optional<workshop::WorkshopRow>& visible_candidate,
    common::MonoTime now, const PriorityMap& priorities) {
    // If the current cards match both the top and the bottom snapshot, the whole list is on screen
    // and scrolling would reveal nothing.
    if (scroll.top && scroll.bottom) {
        const LayoutSnapshot current = layout_snapshot(panel);
        if (same_card_layout(*scroll.top, current) && same_card_layout(*scroll.bottom, current))
            return std::nullopt;
    }
    const auto* records = category_records(state, panel.category);
    if (records == nullptr)
        return std::nullopt;
    // The direction is worked out from catalog positions, so at least one visible row must be in
    // the catalog; minmax below also needs a non-empty range.
    const auto visible = visible_catalog_indices(panel, panel.category);
    if (visible.empty())
        return std::nullopt;
    const auto [lo, hi] = std::ranges::minmax(visible);

    // The cost to beat. It stays empty without a visible candidate or when that candidate has no
    // known price, and then no target is turned down for being too expensive by comparison.
    std::optional<double> candidate_cost;
    if (visible_candidate) {
        candidate_cost = visible_candidate->price;
        if (!candidate_cost)
            if (const auto* record = record_of(records, common::name_key(visible_candidate->name)))
                candidate_cost = record->price;
    }

    std::optional<OffscreenTarget> best;
    // The target itself carries only the key, so the name as written in `wanted` is kept beside it
    // for the tie-break.
    std::string best_name;
    for (const auto& name : wanted) {
        std::string key = common::name_key(name);
        // A failed upgrade is passed over outright here: with no row on screen, there is nothing
        // to show that it has changed since.
        if (any_row_matches(panel, key) || failed_rows.contains(UpgradeKey{panel.category, key}))
            continue;
        // A skipped target is eligible again from the moment its time is reached.
        if (const auto skipped = scroll.skipped_targets.find(key);
            skipped != scroll.skipped_targets.end() && now < skipped->second)
            continue;
        const auto* record = record_of(records, key);
        if (record == nullptr || record->maxed || !record->price)
            continue;
        const double price = *record->price;
        // Unknown cash does not rule a target out, but known cash must cover the price; a price
        // equal to the cash passes.
        if (!std::isfinite(price) || !(price > 0.0) || (panel.cash && !(price <= *panel.cash)))
            continue;
        // The target must be strictly better. On a tie the visible row keeps its place, which
        // saves the scroll.
        if (candidate_cost &&
            compare_workshop_candidates({price, name}, {*candidate_cost, visible_candidate->name},
                                        priorities) != std::weak_ordering::less)
            continue;
        // With positions 4 to 7 on screen, 2 lies up and 9 lies down. Position 5 without a
        // matching row is skipped, since it falls inside the visible span and gives no direction
        // to scroll in.
        const auto position = workshop_catalog_index(panel.category, name);
        if (!position || (*position >= lo && *position <= hi))
            continue;
        OffscreenTarget entry{std::move(key), price,
                              *position < lo ? ScrollDirection::up : ScrollDirection::down};
        if (!best) {
            best = std::move(entry);
            best_name = name;
            continue;
        }
        const auto order =
            compare_workshop_candidates({price, name}, {best->cost, best_name}, priorities);
        // The new entry is the left operand here, so `less` wins, the reverse of
        // best_visible_candidate.
        if (order == std::weak_ordering::less ||
            (order == std::weak_ordering::equivalent && name < best_name)) {
            best = std::move(entry);
            best_name = name;
        }
    }
    return best;
}

// Until the scan is complete a name gets the benefit of the doubt. After that, a name with neither
// a record nor a row counts as not offered in this category.
bool present_in_category(std::string_view name, bool scanned_end_to_end,
                         const game_state::CategoryUpgrades* records,
                         const workshop::WorkshopPanel& panel) {
    if (!scanned_end_to_end)
        return true;
    const std::string key = common::name_key(name);
    return record_of(records, key) != nullptr || any_row_matches(panel, key);
}

bool all_wanted_visible(const std::vector<std::string>& names,
                        const workshop::WorkshopPanel& panel) {
    return std::ranges::all_of(names, [&](const std::string& name) {
        return any_row_matches(panel, common::name_key(name));
    });
}

// True only when each wanted name is ruled out: maxed, priced above the cash, or still unrecorded
// after a full scan. An empty list gives false, so it is not taken for a lack of cash.
bool none_affordable(const std::vector<std::string>& wanted,
                     const game_state::CategoryUpgrades* records, bool scanned_end_to_end,
                     double cash) {
    if (wanted.empty())
        return false;
    if (records == nullptr)
        return scanned_end_to_end;
    for (const auto& name : wanted) {
        const auto* record = record_of(records, common::name_key(name));
        // Before the scan is complete, an unrecorded name might still turn out to be affordable.
        if (record == nullptr) {
            if (!scanned_end_to_end)
                return false;
            continue;
        }
        if (record->maxed)
            continue;
        // An unknown price also blocks the verdict, and a price of 500 with 500 cash counts as
        // affordable.
        if (!record->price || !(*record->price > cash))
            return false;
    }
    return true;
}

// Asks whether scrolling could still teach something about a wanted name that is not on screen.
// Affordability plays no part.
bool work_remains_offscreen(const std::vector<std::string>& wanted,
                            const workshop::WorkshopPanel& panel,
                            const game_state::GameState& state, workshop::Category category,
                            const ScrollState& scroll, common::MonoTime now) {
    const auto* records = category_records(state, category);
    for (const auto& name : wanted) {
        const std::string key = common::name_key(name);
        if (any_row_matches(panel, key))
            continue;
        const auto* record = record_of(records, key);
        if (record == nullptr) {
            if (!scroll.scanned_end_to_end())
                return true;
            continue;
        }
        if (record->maxed)
            continue;
        // A record that is not maxed needs another look when its price is missing, undated or
        // stale; one read 29 seconds ago is still good.
        if (!record->price || !record->price_at ||
            now - *record->price_at >= price_reading_lifetime)
            return true;
    }
    return false;
}

// Unlike work_remains_offscreen, this ignores price age and scan progress: one record, however
// old, makes a name seen.
bool unseen_wanted_name(const std::vector<std::string>& wanted,
                        const workshop::WorkshopPanel& panel, const game_state::GameState& state,
                        workshop::Category category) {
    const auto* records = category_records(state, category);
    return std::ranges::any_of(wanted, [&](const std::string& name) {
        const std::string key = common::name_key(name);
        return !any_row_matches(panel, key) && record_of(records, key) == nullptr;
    });
}

// Positions follow the panel's row order. Rows outside the catalog are dropped, so the result can
// be shorter than the panel, or empty.
std::vector<std::size_t> visible_catalog_indices(const workshop::WorkshopPanel& panel,
                                                 workshop::Category category) {
    std::vector<std::size_t> positions;
    for (const auto& row : panel.upgrades)
        if (const auto position = workshop_catalog_index(category, row.name))
            positions.push_back(*position);
    return positions;
}

// One name without a catalog position voids the whole result, so a caller never gets a partial
// list. An empty list means something else: no name was left to place.
std::optional<std::vector<std::size_t>> wanted_catalog_indices(
    const std::vector<std::string>& wanted, const workshop::WorkshopPanel& panel,
    const game_state::GameState& state, bool scanned_end_to_end) {
    const auto* records = category_records(state, panel.category);
    std::vector<std::size_t> positions;
    for (const auto& name : wanted) {
        // Names that a full scan did not find are dropped before the catalog lookup, so they
        // cannot void the result.
        if (scanned_end_to_end && !present_in_category(name, true, records, panel))
            continue;
        const auto position = workshop_catalog_index(panel.category, name);
        if (!position)
            return std::nullopt;
        positions.push_back(*position);
    }
    return positions;
}

// Answers at the first wanted name that is known and not maxed, or that is unknown while the scan
// is incomplete. Whether it can be paid for does not matter.
bool category_has_work(const WorkshopUpgrades& buyer, std::size_t index,
                       const game_state::GameState& state) {
    // The range test must come first, as it keeps the array read within bounds.
    if (index > 2 || !buyer.category_enabled[index])
        return false;
    const auto names = selected_upgrade_names(buyer, index);
    if (names.empty())
        return false;
    const workshop::Category category = workshop_category(index);
    bool scanned = false;
    // The live scroll state goes before a saved one for the same category; with neither, the
    // category counts as not scanned.
    if (buyer.scroll && buyer.scroll->category == category) {
        scanned = buyer.scroll->scanned_end_to_end();
    } else if (const auto saved = buyer.saved_scroll_states.find(category);
               saved != buyer.saved_scroll_states.end()) {
        scanned = saved->second.scanned_end_to_end();
    }
    // A panel that shows another category says nothing about this one and is left out.
    const workshop::WorkshopPanel* panel =
        state.workshop && state.workshop->category == category ? &*state.workshop : nullptr;
    const auto* records = category_records(state, category);

    bool maxed_seen = false;
    for (const auto& key : keys_of(names)) {
        const auto* record = record_of(records, key);
        const workshop::WorkshopRow* row = panel ? matching_row(*panel, key) : nullptr;
        const bool row_maxed =
            panel && std::ranges::any_of(panel->upgrades, [&](const auto& shown) {
                return shown.maxed && matches(shown, key);
            });
        if ((record && record->maxed) || row_maxed) {
            maxed_seen = true;
            continue;
        }
        if (row != nullptr || record != nullptr)
            return true;
        if (!scanned)
            return true;
    }
    // Reached when each name is maxed or was not found by a full scan. One maxed name is enough to
    // call the category finished; if none was found at all, it still counts as having work.
    return !maxed_seen;
}

// Reads only the switches and the lists, not the records, so the "maxed" answer fits only once
// category_has_work has turned the categories down.
std::string_view no_category_state(const WorkshopUpgrades& buyer) {
    for (std::size_t index = 0; index < 3; ++index)
        if (buyer.category_enabled[index] && !selected_upgrade_names(buyer, index).empty())
            return "selected_upgrades_maxed";
    return "no_upgrades_selected";
}

// The second call works on failed_rows as the first one leaves it. In the other order, a retry
// entry would outlast its row until the next read.
void prune_retry_list(WorkshopUpgrades& buyer, workshop::Category category,
                      const workshop::WorkshopPanel& panel, common::MonoTime now) {
    prune_remembered_rows(buyer.failed_rows, category, panel.upgrades, buyer.retry_until, now);
    prune_retry_list(buyer.retry_until, buyer.failed_rows);
}

}  // namespace corvane::automations
