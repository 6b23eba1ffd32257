// The workshop buyer's choices over panel, catalog and scroll-state builders: name matching,
// candidate order, the visible and rotation candidates, the off-screen target, the cash wait,
// work off screen, the categories with work and the retry list's pruning.

#include "automations/upkeep/workshop_selection.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automations/upkeep/workshop_layout.hpp"
#include "automations/upkeep/workshop_upgrades.hpp"
#include "common/text.hpp"
#include "support/automations/scripted_input_port.hpp"
#include "support/automations/workshop_builders.hpp"
#include "support/game_state/builders.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using workshop::Category;
using workshop::WorkshopRow;
using Names = std::vector<std::string>;

// Records and retry times are stamped with this instant and checks pass their own time as an
// offset from it, so t0 + 30s means an age of exactly 30 s.
const common::MonoTime t0 = common::MonoTime{} + 1000s;

std::optional<std::string> name_of(const std::optional<WorkshopRow>& row) {
    return row ? std::optional(row->name) : std::nullopt;
}

// A button read as enabled makes a row buyable by itself, even when its price or the cash could
// not be read.
WorkshopRow enabled_row(std::string name, std::optional<double> price) {
    auto row = test::workshop_row(std::move(name), price);
    row.button_enabled = true;
    return row;
}

// Names are matched by a key that drops case, spaces and slashes but keeps the percent sign, as
// "Defense %" and "Defense" must stay apart.
TEST(WorkshopSelectionNames, MatchingAndCatalogIndex) {
    const Names percent = {"Defense %", "defense %", "Defense%"};
    for (const auto& a : percent) {
        for (const auto& b : percent)
            EXPECT_EQ(common::name_key(a), common::name_key(b));
        EXPECT_NE(common::name_key(a), common::name_key("Defense"));
    }
    EXPECT_EQ(common::name_key("Cash / Wave"), common::name_key("Cash Wave"));
    EXPECT_EQ(common::name_key("Cash / Wave"), common::name_key("cash/wave"));
    // A letter outside ASCII is dropped, not turned into a plain one: the key starts at "ber".
    EXPECT_EQ(common::name_key("\u00dcber Damage"), "berdamage");
    EXPECT_EQ(workshop_catalog_index(Category::attack, "damage / meter"), 5u);
    // Health is a defense upgrade, so it has no position in attack's list.
    EXPECT_EQ(workshop_catalog_index(Category::attack, "Health"), std::nullopt);
}

// Candidates are ordered by cost divided by priority, the lower first, and a name missing from the
// map has priority 1. On equal quotients the higher priority goes first: 100 / 2 and 50 / 1 are
// both 50, so "a" wins. The name itself breaks no tie here; callers have to settle equals.
TEST(WorkshopSelectionOrder, CompareCandidates) {
    const double inf = std::numeric_limits<double>::infinity();
    // NaN has a fixed place after infinity, and -0.0 comes before 0.0, so the order stays
    // consistent for whatever cost arrives. fabs below fixes the sign of the NaN, on which its
    // place depends.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const PriorityMap priorities{{"a", 2}, {"c", 3}};
    const struct {
        WorkshopCandidate a, b;
        std::weak_ordering order;
    } cases[] = {
        {{100, "a"}, {100, "b"}, std::weak_ordering::less},  // 50 against 100
        {{100, "a"}, {50, "b"}, std::weak_ordering::less},   // equal quotient, priority 2
        {{50, "b"}, {100, "a"}, std::weak_ordering::greater},
        {{1e9, "b"}, {inf, "d"}, std::weak_ordering::less},  // unpriced after priced
        {{inf, "c"}, {inf, "b"}, std::weak_ordering::less},  // unpriced at 3 before 1
        {{7, "b"}, {7, "d"}, std::weak_ordering::equivalent},
        {{-0.0, "b"}, {0.0, "d"}, std::weak_ordering::less},
        {{inf, "b"}, {std::fabs(nan), "d"}, std::weak_ordering::less},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare_workshop_candidates(c.a, c.b, priorities), c.order)
            << c.a.cost << c.a.name << " " << c.b.cost << c.b.name;
}

