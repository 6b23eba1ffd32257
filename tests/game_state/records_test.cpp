// The records the snapshot carries: scene and frame records, readings, and the run-screen and
// event-missions observers' records.

#include <string>

#include <gtest/gtest.h>

#include "game_state/event_missions_screen.hpp"
#include "game_state/frame_geometry.hpp"
#include "game_state/reading.hpp"
#include "game_state/run_screen.hpp"
#include "game_state/scene.hpp"
#include "json/value.hpp"

namespace corvane::game_state {
namespace {

// One row of a name table: an enumerator and the exact text expected for it. It is a template so
// that each enumeration below can reuse the same row shape.
template <class E>
struct NameCase {
    E value;
    const char* name;
};

TEST(GameStateRecords, SceneNamesInDeclaredOrder) {
    // The position in this array is the enumerator's integer value, so an enumerator added in the
    // middle shifts later names and fails the loop. A new scene needs a new entry here and a
    // higher loop bound.
    const char* const names[] = {"unknown",    "loading", "home", "battle", "results",  "quests",
                                 "tournament", "guild",   "labs", "store",  "missions", "events"};
    for (int i = 0; i < 12; ++i) {
        const auto scene = static_cast<Scene>(i);
        EXPECT_EQ(scene_name(scene), names[i]) << i;
        json::Value object = json::Value::object();
        ser_field_scene(object, "scene", scene);
        // Comparing the whole text also proves that the writer adds one key and nothing else.
        EXPECT_EQ(json::to_compact_text(object), std::string(R"({"scene":")") + names[i] + "\"}");
    }
    EXPECT_EQ(scene_name(Scene::missions), "missions");
    // These two numbers tie the enumerators to the table: missions must be names[10] and events
    // names[11].
    EXPECT_EQ(static_cast<int>(Scene::missions), 10);
    EXPECT_EQ(static_cast<int>(Scene::events), 11);
}

TEST(GameStateRecords, OtherEnumerationNames) {
    const NameCase<AppVisibility> visibilities[] = {
        {AppVisibility::unknown, "unknown"},         {AppVisibility::foreground, "foreground"},
        {AppVisibility::background, "background"},   {AppVisibility::locked, "locked"},
        {AppVisibility::unavailable, "unavailable"},
    };
    for (const auto& c : visibilities)
        EXPECT_EQ(app_visibility_name(c.value), c.name);
    // With unknown at zero, a value-initialized visibility reads as unknown and not as foreground.
    EXPECT_EQ(static_cast<int>(AppVisibility::unknown), 0);

    const NameCase<NukeState> nukes[] = {{NukeState::ready, "ready"},
                                         {NukeState::absent, "absent"},
                                         {NukeState::unknown, "unknown"}};
    // The names are checked through the field writer, so a right name under a wrong key would fail
    // too.
    for (const auto& c : nukes) {
        json::Value object = json::Value::object();
        ser_field_nuke_state(object, "nuke", c.value);
        EXPECT_EQ(object["nuke"], c.name);
    }

    const NameCase<DemonState> demons[] = {{DemonState::ready, "ready"},
                                           {DemonState::active, "active"},
                                           {DemonState::absent, "absent"},
                                           {DemonState::unknown, "unknown"}};
    for (const auto& c : demons) {
        json::Value object = json::Value::object();
        ser_field_demon_state(object, "demon", c.value);
        EXPECT_EQ(object["demon"], c.name);
    }
}

TEST(GameStateRecords, FrameGeometryAndReadings) {
    // Keys come out in alphabetical order, not in field order: the initializer gives generation,
    // sequence, width, height, while the text has height second.
    EXPECT_EQ(json::to_compact_text(frame_geometry_json(FrameGeometry{3, 41, 720, 1280})),
              R"({"generation":3,"height":1280,"sequence":41,"width":720})");

    // A missing score is written as null, so the key is present either way.
    EXPECT_EQ(json::to_compact_text(reading_json(Reading<Scene>{Scene::home, "x", std::nullopt})),
              R"({"score":null,"source":"x","value":"home"})");
    EXPECT_EQ(json::to_compact_text(reading_json(Reading<bool>{false, "upgrades_closed", 0.75})),
              R"({"score":0.75,"source":"upgrades_closed","value":false})");
    // A whole-number score keeps its decimal point, 1.0 and not 1.
    EXPECT_EQ(json::to_compact_text(reading_json(Reading<Scene>{Scene::events, "heading", 1.0})),
              R"({"score":1.0,"source":"heading","value":"events"})");
}

TEST(GameStateRecords, FreshRunScreenWritesEveryKey) {
    // A default record still writes its full set of keys: null for absent targets, false for flags
    // and "unknown" for the nuke and demon states. Readers can thus tell "not seen" from a missing
    // key.
    EXPECT_EQ(json::to_compact_text(run_screen_json(RunScreen{})),
              R"({"battle_visible":false,"cancel_exit":null,"demon":"unknown","demon_marker":null,)"
              R"("demon_target":null,"exit_battle":null,"menu":null,"menu_open":false,)"
              R"("nuke":"unknown","nuke_target":null,"restart":null,"results":false,)"
              R"("surrender":null})");
}

TEST(GameStateRecords, EventMissionsScreenWithAndWithoutQuests) {
    // With nothing filled in, quests is an empty array and not null, while the absent medal count
    // is null.
    EXPECT_EQ(json::to_compact_text(event_missions_screen_json(EventMissionsScreen{})),
              R"({"entry":null,"in_events":false,"layout":0,"medal_display":null,"medals":null,)"
              R"("missions_selected":false,"missions_tab":null,"notification":false,"quests":[],)"
              R"("return_to_game":null,"viewport":null})");

    EventMissionsScreen screen;
    // Zero medals is a real count. It must be written as 0, unlike the null that the default
    // record above gives for no count.
    screen.medals = 0;
    screen.medal_display = "0";
    // One quest has a claim and the other has none, which covers both forms of the claim key.
    screen.quests = {
        EventQuest{"Win 5 battles", 2, 3, common::Bounds{10, 20, 600, 90},
                   MedalClaim{common::Target{common::Bounds{500, 40, 100, 30}, 0.8}, 250}},
        EventQuest{"Open chests", 1, 1, common::Bounds{10, 120, 600, 90}, std::nullopt},
    };
    const json::Value written = event_missions_screen_json(screen);
    EXPECT_EQ(written["medals"], 0u);
    EXPECT_EQ(written["medal_display"], "0");
    // Quests keep the order they were given, "Win 5 battles" before "Open chests", although the
    // keys inside each object are sorted. The missing claim becomes null.
    EXPECT_EQ(json::to_compact_text(written["quests"]),
              R"([{"bounds":{"height":90,"width":600,"x":10,"y":20},"claim":{"medals":250,)"
              R"("target":{"bounds":{"height":30,"width":100,"x":500,"y":40},"confidence":0.8}},)"
              R"("key":"Win 5 battles","tier":2,"tiers":3},)"
              R"({"bounds":{"height":90,"width":600,"x":10,"y":120},"claim":null,)"
              R"("key":"Open chests","tier":1,"tiers":1}])");
}

}  // namespace
}  // namespace corvane::game_state
