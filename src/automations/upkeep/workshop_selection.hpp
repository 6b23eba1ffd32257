#pragma once
// Which workshop upgrade the buyer goes for: name matching by name key, the cost per unit of
// priority, the visible candidate, the rotation over unpriced cards, the off-screen target, the
// wait for cash, the categories with work and the retry list's pruning.

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automations/upkeep/workshop_buyer_filters.hpp"
#include "automations/upkeep/workshop_lists.hpp"
#include "automations/upkeep/workshop_records.hpp"
#include "common/clock.hpp"
#include "game_state/game_state.hpp"
#include "game_state/workshop_catalog.hpp"
#include "workshop/records.hpp"

namespace corvane::automations {

class WorkshopUpgrades;

// A name with its cost (plus infinity when no price is known).
struct WorkshopCandidate {
    double cost = 0.0;
    std::string name;
};

// Position of `name` in the category's built-in list, by name key.
std::optional<std::size_t> workshop_catalog_index(workshop::Category category,
                                                  std::string_view name);

// The priority of `name` in `priorities`; 1 when absent.
std::uint32_t workshop_priority(const PriorityMap& priorities, std::string_view name);

// Cost / priority in the IEEE total order first; on equal quotients the higher priority.
std::weak_ordering compare_workshop_candidates(const WorkshopCandidate& a,
                                               const WorkshopCandidate& b,
                                               const PriorityMap& priorities);

// The category's records in the snapshot, if any.
const game_state::CategoryUpgrades* category_records(const game_state::GameState& state,
                                                     workshop::Category category);

// The row's own price, else its record's.
std::optional<double> known_price(const workshop::WorkshopRow& row, workshop::Category category,
                                  const game_state::GameState& state);
// Maxed by its record or by a matching row of the panel.
bool known_maxed(std::string_view name, const workshop::WorkshopPanel& panel,
                 const game_state::GameState& state);

bool row_is_candidate(const workshop::WorkshopRow& row, const workshop::WorkshopPanel& panel,
                      const std::vector<std::string>& wanted, const RememberedRows& failed_rows);

std::optional<workshop::WorkshopRow> best_visible_candidate(const workshop::WorkshopPanel& panel,
                                                            const std::vector<std::string>& wanted,
                                                            const game_state::GameState& state,
                                                            const RememberedRows& failed_rows,
                                                            const PriorityMap& priorities);

std::optional<workshop::WorkshopRow> rotation_candidate(
    const workshop::WorkshopPanel& panel, const std::vector<std::string>& wanted,
    const game_state::GameState& state, const RememberedRows& failed_rows,
    const std::optional<std::string>& rotation_name);

std::optional<OffscreenTarget> offscreen_target(
    const workshop::WorkshopPanel& panel, const std::vector<std::string>& wanted,
    const game_state::GameState& state, const RememberedRows& failed_rows,
    const ScrollState& scroll, const std::optional<workshop::WorkshopRow>& visible_candidate,
    common::MonoTime now, const PriorityMap& priorities);

bool present_in_category(std::string_view name, bool scanned_end_to_end,
                         const game_state::CategoryUpgrades* records,
                         const workshop::WorkshopPanel& panel);
bool all_wanted_visible(const std::vector<std::string>& names,
                        const workshop::WorkshopPanel& panel);
bool none_affordable(const std::vector<std::string>& wanted,
                     const game_state::CategoryUpgrades* records, bool scanned_end_to_end,
                     double cash);
bool work_remains_offscreen(const std::vector<std::string>& wanted,
                            const workshop::WorkshopPanel& panel,
                            const game_state::GameState& state, workshop::Category category,
                            const ScrollState& scroll, common::MonoTime now);
bool unseen_wanted_name(const std::vector<std::string>& wanted,
                        const workshop::WorkshopPanel& panel, const game_state::GameState& state,
                        workshop::Category category);
std::vector<std::size_t> visible_catalog_indices(const workshop::WorkshopPanel& panel,
                                                 workshop::Category category);
std::optional<std::vector<std::size_t>> wanted_catalog_indices(
    const std::vector<std::string>& wanted, const workshop::WorkshopPanel& panel,
    const game_state::GameState& state, bool scanned_end_to_end);

bool category_has_work(const WorkshopUpgrades& buyer, std::size_t index,
                       const game_state::GameState& state);
// "selected_upgrades_maxed" when a switched-on category names something, else
// "no_upgrades_selected".
std::string_view no_category_state(const WorkshopUpgrades& buyer);

// The buyer's retry list against this read of `category`: the remembered rows first, then the
// retry entries left without a row.
void prune_retry_list(WorkshopUpgrades& buyer, workshop::Category category,
                      const workshop::WorkshopPanel& panel, common::MonoTime now);

}  // namespace corvane::automations