// A row qualifies if it is wanted, not maxed, not refused and not remembered as failed, and either
// its button is read as enabled or its price is covered by the cash. Each check below varies one
// of these.
TEST(WorkshopSelectionCandidates, RowIsCandidate) {
    const Names wanted = {"Damage", "attack speed"};
    auto panel = test::workshop_panel(Category::attack, {});
    const auto check = [&](const WorkshopRow& row, std::optional<double> cash,
                           const RememberedRows& failed = {}) {
        panel.cash = cash;
        return row_is_candidate(row, panel, wanted, failed);
    };
    const auto priced = test::workshop_row("Damage", 1000.0);
    // The price may equal the cash. With no cash read, a price alone proves nothing.
    EXPECT_FALSE(check(priced, 999.0));
    EXPECT_TRUE(check(priced, 1000.0));
    EXPECT_FALSE(check(priced, std::nullopt));
    // A button read as disabled outweighs enough cash: 5000 does not help a price of 1000.
    auto refused = priced;
    refused.button_enabled = false;
    EXPECT_FALSE(check(refused, 5000.0));
    EXPECT_TRUE(check(enabled_row("Damage", std::nullopt), std::nullopt));
    auto maxed = enabled_row("Damage", std::nullopt);
    maxed.maxed = true;
    EXPECT_FALSE(check(maxed, 5000.0));
    EXPECT_TRUE(check(enabled_row("Attack  Speed!", 5.0), std::nullopt));
    EXPECT_FALSE(check(enabled_row("Range", 5.0), 5000.0));

    // A failed purchase blocks its row until the row looks different, since a new value or price
    // shows that something has changed.
    auto failed_row = enabled_row("Damage", 100.0);
    failed_row.value = "x2";
    const UpgradeKey key{Category::attack, "damage"};
    EXPECT_FALSE(check(failed_row, 5000.0, {{key, failed_row}}));
    auto other_value = failed_row;
    other_value.value = "x3";
    EXPECT_TRUE(check(other_value, 5000.0, {{key, failed_row}}));
    // An empty value was not read, so it is no sign of change and the row stays blocked.
    auto no_value = failed_row;
    no_value.value = "";
    EXPECT_FALSE(check(no_value, 5000.0, {{key, failed_row}}));
    auto other_price = failed_row;
    other_price.price = 120.0;
    EXPECT_TRUE(check(other_price, 5000.0, {{key, failed_row}}));
    // Maxed then and not now is a difference too, so the row may be tried again.
    auto remembered_maxed = failed_row;
    remembered_maxed.maxed = true;
    EXPECT_TRUE(check(failed_row, 5000.0, {{key, remembered_maxed}}));
}

TEST(WorkshopSelectionCandidates, BestVisibleCandidate) {
    const game_state::GameState state;
    const Names wanted = {"Damage", "Attack Speed", "Range"};
    const auto best = [&](std::vector<WorkshopRow> rows, const PriorityMap& priorities = {}) {
        return best_visible_candidate(test::workshop_panel(Category::attack, std::move(rows)),
                                      wanted, state, {}, priorities);
    };
    // At equal cost the smaller name key wins, "attackspeed" before "damage", although Damage
    // comes first on the panel and in the wanted list.
    EXPECT_EQ(name_of(best({enabled_row("Damage", 100.0), enabled_row("Attack Speed", 100.0)})),
              "Attack Speed");
    // Two rows with the same name and price differ in nothing that is ranked; the value marks
    // which one was taken, and it is the first on the panel.
    auto upper = enabled_row("Damage", 100.0);
    upper.value = "upper";
    const auto twins = best({upper, enabled_row("Damage", 100.0)});
    ASSERT_TRUE(twins);
    EXPECT_EQ(twins->value, "upper");
    // Without priorities 250 beats 300. With priority 2, Damage counts as 300 / 2 = 150 and goes
    // ahead of Range.
    EXPECT_EQ(name_of(best({enabled_row("Damage", 300.0), enabled_row("Range", 250.0)})), "Range");
    EXPECT_EQ(
        name_of(best({enabled_row("Damage", 300.0), enabled_row("Range", 250.0)}, {{"damage", 2}})),
        "Damage");
    EXPECT_EQ(best({test::workshop_row("Damage", 100.0)}), std::nullopt);
}

