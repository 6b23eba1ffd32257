/*
 * Drops remembered workshop rows that a new panel reading disproves, then trims the retry list to
 * match. prune_remembered_rows only reads the retry list; prune_retry_list later removes the
 * entries whose row is gone. In that order a due key loses its row and then its entry, while the
 * reverse order would leave the entry behind until the next pass.
 */
#include "automations/upkeep/workshop_buyer_filters.hpp"

#include "common/text.hpp"

namespace corvane::automations {
namespace {

// NaN never equals anything, so an unreadable price always reads as changed.
bool price_differs(const std::optional<double>& remembered, const std::optional<double>& shown) {
    return remembered.has_value() && shown.has_value() && !(*remembered == *shown);
}

bool panel_contradicts(const workshop::WorkshopRow& remembered,
                       const workshop::WorkshopRow& shown) {
    if (shown.maxed != remembered.maxed)
        return true;
    if (!shown.value.empty() && !remembered.value.empty() && shown.value != remembered.value)
        return true;
    return price_differs(remembered.price, shown.price);
}

}  // namespace

void prune_remembered_rows(RememberedRows& remembered, workshop::Category shown,
                           std::span<const workshop::WorkshopRow> panel_rows,
                           const RetryList& retry, common::MonoTime now) {
    for (auto it = remembered.begin(); it != remembered.end();) {
        const auto& [key, row] = *it;
        bool forget = false;
        if (key.first == shown) {
            // A matching row that gives no reason to forget does not end the search, so a second
            // row of the same name still counts.
            for (const workshop::WorkshopRow& panel_row : panel_rows) {
                if (common::name_key(panel_row.name) != key.second)
                    continue;
                if (panel_contradicts(row, panel_row)) {
                    forget = true;
                    break;
                }
                const auto due = retry.find(key);
                if (due != retry.end() && due->second <= now) {
                    forget = true;
                    break;
                }
            }
        }
        // erase returns the next element, which keeps the walk valid; key and row refer into the
        // erased entry and must not be used afterwards.
        it = forget ? remembered.erase(it) : std::next(it);
    }
}

void prune_retry_list(RetryList& retry, const RememberedRows& remembered) {
    std::erase_if(retry, [&](const auto& entry) { return !remembered.contains(entry.first); });
}

}  // namespace corvane::automations
