// The event-missions observer in the engine's claim worker on the simulated game, template mode
// and real OCR: a scripted claim_event_medals taps the events entry it is shown in the open menu,
// reads the events screen's quests and taps its return button.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "adb/input_coordinator.hpp"
#include "engine/status.hpp"
#include "game_controls/event_missions_templates.hpp"
#include "game_state/event_missions_screen.hpp"
#include "game_state/game_state.hpp"
#include "support/event_screens.hpp"
#include "support/real_ocr.hpp"
#include "support/screen_templates.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/templates_folder.hpp"
#include "test_paths.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::game_controls {
namespace {

using game_state::EventMissionsScreen;
using game_state::Scene;

// What the scripted automation saw on one tick with an event record.
struct EventTick {
    // A copy of the tick's record, so the test can examine it after the tick has ended.
    EventMissionsScreen record;
    Scene observed_scene = Scene::unknown;
};

// Carries what the scripted automation saw from the engine's worker to the test's thread. Every
// method takes the mutex, and entries are added but never removed, so an index taken from size()
// stays valid as a starting point for wait().
class EventTicks {
public:
    void add(EventTick tick) {
        std::lock_guard held(mutex_);
        ticks_.push_back(std::move(tick));
        changed_.notify_all();
    }
    std::size_t size() {
        std::lock_guard held(mutex_);
        return ticks_.size();
    }
    // Waits for a tick from the `from`th on that `ready` accepts; false at the deadline.
    bool wait(std::size_t from, const std::function<bool(const EventTick&)>& ready) {
        std::unique_lock held(mutex_);
        // The size is compared first so that begin() + from stays inside the vector. `ready` runs
        // with the mutex held, so it must not call back into this object.
        return changed_.wait_for(held, test::battle_deadline, [&] {
            return ticks_.size() > from && std::any_of(ticks_.begin() + from, ticks_.end(), ready);
        });
    }
    // Returns a copy, because a later add() may move the vector's elements. Empty when no tick
    // matches.
    std::optional<EventTick> first(const std::function<bool(const EventTick&)>& ready) {
        std::lock_guard held(mutex_);
        const auto found = std::find_if(ticks_.begin(), ticks_.end(), ready);
        return found == ticks_.end() ? std::nullopt : std::optional<EventTick>(*found);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<EventTick> ticks_;
};

// Draws straight into the frame's image. The y coordinate is the baseline of the text, not its
// top.
void light_text(test::ScreenFrame& frame, const char* text, int x, int baseline,
                double scale = 1.2) {
    cv::putText(frame.colour(), text, {x, baseline}, cv::FONT_HERSHEY_SIMPLEX, scale,
                cv::Scalar(235, 235, 235), 2);
}

// The events screen, missions tab selected, with the rows "Defeat 200 enemies" 2/3 (a claim of
// 50) and "Open 3 chests" 1/3.
test::ScreenFrame events_screen() {
    test::ScreenFrame frame(720, 1280);
    test::draw_events_screen(frame);
    light_text(frame, "Defeat 200 enemies", 50, 475);
    light_text(frame, "2/3", 612, 445, 1.0);
    test::paste_event(frame, "event_claim_word.png", 400, 530);
    test::paste_event(frame, "event_claim_medal.png", 540, 535);
    light_text(frame, "50", 484, 562, 0.9);
    light_text(frame, "Open 3 chests", 50, 725);
    light_text(frame, "1/3", 612, 695, 1.0);
    // The rows are 250 pixels apart, 400 and 650, and so are their contents: names at 475 and 725,
    // counters at 445 and 695. The claim word, medal and amount lie within the first row alone,
    // which is why the second quest must read as having no claim.
    test::draw_row_outline(frame.colour(), common::Bounds{20, 400, 680, 200});
    test::draw_row_outline(frame.colour(), common::Bounds{20, 650, 680, 200});
    return frame;
}

cv::Rect rect_of(const common::Bounds& b) {
    return cv::Rect(b.x, b.y, b.width, b.height);
}

TEST(EventMissionsOnDevice, TheEntryTapLeadsToTheQuestsAndTheReturnTapBack) {
    test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    (void)test::templates_folder();
    test::write_template("missions_menu_close.png");
    test::write_event_templates();
    // The templates and the scale table are shared across the process, so what earlier cases left
    // there is dropped once the new pictures are written.
    event_missions_templates().reset_for_tests();
    vision::testing::reset_shared_scale_table();

    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    test::ScreenFrame menu_screen(720, 1280);
    menu_screen.paste(test::template_texture("missions_menu_close.png"), 720, 590, 60);
    // The bounds of the pasted star also serve as the tap area, so the way to the events screen
    // opens just where the star was drawn.
    const common::Bounds star = test::paste_event(menu_screen, "event_menu_star.png", 560, 140);
    menu_screen.strict_badge(630, 145);
    const test::ScreenFrame events = events_screen();
    // The screen changes back on a tap in this box, whose centre is 360,1180. The test thus passes
    // when the bounds read from the picture lead there, not when a fixed point is tapped.
    const common::Bounds ret{300, 1150, 120, 60};
    battle.device().add_screen("menu", menu_screen.colour());
    battle.device().add_screen("events", events.colour());
    battle.device().set_start("menu");
    battle.device().add_tap("menu", rect_of(star), "events");
    battle.device().add_tap("events", rect_of(ret), "menu");
    battle.store_setting("automation.claim_event_medals.enabled", true);
    battle.build();

    EventTicks ticks;
    // Read and written by the tick function alone, so it needs no lock.
    bool returned = false;
    test::ScriptedAutomation& claim = battle.registry["claim_event_medals"];
    ASSERT_TRUE(claim.enabled());
    claim.wants_to_run_answers = true;
    claim.tick_answer = [&](const automations::StepContext& context) -> automations::StepEvent {
        const auto& state = context.game_state;
        // Ticks without an event record are not stored, so the ticks counted below all carry one.
        if (!state.event_rewards)
            return std::nullopt;
        const EventMissionsScreen& record = *state.event_rewards;
        ticks.add(EventTick{record, state.observed_scene});
        const auto tap_centre = [&](const common::Bounds& box) {
            // The gesture is sent with the input epoch of the frame on which the tap was decided.
            adb::execute_gesture(context.adb_device, context.frame.input_epoch,
                                 adb::Tap{box.x + box.width / 2, box.y + box.height / 2}, false);
        };
        // The entry may be tapped again on later ticks as long as the menu is still seen. Once the
        // return tap has been sent neither branch runs, so the script does not enter the events
        // screen a second time.
        if (record.entry && !returned)
            tap_centre(record.entry->bounds);
        else if (!record.quests.empty() && record.return_to_game && !returned) {
            // Set before the tap, so that a later tick on the same screen does not send another.
            returned = true;
            tap_centre(record.return_to_game->bounds);
        }
        return std::nullopt;
    };
    battle.start();

    // Looks for three calls in order: a tap that leads to the events screen, a capture of that
    // screen, and a tap that leads to the menu. Each call can advance the search by one step at
    // most, so the return tap counts only after a capture.
    ASSERT_TRUE(battle.wait_for_calls([](const std::vector<test::DeviceCall>& calls) {
        bool entered = false;
        bool seen_events = false;
        for (const auto& call : calls) {
            if (call.action == "tap" && call.to == std::optional<std::string>("events"))
                entered = true;
            else if (entered && call.action.starts_with("screencap") &&
                     call.screen == std::optional<std::string>("events"))
                seen_events = true;
            else if (seen_events && call.action == "tap" &&
                     call.to == std::optional<std::string>("menu"))
                return true;
        }
        return false;
    })) << battle.journal_text();

    // The first tick with an entry comes from the menu, where the badge drawn beside the star must
    // read as a notification.
    const auto on_menu = ticks.first([](const EventTick& t) { return t.record.entry.has_value(); });
    ASSERT_TRUE(on_menu);
    EXPECT_TRUE(on_menu->record.notification);
    EXPECT_FALSE(on_menu->record.in_events);

    const auto with_quests = [](const EventTick& t) { return !t.record.quests.empty(); };
    const auto on_events = ticks.first(with_quests);
    ASSERT_TRUE(on_events);
    const EventMissionsScreen& seen = on_events->record;
    EXPECT_TRUE(seen.in_events);
    EXPECT_TRUE(seen.missions_selected);
    EXPECT_NE(seen.layout, 0u);
    EXPECT_EQ(on_events->observed_scene, Scene::events);
    ASSERT_EQ(seen.quests.size(), 2u) << json::to_compact_text(event_missions_screen_json(seen));
    EXPECT_EQ(seen.quests[0].key, "Defeat 200 enemies");
    // The tier is the first number of the counter: 2/3 gives 2 and 1/3 gives 1.
    EXPECT_EQ(seen.quests[0].tier, 2u);
    ASSERT_TRUE(seen.quests[0].claim);
    EXPECT_EQ(seen.quests[0].claim->medals, 50u);
    EXPECT_EQ(seen.quests[1].key, "Open 3 chests");
    EXPECT_EQ(seen.quests[1].tier, 1u);
    EXPECT_FALSE(seen.quests[1].claim);

    // Back on the events screen, which reads the same on every capture, the engine's status
    // holds its record.
    const std::size_t before = ticks.size();
    // The script has finished tapping, so the device stays on this screen. The tick count was
    // taken before the switch, so older ticks cannot satisfy the wait.
    battle.device().set_screen("events");
    ASSERT_TRUE(ticks.wait(before, with_quests));
    // Starts from the current count and so asks for a further tick with quests after the one just
    // found.
    ASSERT_TRUE(ticks.wait(ticks.size(), with_quests));
    {
        // The lock is held while the status is read, and the block releases it before the engine
        // is stopped.
        auto held = battle.engine->lock_ignoring_poison();
        const json::Value status = engine::engine_status(*held);
        const json::Value& rewards = status["game_state"]["event_rewards"];
        ASSERT_TRUE(rewards.is_object()) << status.dump();
        // `seen` dates from the first visit. The picture is unchanged, so the record in the status
        // must give the same text.
        EXPECT_EQ(json::to_compact_text(rewards),
                  json::to_compact_text(game_state::event_missions_screen_json(seen)));
    }
    battle.stop();
    // Keeps the templates loaded here from reaching later cases in the same process.
    event_missions_templates().reset_for_tests();
}

}  // namespace
}  // namespace corvane::game_controls
