// The observed workshop catalog, its JSON form, and the selection of panel readings.

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "game_state/panel.hpp"
#include "game_state/workshop_catalog.hpp"
#include "json/value.hpp"
#include "support/game_state/builders.hpp"

namespace corvane::game_state {
namespace {

using namespace std::chrono_literals;
using test::workshop_panel;
using test::workshop_row;
using workshop::Category;

// The tests take all times as offsets from this one reading of a fake clock, so the expected ages
// are exact and nothing has to wait.
const common::MonoTime t0 = common::FakeClock().now_mono();

TEST(WorkshopCatalog, ReadsMergeInOrder) {
    // The first two fields are the input of one merge, the rest the entry expected after it. Each
    // row of the table is thus a running history.
    struct Read {
        workshop::WorkshopRow row;
        common::MonoTime at;
        // What the entry holds afterwards.
        std::optional<double> price;
        // Kept apart from the read's own time because the two part ways: a read without a price
        // moves seen_at but leaves price_at where it was.
        std::optional<common::MonoTime> price_at;
        bool maxed;
        std::string value;
    };
    // In the maxed case the first read has no price but still sets price_at to t0. The later read
    // of 2000 moves price_at to t0 + 1s, yet the price stays empty and the value stays "x9". An
    // empty value never replaces a known one in this table.
    const struct {
        const char* what;
        std::vector<Read> reads;
    } cases[] = {
        {"a price survives a read without one",
         {{workshop_row("Damage", 1500.0, false, "x2"), t0, 1500.0, t0, false, "x2"},
          {workshop_row("Damage", std::nullopt), t0 + 1s, 1500.0, t0, false, "x2"}}},
        {"a new price replaces the old",
         {{workshop_row("Damage", 1500.0), t0, 1500.0, t0, false, ""},
          {workshop_row("Damage", 1800.0, false, "x3"), t0 + 1s, 1800.0, t0 + 1s, false, "x3"}}},
        {"maxed stays maxed, its price_at moves to a later priced read",
         {{workshop_row("Damage", std::nullopt, true, "x9"), t0, std::nullopt, t0, true, "x9"},
          {workshop_row("Damage", 2000.0), t0 + 1s, std::nullopt, t0 + 1s, true, "x9"},
          {workshop_row("Damage", std::nullopt), t0 + 2s, std::nullopt, t0 + 1s, true, "x9"}}},
        {"a first read without price has none",
         {{workshop_row("Damage", std::nullopt), t0, std::nullopt, std::nullopt, false, ""}}},
    };
    for (const auto& c : cases) {
        // A new catalog for each case, shared by all its reads, since the point is what one merge
        // leaves for the next.
        WorkshopCatalog catalog;
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            const Read& read = c.reads[i];
            merge_workshop_panel(catalog, workshop_panel(Category::attack, {read.row}), read.at);
            // The name "Damage" is stored under the lower-case key "damage".
            const ObservedUpgrade& entry = catalog.at(Category::attack).at("damage");
            EXPECT_EQ(entry.price, read.price) << c.what << ", read " << i;
            EXPECT_EQ(entry.price_at, read.price_at) << c.what << ", read " << i;
            EXPECT_EQ(entry.maxed, read.maxed) << c.what << ", read " << i;
            EXPECT_EQ(entry.value, read.value) << c.what << ", read " << i;
            EXPECT_EQ(entry.seen_at, read.at) << c.what << ", read " << i;
        }
    }
}

TEST(WorkshopCatalog, RowsOfOneKeyLeaveTheLaterAndEmptyPanelsAddTheirCategory) {
    WorkshopCatalog catalog;
    // Both names reduce to the key "critchance": case, space and hyphen do not count. The later
    // row of the panel wins with its name and its price.
    merge_workshop_panel(catalog,
                         workshop_panel(Category::utility, {workshop_row("Crit Chance", 10.0),
                                                            workshop_row("crit-chance", 20.0)}),
                         t0);
    // A panel without rows still creates its category, so a category seen empty can be told from
    // one not seen at all.
    merge_workshop_panel(catalog, workshop_panel(Category::defense, {}), t0);
    ASSERT_EQ(catalog.at(Category::utility).size(), 1u);
    EXPECT_EQ(catalog.at(Category::utility).at("critchance").name, "crit-chance");
    EXPECT_EQ(catalog.at(Category::utility).at("critchance").price, 20.0);
    EXPECT_TRUE(catalog.at(Category::defense).empty());
    // Only the start of the text is compared. Defense comes first although utility was merged
    // first, and attack, which was never read, is left out.
    EXPECT_EQ(json::to_compact_text(workshop_catalog_json(catalog, t0))
                  .substr(0, std::string(R"({"defense":[],"utility":[{)").size()),
              R"({"defense":[],"utility":[{)");
}

TEST(WorkshopCatalogJson, RowsByKeyWithAgesInWholeMilliseconds) {
    EXPECT_EQ(json::to_compact_text(workshop_catalog_json({}, t0)), "{}");

    const common::MonoTime now = t0 + 10s;
    WorkshopCatalog catalog;
    // Seen 1999.6 ms ago and expected as 1999: ages are cut to whole milliseconds, not rounded.
    catalog[Category::attack]["zeta"] =
        ObservedUpgrade{2500.0, "Zeta", "x1", now - 1999600us, now - 3s, false};
    // Seen 5 ms after now, which gives age 0 and not a negative number. Without a price time the
    // price age is null. It is inserted after "zeta" but written before it.
    catalog[Category::attack]["alpha"] =
        ObservedUpgrade{std::nullopt, "Alpha", "", now + 5ms, std::nullopt, true};
    // JSON has no form for NaN or infinity, so both are written as a null price. The price age is
    // still given, and a price time in the future counts as 0.
    catalog[Category::defense]["nan"] =
        ObservedUpgrade{std::numeric_limits<double>::quiet_NaN(), "NaN", "", now, now + 1ms, false};
    catalog[Category::defense]["inf"] =
        ObservedUpgrade{std::numeric_limits<double>::infinity(), "Inf", "", now - 1ms, now, false};
    EXPECT_EQ(json::to_compact_text(workshop_catalog_json(catalog, now)),
              R"({"attack":[)"
              R"({"actionable":false,"age_ms":0,"maxed":true,"name":"Alpha","price":null,)"
              R"("price_age_ms":null,"value":""},)"
              R"({"actionable":false,"age_ms":1999,"maxed":false,"name":"Zeta","price":2500.0,)"
              R"("price_age_ms":3000,"value":"x1"}],)"
              R"("defense":[)"
              R"({"actionable":false,"age_ms":1,"maxed":false,"name":"Inf","price":null,)"
              R"("price_age_ms":0,"value":""},)"
              R"({"actionable":false,"age_ms":0,"maxed":false,"name":"NaN","price":null,)"
              R"("price_age_ms":0,"value":""}]})");
}

TEST(PanelSelection, AcceptableReadingsAndTheBattleOnlyPanels) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Both ends of the range from 0.8 to 1.0 are accepted. A missing score passes, an empty source
    // never does, and a reading of false is judged like one of true. The run menu and the upgrades
    // panel also need the battle scene, while the surrender dialog passes at home and in an
    // unknown scene.
    const struct {
        Panel panel;
        bool value;
        const char* source;
        std::optional<double> score;
        Scene scene;
        bool kept;
    } cases[] = {
        {Panel::surrender_dialog, true, "tpl", 1.0, Scene::home, true},
        {Panel::surrender_dialog, true, "tpl", 0.8, Scene::home, true},
        {Panel::surrender_dialog, true, "tpl", 0.7999, Scene::home, false},
        {Panel::surrender_dialog, true, "tpl", 1.0000001, Scene::home, false},
        {Panel::surrender_dialog, true, "tpl", nan, Scene::home, false},
        {Panel::surrender_dialog, true, "tpl", inf, Scene::home, false},
        {Panel::surrender_dialog, true, "tpl", std::nullopt, Scene::unknown, true},
        {Panel::surrender_dialog, true, "", std::nullopt, Scene::home, false},
        {Panel::surrender_dialog, true, "", 0.9, Scene::battle, false},
        {Panel::surrender_dialog, false, "tpl", 0.9, Scene::battle, true},
        {Panel::surrender_dialog, false, "tpl", 0.5, Scene::battle, false},
        {Panel::run_menu, true, "tpl", 0.9, Scene::battle, true},
        {Panel::run_menu, false, "tpl", 0.9, Scene::home, false},
        {Panel::upgrades, false, "tpl", std::nullopt, Scene::battle, true},
        {Panel::upgrades, true, "tpl", 0.9, Scene::unknown, false},
        {Panel::missions_reward, true, "tpl", 0.9, Scene::missions, true},
    };
    for (const auto& c : cases) {
        // The map holds a single reading, so the size of the result, 0 or 1, is the whole answer.
        PanelReadings readings{{c.panel, Reading<bool>{c.value, c.source, c.score}}};
        const PanelReadings kept = select_panel_readings(readings, 0.8, c.scene);
        EXPECT_EQ(kept.size(), c.kept ? 1u : 0u)
            << panel_name(c.panel) << " " << c.source << " " << c.score.value_or(-1);
        // EXPECT_EQ does not end the test, so a reading that was wrongly dropped would otherwise
        // lead to begin() of an empty map being dereferenced.
        if (c.kept && !kept.empty()) {
            EXPECT_EQ(kept.begin()->second, readings.begin()->second);
        }
    }
    EXPECT_TRUE(select_panel_readings({}, 0.8, Scene::battle).empty());
}

TEST(PanelSelection, KeepsPanelOrderAcrossAMixedMap) {
    // The entries are listed out of panel order on purpose of the check below, and the one scored
    // 0.1 has to drop out of the middle.
    PanelReadings readings{
        {Panel::missions_reward, Reading<bool>{true, "a", 0.9}},
        {Panel::run_menu, Reading<bool>{true, "b", 0.9}},
        {Panel::offline_dialog, Reading<bool>{false, "c", 0.1}},
        {Panel::resume_dialog, Reading<bool>{false, "d", std::nullopt}},
    };
    // The battle scene is needed here, as the run menu would be dropped in any other.
    const PanelReadings kept = select_panel_readings(readings, 0.8, Scene::battle);
    std::vector<Panel> order;
    for (const auto& [panel, reading] : kept)
        order.push_back(panel);
    // The result follows the order of the Panel values, not that of the list above, and the gap
    // left by the dropped dialog changes nothing for the others.
    EXPECT_EQ(order,
              (std::vector<Panel>{Panel::run_menu, Panel::resume_dialog, Panel::missions_reward}));
}

}  // namespace
}  // namespace corvane::game_state