// Rotation serves rows whose price is unknown, in the order of their name keys: health, orbs,
// thorndamage. It takes the first key after the last one used and wraps at the end. A key that
// matches no row still works as a position: "bogus" sorts before "health", so Health follows.
TEST(WorkshopSelectionCandidates, RotationCandidate) {
    game_state::GameState state;
    const Names wanted = {"Orbs", "Health", "Thorn Damage"};
    const auto panel = test::workshop_panel(
        Category::defense, {enabled_row("Orbs", std::nullopt), enabled_row("Health", std::nullopt),
                            enabled_row("Thorn Damage", std::nullopt)});
    const struct {
        std::optional<std::string> rotation;
        const char* name;
    } cases[] = {{std::nullopt, "Health"},
                 {"orbs", "Thorn Damage"},
                 {"thorndamage", "Health"},
                 {"bogus", "Health"}};
    for (const auto& c : cases)
        EXPECT_EQ(name_of(rotation_candidate(panel, wanted, state, {}, c.rotation)), c.name)
            << c.rotation.value_or("none");

    // A recorded price takes Health out of the rotation, which leaves Orbs as the first.
    test::add_catalog_record(state, Category::defense, test::catalog_record("Health", 40.0, t0));
    EXPECT_EQ(name_of(rotation_candidate(panel, wanted, state, {}, std::nullopt)), "Orbs");
}

// A defense tab showing Defense % and Thorn Damage while three other upgrades are wanted. Health
// lies above the visible cards and Orbs below them, so the two targets differ in direction as well
// as in price.
struct Offscreen {
    game_state::GameState state;
    workshop::WorkshopPanel panel = test::workshop_panel(
        Category::defense,
        {test::workshop_row("Defense %", 50.0), test::workshop_row("Thorn Damage", 60.0)});
    Names wanted = {"Wall Rebuild", "Orbs", "Health"};
    RememberedRows failed;
    ScrollState scroll = fresh_scroll_state(Category::defense);

    Offscreen() {
        panel.cash = 1000.0;
        record("Health", 300.0);
        record("Orbs", 500.0);
        // A price of 0 does not count as known. Otherwise Wall Rebuild would be the cheapest and
        // win each case.
        record("Wall Rebuild", 0.0);
    }
    // Recording a name again replaces its price, which the cases use to change one upgrade at a
    // time.
    void record(const std::string& name, std::optional<double> price) {
        test::add_catalog_record(state, Category::defense, test::catalog_record(name, price, t0));
    }
    std::optional<OffscreenTarget> target(common::MonoTime now = t0,
                                          std::optional<WorkshopRow> candidate = std::nullopt) {
        return offscreen_target(panel, wanted, state, failed, scroll, candidate, now, {});
    }
};

// The target is the cheapest wanted upgrade off screen with a known price within the cash of 1000:
// Health at 300, then Orbs at 500. Each block starts from a new fixture and rules something out.
TEST(WorkshopSelectionOffscreen, TargetTable) {
    const OffscreenTarget health{"health", 300.0, ScrollDirection::up};
    const OffscreenTarget orbs{"orbs", 500.0, ScrollDirection::down};
    {
        Offscreen o;
        EXPECT_EQ(o.target(), health);
    }
    // No price, a price of 0 and one just above the cash all rule Health out, and the choice falls
    // to Orbs.
    for (std::optional<double> price :
         {std::optional<double>{}, std::optional(0.0), std::optional(1001.0)}) {
        Offscreen o;
        o.record("Health", price);
        EXPECT_EQ(o.target(), orbs) << price.value_or(-1);
    }
    {
        Offscreen o;
        // The visible candidate costs 300 as well. Scrolling has to bring something better, so a
        // tie goes to the row already on screen.
        EXPECT_EQ(o.target(t0, enabled_row("Defense %", 300.0)), std::nullopt);
    }
    {
        Offscreen o;
        // The bar ends at its instant, not after it: t0 + 4s still skips Health, t0 + 5s does not.
        o.scroll.skipped_targets["health"] = t0 + 5s;
        EXPECT_EQ(o.target(t0 + 4s), orbs);
        EXPECT_EQ(o.target(t0 + 5s), health);
    }
    {
        Offscreen o;
        // A purchase remembered as failed at the recorded price is not worth scrolling to.
        o.failed[{Category::defense, "health"}] = test::workshop_row("Health", 300.0);
        EXPECT_EQ(o.target(), orbs);
    }
    {
        Offscreen o;
        o.wanted = {"Defense Absolute"};
        o.record("Defense Absolute", 10.0);
        EXPECT_EQ(o.target(), std::nullopt);
    }
    {
        Offscreen o;
        o.record("Orbs", 300.0);
        EXPECT_EQ(o.target(), health);  // equal quotients: the smaller name
    }
    {
        Offscreen o;
        // Top and bottom are both the present screen, so the whole list is visible and nothing can
        // be off it.
        o.scroll.top = layout_snapshot(o.panel);
        o.scroll.bottom = layout_snapshot(o.panel);
        EXPECT_EQ(o.target(), std::nullopt);
    }
}

