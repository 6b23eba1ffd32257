// The snapshot's JSON form, and snapshots as plain values.

#include "game_state/game_state_json.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "game_state/tracker.hpp"
#include "json/value.hpp"
#include "support/game_state/builders.hpp"

namespace corvane::game_state {
namespace {

using namespace std::chrono_literals;
using test::observation_of;

const common::MonoTime t0 = common::FakeClock().now_mono();

TEST(GameStateJson, ANeverEvaluatedTracker) {
    // Declared before the tracker, which is given its address, so it is destroyed after the
    // tracker.
    adb::InputCoordinator coordinator;
    const GameStateTracker tracker(&coordinator);
    // With no capture yet the age is null and not 0. Single readings that are absent are written
    // as null, while the keyed collections are written as empty objects.
    EXPECT_EQ(
        json::to_compact_text(game_state_json(tracker, t0)),
        R"({"browser":null,"capture_age_ms":null,"daily_gems":null,"event_rewards":null,)"
        R"("frame":null,"frame_current":false,"generation":0,"guild_rewards":null,"missions":null,)"
        R"("mode":"observation_only","observed_scene":"unknown","panels":{},"reason":"initializing",)"
        R"("run":{"tier":null,"wave":null},"run_controls":null,"scene":"unknown",)"
        R"("scene_evidence":null,"upgrade_tabs":{},"visibility":"unknown","workshop":null,)"
        R"("workshop_catalog":{},"workshop_generation":0})");
}

TEST(GameStateJson, AnEvaluatedBattleFrameAndItsExpiry) {
    adb::InputCoordinator coordinator;
    GameStateTracker tracker(&coordinator);
    // This first evaluation is why the frame checked below has sequence 2.
    ASSERT_TRUE(evaluate_game_state(tracker, 720, 1280, t0, t0, observation_of(Scene::battle)));
    DetectorObservation observation = test::full_observation(t0 + 1s);
    // The wave gets a time of its own, half a second before the capture, so its age can be told
    // apart from that of the tier.
    observation.wave = NumberReading{"wave_ocr", 1500, t0 + 500ms};
    ASSERT_TRUE(evaluate_game_state(tracker, 720, 1280, t0 + 1s, t0 + 1s, std::move(observation)));

    // 250 ms after the second capture. The tier is as old as the frame, but the wave, read at 500
    // ms, is 1250 - 500 = 750 ms old.
    const json::Value fresh = game_state_json(tracker, t0 + 1250ms);
    EXPECT_EQ(json::to_compact_text(fresh["frame"]),
              R"({"generation":0,"height":1280,"sequence":2,"width":720})");
    EXPECT_EQ(fresh["frame_current"], true);
    EXPECT_EQ(fresh["capture_age_ms"], 250u);
    EXPECT_EQ(fresh["reason"], "observed");
    EXPECT_EQ(fresh["scene"], "battle");
    EXPECT_EQ(fresh["visibility"], "foreground");
    EXPECT_EQ(json::to_compact_text(fresh["scene_evidence"]),
              R"({"score":0.95,"source":"screen_heading","value":"battle"})");
    // A panel without a score is kept and written with a null score, and readings of false are
    // listed as well as those of true.
    EXPECT_EQ(json::to_compact_text(fresh["panels"]),
              R"({"run_menu":{"score":0.9,"source":"run_menu_button","value":false},)"
              R"("surrender_dialog":{"score":null,"source":"surrender_template","value":false},)"
              R"("upgrades":{"score":0.85,"source":"workshop_header","value":true}})");
    EXPECT_EQ(json::to_compact_text(fresh["run"]),
              R"({"tier":{"age_ms":250,"source":"wave_ocr","value":12},)"
              R"("wave":{"age_ms":750,"source":"wave_ocr","value":1500}})");
    for (const char* reader :
         {"workshop", "daily_gems", "missions", "event_rewards", "guild_rewards", "run_controls"})
        EXPECT_TRUE(fresh[reader].is_object()) << reader;
    // The same 16 rows appear twice: in the workshop reading of this frame and in the catalog,
    // which the evaluation filled from it.
    EXPECT_EQ(fresh["workshop"]["upgrades"].size(), 16u);
    EXPECT_EQ(fresh["workshop_catalog"]["attack"].size(), 16u);
    EXPECT_EQ(fresh["upgrade_tabs"], json::Value::object());
    EXPECT_TRUE(fresh["browser"].is_null());

    // No evaluation happens in between: the capture made at 1 s is simply 3 s old by now, and the
    // expiry comes from the time passed in.
    const json::Value expired = game_state_json(tracker, t0 + 4s);
    EXPECT_TRUE(expired["frame"].is_null());
    EXPECT_EQ(expired["frame_current"], false);
    EXPECT_EQ(expired["reason"], "capture_expired");
    EXPECT_EQ(expired["capture_age_ms"], 3000u);
    // Expiry is not a reset, so the generation does not move.
    EXPECT_EQ(expired["generation"], 0u);
    EXPECT_EQ(expired["panels"], json::Value::object());
    EXPECT_EQ(json::to_compact_text(expired["run"]), R"({"tier":null,"wave":null})");
    // The catalog outlives the frame it was read from. Its rows merely grow older, here by the
    // same 3000 ms as the capture.
    EXPECT_EQ(expired["workshop_catalog"]["attack"].size(), 16u);
    EXPECT_EQ(expired["workshop_catalog"]["attack"][0]["age_ms"], 3000u);
}

TEST(GameStateJson, CountersCaptureAgeAndCatalogComeFromTheTracker) {
    adb::InputCoordinator coordinator;
    GameStateTracker tracker(&coordinator);
    // The snapshot brings its own counters and catalog, which makes it visible below whether a
    // written value came from it or from the tracker.
    GameState snapshot = test::full_snapshot(t0);
    snapshot.browser->input_epoch = 0;
    // With keep, the tracker holds on to its own workshop memory and does not take over the
    // snapshot's catalog. That memory is still empty here, so the one row recorded next is all
    // that gets written.
    adopt_observation(tracker, snapshot, WorkshopMemory::keep);
    record_workshop_panel(tracker, test::numbered_workshop_panel(workshop::Category::utility, 1),
                          t0);
    const json::Value written = game_state_json(tracker, t0 + 1s);
    EXPECT_EQ(written["generation"], 4u);
    EXPECT_EQ(written["workshop_generation"], 0u);  // a kept snapshot leaves the tracker's
    EXPECT_EQ(written["capture_age_ms"], 1000u);
    EXPECT_EQ(written["workshop_catalog"].size(), 1u);  // not the snapshot's 48 rows
    EXPECT_EQ(written["workshop_catalog"]["utility"].size(), 1u);
    // The tab positions do come from the adopted snapshot, unlike the catalog.
    EXPECT_EQ(json::to_compact_text(written["upgrade_tabs"]),
              R"({"attack":[120,1200],"defense":[360,1200],"utility":[600,1200]})");
    EXPECT_EQ(written["browser"]["page"], "available");
    EXPECT_EQ(written["browser"]["input_epoch"], 0u);

    // The reset removes the capture, so its age becomes null again, and raises the generation by
    // one, from 4 to 5. The reason passed in is written out as it is.
    reset_game_state(tracker, reasons::engine_stopped);
    const json::Value after_reset = game_state_json(tracker, t0 + 1s);
    EXPECT_TRUE(after_reset["capture_age_ms"].is_null());
    EXPECT_EQ(after_reset["reason"], "engine_stopped");
    EXPECT_EQ(after_reset["generation"], 5u);
}

TEST(GameStateCopy, ACopySharesNothing) {
    const GameState original = test::full_snapshot(t0);
    // The original is const, so the changes made to the copy below could reach it only through
    // storage that both share.
    GameState copy = original;
    // The edits go through optionals, vectors and maps at different depths, because a copy could
    // be separate at the top and still share something nested.
    copy.missions->weekly_rewards.clear();
    copy.event_rewards->quests.front().claim.reset();
    copy.workshop->upgrades.front().name = "changed";
    copy.browser->origin.reset();
    copy.panels.erase(Panel::run_menu);
    copy.workshop_catalog.at(workshop::Category::attack).clear();
    copy.upgrade_tabs.clear();

    // Each check matches one edit above, so a failure points to the member that is shared.
    EXPECT_EQ(original.missions->weekly_rewards.size(), 7u);
    EXPECT_TRUE(original.event_rewards->quests.front().claim);
    EXPECT_EQ(original.workshop->upgrades.front().name, "attack upgrade 0");
    EXPECT_TRUE(original.browser->origin);
    EXPECT_EQ(original.panels.count(Panel::run_menu), 1u);
    EXPECT_EQ(original.workshop_catalog.at(workshop::Category::attack).size(), 16u);
    EXPECT_EQ(original.upgrade_tabs.size(), 3u);
}

TEST(GameStateRecords, PanelNames) {
    // The order has to be that of the Panel values, since the loop below turns positions into
    // panels. A panel added in the middle shifts all names after it.
    const char* const names[] = {"run_menu",       "upgrades",       "surrender_dialog",
                                 "resume_dialog",  "offline_dialog", "daily_gems_reward",
                                 "missions_reward"};
    // The bound equals the number of names, so a new panel is covered only once both the list and
    // the bound have grown.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(panel_name(static_cast<Panel>(i)), names[i]);
}

}  // namespace
}  // namespace corvane::game_state
