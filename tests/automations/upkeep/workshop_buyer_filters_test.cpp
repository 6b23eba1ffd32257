/*
 * Checks when remembered shop rows and their retry instants are dropped again, and how the three
 * tabs are named. The PruneRememberedRows tests store one Attack Speed row under a fixed key, hand
 * the pruning a tab, a panel, a retry list and an instant, and then look whether the key is still
 * there. A row goes when the panel contradicts it, or when its retry is due while the panel shows
 * it. The retry list depends on the rows in turn: prune_retry_list keeps an entry as long as its
 * key is remembered.
 */
#include "automations/upkeep/workshop_buyer_filters.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::automations {
namespace {

using workshop::Category;
using workshop::WorkshopRow;
using namespace std::chrono_literals;

const common::MonoTime kNow{100s};

WorkshopRow row(std::string name, std::string value, std::optional<double> price,
                bool maxed = false) {
    WorkshopRow r;
    r.name = std::move(name);
    r.value = std::move(value);
    r.price = price;
    r.maxed = maxed;
    return r;
}

// The key holds the name in lower case and without its space, which is how it meets a row
// displayed as "Attack Speed".
const UpgradeKey kSpeed{Category::attack, "attackspeed"};

// Files the row under kSpeed whatever name it carries.
RememberedRows remembered_speed(WorkshopRow remembered) {
    return RememberedRows{{kSpeed, std::move(remembered)}};
}

TEST(PruneRememberedRows, PanelContradictionsDecide) {
    // NaN is unequal even to itself, so two NaN prices still count as a difference and the row
    // goes.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string what;
        WorkshopRow remembered;
        std::vector<WorkshopRow> panel;
        bool stays;
    };
    // A contradiction needs a reading on both sides: 1.5 against 1.6 removes the row, while 1.5
    // against an empty value, or a price of 10 against none, leaves it. A second row with the same
    // key can still contradict after the first one agreed.
    const std::vector<Case> cases = {
        {"no panel rows", row("Attack Speed", "1.5", 10.0), {}, true},
        {"no row of its name",
         row("Attack Speed", "1.5", 10.0),
         {row("Damage", "2", 99.0, true)},
         true},
        {"same row", row("Attack Speed", "1.5", 10.0), {row("Attack Speed", "1.5", 10.0)}, true},
        {"maxed differs",
         row("Attack Speed", "1.5", 10.0),
         {row("Attack Speed", "1.5", 10.0, true)},
         false},
        {"value differs",
         row("Attack Speed", "1.5", 10.0),
         {row("Attack Speed", "1.6", 10.0)},
         false},
        {"panel value empty",
         row("Attack Speed", "1.5", 10.0),
         {row("Attack Speed", "", 10.0)},
         true},
        {"remembered value empty",
         row("Attack Speed", "", 10.0),
         {row("Attack Speed", "1.6", 10.0)},
         true},
        {"price differs",
         row("Attack Speed", "1.5", 10.0),
         {row("Attack Speed", "1.5", 11.0)},
         false},
        {"panel price absent",
         row("Attack Speed", "1.5", 10.0),
         {row("Attack Speed", "1.5", std::nullopt)},
         true},
        {"remembered price absent",
         row("Attack Speed", "1.5", std::nullopt),
         {row("Attack Speed", "1.5", 11.0)},
         true},
        {"panel price NaN",
         row("Attack Speed", "1.5", 10.0),
         {row("Attack Speed", "1.5", kNaN)},
         false},
        {"both prices NaN",
         row("Attack Speed", "1.5", kNaN),
         {row("Attack Speed", "1.5", kNaN)},
         false},
        {"name compares by key",
         row("Attack Speed", "1.5", 10.0),
         {row("Attack  Speed!", "1.6", 10.0)},
         false},
        {"second same-named row",
         row("Attack Speed", "1.5", 10.0),
         {row("Attack Speed", "1.5", 10.0), row("attack speed", "1.5", 12.0)},
         false},
    };
    for (const auto& c : cases) {
        RememberedRows remembered = remembered_speed(c.remembered);
        // With an empty retry list, the panel is the one possible ground for removal.
        prune_remembered_rows(remembered, Category::attack, c.panel, {}, kNow);
        EXPECT_EQ(remembered.contains(kSpeed), c.stays) << c.what;
    }
}

TEST(PruneRememberedRows, RowsOfAnotherTabAlwaysStay) {
    RememberedRows remembered = remembered_speed(row("Attack Speed", "1.5", 10.0));
    // The retry is a second overdue and the panel disagrees in value, price and maxed flag, so the
    // row survives solely because defense is being filtered.
    const RetryList retry{{kSpeed, kNow - 1s}};
    const std::vector<WorkshopRow> panel = {row("Attack Speed", "9", 1.0, true)};
    prune_remembered_rows(remembered, Category::defense, panel, retry, kNow);
    EXPECT_TRUE(remembered.contains(kSpeed));
}

TEST(PruneRememberedRows, DueRetryRemovesAShownRowOnTheNextFilteringAfterItsInstant) {
    RememberedRows remembered = remembered_speed(row("Attack Speed", "1.5", 10.0));
    const std::vector<WorkshopRow> panel = {row("attack speed", "1.5", 10.0)};
    // The retry falls due at 101 s. At 100 s the shown row stays, at 102 s an empty panel saves
    // it, and at exactly 101 s the shown row goes, so the limit is inclusive.
    const RetryList retry{{kSpeed, kNow + 1s}};
    prune_remembered_rows(remembered, Category::attack, panel, retry, kNow);
    EXPECT_TRUE(remembered.contains(kSpeed));
    // Not shown: a due retry alone does not remove it.
    prune_remembered_rows(remembered, Category::attack, {}, retry, kNow + 2s);
    EXPECT_TRUE(remembered.contains(kSpeed));
    prune_remembered_rows(remembered, Category::attack, panel, retry, kNow + 1s);
    EXPECT_FALSE(remembered.contains(kSpeed));
}

TEST(PruneRetryList, KeepsOnlyEntriesOfRememberedRows) {
    const UpgradeKey damage{Category::attack, "damage"};
    const UpgradeKey speed_on_defense{Category::defense, "attackspeed"};
    RetryList retry{{kSpeed, kNow}, {damage, kNow}, {speed_on_defense, kNow}};
    // The tab is part of the key: attackspeed on defense goes although attack remembers that name.
    // The row's missing value and price play no part.
    prune_retry_list(retry, remembered_speed(row("Attack Speed", "", std::nullopt)));
    EXPECT_EQ(retry.size(), 1u);
    EXPECT_TRUE(retry.contains(kSpeed));

    prune_retry_list(retry, {});
    EXPECT_TRUE(retry.empty());
}

TEST(CategoryName, NamesEachTab) {
    EXPECT_EQ(workshop::category_name(Category::attack), "attack");
    EXPECT_EQ(workshop::category_name(Category::defense), "defense");
    EXPECT_EQ(workshop::category_name(Category::utility), "utility");
}

}  // namespace
}  // namespace corvane::automations