// True means that waiting for cash is the only thing left, so each doubt has to give false. Maxed
// upgrades are passed over, an unknown price is a doubt, and a price equal to the cash is
// affordable.
TEST(WorkshopSelectionCash, NoneAffordable) {
    game_state::CategoryUpgrades records;
    records["damage"] = test::catalog_record("Damage", 500.0, t0);
    records["range"] = test::catalog_record("Range", std::nullopt, t0, true);
    records["multishotchance"] = test::catalog_record("Multishot Chance", std::nullopt, t0);
    // An empty selection gives false: there is nothing to wait for.
    EXPECT_FALSE(none_affordable({}, &records, true, 100.0));
    EXPECT_TRUE(none_affordable({"Range"}, &records, false, 100.0));
    EXPECT_TRUE(none_affordable({"Damage", "Range"}, &records, false, 100.0));
    EXPECT_FALSE(none_affordable({"Multishot Chance"}, &records, true, 100.0));
    EXPECT_FALSE(none_affordable({"Damage"}, &records, true, 500.0));
    // Attack Speed has no record. Without the flag it may still turn up at a price within the
    // cash, so the answer is false; with the flag it counts as absent and Damage at 500 against
    // 100 decides.
    EXPECT_FALSE(none_affordable({"Damage", "Attack Speed"}, &records, false, 100.0));
    EXPECT_TRUE(none_affordable({"Damage", "Attack Speed"}, &records, true, 100.0));
    EXPECT_TRUE(none_affordable({"Damage"}, nullptr, true, 100.0));
    EXPECT_FALSE(none_affordable({"Damage"}, nullptr, false, 100.0));
}

TEST(WorkshopSelectionOffscreen, WorkRemains) {
    const auto panel = test::workshop_panel(Category::attack, {test::workshop_row("Range", 5.0)});
    // Damage is wanted but not visible, so the answer rests on its record, if there is one, and on
    // the scroll state.
    const auto with = [&](std::optional<game_state::ObservedUpgrade> record, common::MonoTime now,
                          const ScrollState& scroll = fresh_scroll_state(Category::attack)) {
        game_state::GameState state;
        if (record)
            test::add_catalog_record(state, Category::attack, *record);
        return work_remains_offscreen({"Damage"}, panel, state, Category::attack, scroll, now);
    };
    EXPECT_TRUE(with(std::nullopt, t0));
    // A price is fresh for less than 30 s. From 30 s on it has to be read again, which is work.
    EXPECT_FALSE(with(test::catalog_record("Damage", 10.0, t0), t0 + 29999ms));
    EXPECT_TRUE(with(test::catalog_record("Damage", 10.0, t0), t0 + 30s));
    EXPECT_TRUE(with(test::catalog_record("Damage", std::nullopt, t0), t0));
    auto no_instant = test::catalog_record("Damage", 10.0, t0);
    // A price without its instant has no age and counts as stale.
    no_instant.price_at.reset();
    EXPECT_TRUE(with(no_instant, t0));
    // A maxed record does not go stale: an hour later there is still nothing to do.
    EXPECT_FALSE(with(test::catalog_record("Damage", std::nullopt, t0, true), t0 + 1h));
    // Both ends of the list were seen and Damage turned up nowhere, so searching further is
    // pointless.
    EXPECT_FALSE(
        with(std::nullopt, t0,
             test::scroll_state(Category::attack, test::layout_of({"A"}), test::layout_of({"B"}))));
    EXPECT_FALSE(work_remains_offscreen({"Range"}, panel, {}, Category::attack,
                                        fresh_scroll_state(Category::attack), t0));
}

