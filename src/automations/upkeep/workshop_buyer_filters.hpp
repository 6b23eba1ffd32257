#pragma once
// The workshop buyer's two memory rules: forget a remembered upgrade row once the panel
// contradicts it or its retry time has come, and keep retry entries only for remembered rows.

#include <map>
#include <span>
#include <string>
#include <utility>

#include "common/clock.hpp"
#include "workshop/records.hpp"

namespace corvane::automations {

// (tab, name_key of the upgrade name).
using UpgradeKey = std::pair<workshop::Category, std::string>;
using RememberedRows = std::map<UpgradeKey, workshop::WorkshopRow>;
using RetryList = std::map<UpgradeKey, common::MonoTime>;

// Rows of `shown` whose name matches show a different maxed flag, a different non-empty value, a
// different price (both present; NaN is always different) or, failing those, a due retry entry:
// the remembered row goes. Rows of other tabs, and rows the panel does not show, stay.
void prune_remembered_rows(RememberedRows& remembered, workshop::Category shown,
                           std::span<const workshop::WorkshopRow> panel_rows,
                           const RetryList& retry, common::MonoTime now);

// Keeps the retry entries whose key is also remembered; applied right after prune_remembered_rows.
void prune_retry_list(RetryList& retry, const RememberedRows& remembered);

}  // namespace corvane::automations
