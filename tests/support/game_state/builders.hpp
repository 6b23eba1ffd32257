/*
 * Supplies ready-made inputs and results for tracker tests, from single readings up to a fully
 * populated state. Small builders for rows, panels, targets and catalog records feed the two large
 * ones. The full snapshot copies its reader records from the full observation, so the two agree
 * for the same capture time, and it fills the catalog through the real merge function. The values
 * are fixed apart from the arguments, which makes results repeatable.
 */
#pragma once
// Builders of the game-state tracker's inputs and of full snapshots, for its tests and benchmarks.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/clock.hpp"
#include "game_state/detector_observation.hpp"
#include "game_state/game_state.hpp"
#include "game_state/workshop_catalog.hpp"
#include "workshop/records.hpp"

namespace corvane::test {

// The default source and score let a test name just the scene. Passing nullopt as the score gives
// a reading without one, which differs from a score of 0.
inline game_state::Reading<game_state::Scene> scene_reading(game_state::Scene scene,
                                                            std::optional<double> score = 0.9,
                                                            std::string source = "screen_heading") {
    return {scene, std::move(source), score};
}

// An observation whose only evidence is `scene` with `score`.
inline game_state::DetectorObservation observation_of(game_state::Scene scene,
                                                      std::optional<double> score = 0.9) {
    game_state::DetectorObservation observation;
    observation.scene_candidates.push_back(scene_reading(scene, score));
    return observation;
}

// The price text follows from the other arguments: a maxed row says Max even if a price is passed,
// a priced row has just the currency sign and a row with neither is empty. The sign shows that a
// price was there and does not repeat its amount. The button is in the same place for all rows, so
// tests cannot tell rows apart by it.
inline workshop::WorkshopRow workshop_row(std::string name, std::optional<double> price,
                                          bool maxed = false, std::string value = "") {
    workshop::WorkshopRow row;
    row.name = std::move(name);
    row.value = std::move(value);
    row.price = price;
    row.price_text = maxed ? "Max" : (price ? "$" : "");
    row.maxed = maxed;
    row.button = common::Bounds{400, 600, 240, 80};
    return row;
}

// The tab points sit at the centres of three equal columns, 240 wide, across a 720 wide frame:
// 120, 360 and 600.
inline workshop::WorkshopPanel workshop_panel(workshop::Category category,
                                              std::vector<workshop::WorkshopRow> rows) {
    workshop::WorkshopPanel panel;
    panel.category = category;
    panel.viewport = common::Bounds{0, 300, 720, 700};
    panel.tabs = {{workshop::Category::attack, {120, 1200}},
                  {workshop::Category::defense, {360, 1200}},
                  {workshop::Category::utility, {600, 1200}}};
    panel.upgrades = std::move(rows);
    // Has to look at the panel's own list, because the rows argument has been moved from by now. A
    // panel without rows therefore counts as incomplete.
    panel.complete = !panel.upgrades.empty();
    return panel;
}

// A catalog record as the tracker keeps it; `price_at` defaults to `seen_at` when a price or the
// maxed flag is given.
inline game_state::ObservedUpgrade catalog_record(
    std::string name, std::optional<double> price, common::MonoTime seen_at, bool maxed = false,
    std::optional<common::MonoTime> price_at = std::nullopt) {
    game_state::ObservedUpgrade record;
    record.name = std::move(name);
    record.price = price;
    record.maxed = maxed;
    record.seen_at = seen_at;
    // An explicit price_at wins, even for a record without a price. Otherwise a price or the maxed
    // flag takes seen_at, and a record with neither has no price time, meaning that the upgrade
    // was seen but its price was not.
    record.price_at =
        price_at ? price_at : ((price || maxed) ? std::optional(seen_at) : std::nullopt);
    return record;
}

// Puts `record` into the snapshot's catalog of `category` under its name key.
inline void add_catalog_record(game_state::GameState& state, workshop::Category category,
                               game_state::ObservedUpgrade record) {
    // The key is taken before the record is moved away, as it is derived from the record's name.
    std::string key = workshop::normalize_label(record.name);
    // Creates the category's entry if needed and replaces a record already stored under the same
    // normalized name.
    state.workshop_catalog[category][std::move(key)] = std::move(record);
}

// A panel of `rows` upgrades named "<category> upgrade <i>", each with a price.
inline workshop::WorkshopPanel numbered_workshop_panel(workshop::Category category, int rows) {
    // Row i costs 1000 + i and has the value x followed by i, so row 15 costs 1015 and shows x15.
    // The category in the name keeps rows of different categories distinct. With 0 rows the panel
    // comes out incomplete.
    std::vector<workshop::WorkshopRow> list;
    for (int i = 0; i < rows; ++i)
        list.push_back(workshop_row(
            std::string(workshop::category_name(category)) + " upgrade " + std::to_string(i),
            1000.0 + i, false, "x" + std::to_string(i)));
    return workshop_panel(category, std::move(list));
}

// Targets differ in position alone, since size and score are fixed. Two calls with the same point
// give equal targets.
inline common::Target target_at(int x, int y) {
    return common::Target{common::Bounds{x, y, 80, 40}, 0.93};
}

// A battle frame's observation holding every reader record, panels, a wave, a tier and a
// workshop panel of 16 rows; the readings are stamped `captured_at`.
inline game_state::DetectorObservation full_observation(common::MonoTime captured_at) {
    using namespace game_state;
    DetectorObservation observation;
    observation.visibility = Reading<AppVisibility>{AppVisibility::foreground, "focus", 1.0};
    // Two sources agree on the battle scene. The stronger one comes first, and full_snapshot takes
    // the first as its scene evidence.
    observation.scene_candidates = {scene_reading(Scene::battle, 0.95),
                                    scene_reading(Scene::battle, 0.9, "battle_hud")};
    observation.workshop = numbered_workshop_panel(workshop::Category::attack, 16);
    daily_gems::StoreScreen store;
    store.cart = target_at(600, 80);
    store.notification = true;
    observation.daily_gems = store;
    missions::MissionsScreen missions;
    missions.menu = target_at(20, 20);
    // Seven rewards, at 5, 10 and so on up to 35. Position and amount both follow from the
    // milestone: 15 gives x 150 and amount 150.
    for (std::uint32_t m = 5; m <= 35; m += 5)
        missions.weekly_rewards.push_back(missions::WeeklyReward{
            m, missions::RewardState::locked, target_at(static_cast<int>(m) * 10, 900),
            static_cast<std::int32_t>(m) * 10});
    observation.missions = missions;
    EventMissionsScreen events;
    events.entry = target_at(30, 400);
    // Four quests stacked 100 apart, each 90 high, so their areas do not overlap. All of them
    // share one claim target.
    for (std::uint32_t i = 0; i < 4; ++i)
        events.quests.push_back(EventQuest{"quest " + std::to_string(i), 1, 3,
                                           common::Bounds{0, static_cast<int>(i) * 100, 700, 90},
                                           MedalClaim{target_at(500, 30), 100}});
    observation.event_rewards = events;
    guild_rewards::GuildScreen guild;
    guild.entry = target_at(30, 500);
    // The chests differ in their milestone only and share one target.
    for (std::uint32_t m : {100u, 250u, 500u, 750u})
        guild.chests.push_back(
            guild_rewards::GuildChest{m, missions::RewardState::available, target_at(100, 700)});
    observation.guild_rewards = guild;
    RunScreen run;
    run.battle_visible = true;
    run.nuke = NukeState::ready;
    run.nuke_target = target_at(650, 1100);
    run.menu = target_at(20, 20);
    observation.run_controls = run;
    // Wave and tier carry the capture time themselves, unlike the scene readings, so the argument
    // decides how old they appear.
    observation.wave = NumberReading{"wave_ocr", 1500, captured_at};
    observation.tier = NumberReading{"wave_ocr", 12, captured_at};
    // Covers a closed panel, an open one and one whose reading has no score.
    observation.panels = {
        {Panel::run_menu, Reading<bool>{false, "run_menu_button", 0.9}},
        {Panel::upgrades, Reading<bool>{true, "workshop_header", 0.85}},
        {Panel::surrender_dialog, Reading<bool>{false, "surrender_template", std::nullopt}},
    };
    return observation;
}

// A snapshot with every reader record present, a browser page and a 48-row catalog (16 per
// category), built directly.
inline game_state::GameState full_snapshot(common::MonoTime captured_at) {
    using namespace game_state;
    // Fills the state directly without running the tracker, so it shows what a full state holds
    // and not what the tracker would decide from this observation.
    GameState state;
    DetectorObservation observation = full_observation(captured_at);
    state.frame = FrameGeometry{4, 120, 720, 1280};
    state.captured_at = captured_at;
    state.scene_evidence = observation.scene_candidates.front();
    state.workshop = observation.workshop;
    state.daily_gems = observation.daily_gems;
    state.missions = observation.missions;
    state.event_rewards = observation.event_rewards;
    state.guild_rewards = observation.guild_rewards;
    state.run_controls = observation.run_controls;
    // The browser page has no counterpart in the observation and is built here. It is present
    // along with the battle scene so that the snapshot has no empty reader record.
    browser::BrowserPage page;
    page.page = browser::Page::available;
    page.origin = "https://store.example";
    page.claim = target_at(300, 700);
    page.captured_at = captured_at;
    state.browser = page;
    state.wave = observation.wave;
    state.tier = observation.tier;
    state.reason = std::string(reasons::observed);
    state.panels = observation.panels;
    // The workshop panel is optional, and reading its tabs unchecked relies on full_observation
    // setting it.
    state.upgrade_tabs = observation.workshop->tabs;
    // Merges one 16-row panel per category, which gives 48 records. The attack rows are the same
    // as those in the observed panel, while the other two categories exist in the catalog alone.
    for (auto category :
         {workshop::Category::attack, workshop::Category::defense, workshop::Category::utility})
        merge_workshop_panel(state.workshop_catalog, numbered_workshop_panel(category, 16),
                             captured_at);
    state.workshop_generation = 3;
    state.visibility = AppVisibility::foreground;
    // The observed scene and the settled one are separate fields. Both are set, so the snapshot
    // shows no pending change between them.
    state.observed_scene = Scene::battle;
    state.scene = Scene::battle;
    return state;
}

}  // namespace corvane::test