TEST(WorkshopSelectionLists, VisibilityAndPositions) {
    game_state::GameState state;
    const auto panel = test::workshop_panel(
        Category::attack, {test::workshop_row("Damage", 1.0), test::workshop_row("Bogus", 1.0),
                           test::workshop_row("Range", 1.0)});
    const auto empty = test::workshop_panel(Category::attack, {});
    // Bogus has no catalog position and is left out, giving 0 for Damage and 4 for Range.
    EXPECT_EQ(visible_catalog_indices(panel, Category::attack), (std::vector<std::size_t>{0, 4}));
    // Nothing wanted is trivially visible, even on an empty panel.
    EXPECT_TRUE(all_wanted_visible({}, empty));
    EXPECT_FALSE(all_wanted_visible({"Damage"}, empty));
    EXPECT_TRUE(all_wanted_visible({"damage", "RANGE"}, panel));
    EXPECT_FALSE(all_wanted_visible({"Damage", "Attack Speed"}, panel));

    // Before the list is fully seen, a name counts as present by default; afterwards it needs a
    // record or a visible row.
    EXPECT_TRUE(present_in_category("Attack Speed", false, nullptr, panel));
    EXPECT_FALSE(present_in_category("Attack Speed", true, nullptr, panel));
    EXPECT_TRUE(present_in_category("Range", true, nullptr, panel));

    EXPECT_TRUE(unseen_wanted_name({"Attack Speed"}, panel, state, Category::attack));
    test::add_catalog_record(state, Category::attack,
                             test::catalog_record("Attack Speed", 3.0, t0));
    // Attack Speed now has a record and Damage is on the panel, so neither is unseen.
    EXPECT_FALSE(unseen_wanted_name({"Attack Speed", "Damage"}, panel, state, Category::attack));
    EXPECT_EQ(
        present_in_category("Attack Speed", true, &state.workshop_catalog[Category::attack], empty),
        true);

    const game_state::GameState nothing;
    // With the flag set, names that were not found are dropped, which leaves an empty list.
    // Without it, one unplaced name makes the whole answer unknown, and that is not the same as
    // empty.
    EXPECT_EQ(wanted_catalog_indices({"Critical Chance", "Bogus"}, empty, nothing, true),
              std::vector<std::size_t>{});
    EXPECT_EQ(wanted_catalog_indices({"Critical Chance", "Bogus"}, empty, nothing, false),
              std::nullopt);
    // The positions follow the order of the wanted names, not of the catalog.
    EXPECT_EQ(wanted_catalog_indices({"Range", "Damage"}, panel, nothing, false),
              (std::vector<std::size_t>{4, 0}));
}

// A buyer with no category set up until attack() switches one on. It returns the fixture, so that
// a check can follow in the same expression.
struct WorkBuyer {
    std::unique_ptr<WorkshopUpgrades> buyer = new_workshop_upgrades(
        std::make_shared<common::FakeClock>(), std::make_shared<test::ScriptedInputPort>());
    game_state::GameState state;

    WorkBuyer& attack(const std::string& text) {
        buyer->category_enabled[0] = true;
        buyer->upgrade_lists[0] = text;
        return *this;
    }
    // Both ends are known and differ, so the list has been seen in full but does not fit on one
    // screen.
    void scanned() {
        buyer->scroll =
            test::scroll_state(Category::attack, test::layout_of({"A"}), test::layout_of({"B"}));
    }
    void maxed_record(const std::string& name) {
        test::add_catalog_record(state, Category::attack,
                                 test::catalog_record(name, std::nullopt, t0, true));
    }
    bool work() { return category_has_work(*buyer, 0, state); }
};

TEST(WorkshopSelectionWork, CategoryHasWork) {
    {
        WorkBuyer w;
        w.buyer->upgrade_lists[0] = "Damage";
        EXPECT_FALSE(w.work());  // switched off
        // Switched on, but the text holds separators alone and so names no upgrade.
        EXPECT_FALSE(w.attack(" , ").work());
    }
    {
        WorkBuyer w;
        w.attack("Damage, Range");
        w.maxed_record("Damage");
        w.maxed_record("Range");
        EXPECT_FALSE(w.work());
    }
    {
        // Known, not maxed and nothing left to scan: buying Damage is itself the work.
        WorkBuyer w;
        w.attack("Damage");
        test::add_catalog_record(w.state, Category::attack,
                                 test::catalog_record("Damage", 5.0, t0));
        w.scanned();
        EXPECT_TRUE(w.work());
    }
    {
        // The maxed row is read from the current panel; no catalog record is needed for it.
        WorkBuyer w;
        w.attack("Damage");
        auto maxed = test::workshop_row("Damage", std::nullopt, true);
        w.state.workshop = test::workshop_panel(Category::attack, {maxed});
        EXPECT_FALSE(w.work());
        w.state.workshop->category = Category::defense;  // another tab's maxed row counts not
        EXPECT_TRUE(w.work());
    }
    {
        // When no selected name was ever found, the category keeps its work even after a full
        // scan.
        WorkBuyer w;
        w.attack("Bogus, Nonsense");
        EXPECT_TRUE(w.work());
        w.scanned();
        EXPECT_TRUE(w.work());
    }
    {
        // Beside a maxed Damage, the unknown name counts while it might still appear. Once the
        // list is scanned it is dropped, and nothing but the maxed upgrade is left.
        WorkBuyer w;
        w.attack("Bogus, Damage");
        w.maxed_record("Damage");
        EXPECT_TRUE(w.work());
        w.scanned();
        EXPECT_FALSE(w.work());
        // Scanned read from the saved state while the current one is another category's.
        w.buyer->saved_scroll_states[Category::attack] = *w.buyer->scroll;
        w.buyer->scroll = fresh_scroll_state(Category::defense);
        EXPECT_FALSE(w.work());
        // With the saved state gone nothing shows that attack was scanned, so Bogus counts as work
        // again.
        w.buyer->saved_scroll_states.clear();
        EXPECT_TRUE(w.work());
    }
}

// The answer turns on whether a category that is on names any upgrade. Bogus has no maxed record,
// yet one name is enough for the second answer.
TEST(WorkshopSelectionWork, NoCategoryState) {
    WorkBuyer w;
    EXPECT_EQ(no_category_state(*w.buyer), "no_upgrades_selected");
    w.attack("");
    EXPECT_EQ(no_category_state(*w.buyer), "no_upgrades_selected");
    w.attack("Bogus");
    EXPECT_EQ(no_category_state(*w.buyer), "selected_upgrades_maxed");
}

// Failed rows and retry times share their keys and are dropped together. An entry goes when its
// row is visible and has either changed or reached its retry time, t0 + 30s included. A row that
// is not visible gives no evidence, so it stays even at t0 + 60s.
TEST(WorkshopSelectionRetry, PruneRetryList) {
    const UpgradeKey damage{Category::attack, "damage"};
    const UpgradeKey health{Category::defense, "health"};
    const auto remembered = test::workshop_row("Damage", 100.0, false, "x2");
    const struct {
        const char* what;
        std::vector<WorkshopRow> rows;
        common::MonoTime now;
        bool damage_stays;
    } cases[] = {
        {"other value", {test::workshop_row("Damage", 100.0, false, "x3")}, t0, false},
        {"other price", {test::workshop_row("Damage", 110.0, false, "x2")}, t0, false},
        {"same row at its retry", {remembered}, t0 + 30s, false},
        {"same row before", {remembered}, t0 + 29s, true},
        {"no rows", {}, t0 + 60s, true},
        {"not visible", {test::workshop_row("Range", 1.0)}, t0 + 60s, true},
    };
    for (const auto& c : cases) {
        WorkBuyer w;
        w.buyer->failed_rows[damage] = remembered;
        w.buyer->retry_until[damage] = t0 + 30s;
        // The retry time of Health is already reached, but pruning attack must leave the entries
        // of other categories alone.
        w.buyer->failed_rows[health] = test::workshop_row("Health", 1.0);
        w.buyer->retry_until[health] = t0;
        // A retry time without its failed row has nothing to compare with and goes in each case,
        // before its time and even on an empty panel.
        w.buyer->retry_until[{Category::attack, "range"}] = t0 + 30s;  // without its row
        prune_retry_list(*w.buyer, Category::attack, test::workshop_panel(Category::attack, c.rows),
                         c.now);
        EXPECT_EQ(w.buyer->failed_rows.contains(damage), c.damage_stays) << c.what;
        EXPECT_EQ(w.buyer->retry_until.contains(damage), c.damage_stays) << c.what;
        EXPECT_TRUE(w.buyer->failed_rows.contains(health)) << c.what;
        EXPECT_TRUE(w.buyer->retry_until.contains(health)) << c.what;
        EXPECT_FALSE(w.buyer->retry_until.contains({Category::attack, "range"})) << c.what;
    }
}

}  // namespace
}  // namespace corvane::automations
