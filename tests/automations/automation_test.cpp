// The interface's shared defaults, describe, the registry table and the special ids.

#include "automations/automation.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automations/registry_table.hpp"
#include "game_state/game_state.hpp"
#include "json/value.hpp"
#include "support/test_frame.hpp"

namespace corvane::automations {
namespace {

// Implements only the operations without a shared default.
class BareAutomation final : public Automation {
public:
    std::string_view id() const override { return "bare"; }
    std::string_view description() const override { return "Does nothing."; }
    bool enabled() const override { return enabled_; }
    // Only stores the switch, which enabled() reads back; nothing else in this class depends on
    // it.
    void set_enabled(bool enabled) override { enabled_ = enabled; }
    json::Value settings_schema() override { return json::Value::array(); }
    void apply_settings(const json::Value&) override {}
    // Returns a fixed event whatever the context holds, so a test can recognise that this override
    // produced the answer.
    StepEvent tick(const StepContext&) override { return json::Value{{"event", "tick"}}; }
    void reset() override {}
    json::Value status_snapshot() override { return json::Value{{"state", "idle"}}; }

private:
    bool enabled_ = false;
};

TEST(AutomationDefaults, AnAutomationWithoutOverridesAnswersTheSharedDefaults) {
    BareAutomation automation;
    // The operations are called while this array is being built, on a freshly made automation and
    // before any of the hooks below run. The loop afterwards only compares the stored answers and
    // names the one that fails.
    const struct {
        const char* operation;
        bool answer;
    } questions[] = {
        {"busy", automation.busy()},
        {"confirming", automation.confirming()},
        {"game_out_of_view", automation.game_out_of_view()},
        {"browser_visit_active", automation.browser_visit_active()},
        {"runs_in_battle", automation.runs_in_battle()},
        {"wants_to_run", automation.wants_to_run()},
        {"holds_claims", automation.holds_claims()},
    };
    for (const auto& q : questions)
        EXPECT_FALSE(q.answer) << q.operation;
    // Both answers must test as false, meaning that an automation without overrides asks for no
    // frame interval and no recognition.
    EXPECT_FALSE(automation.frame_interval());
    EXPECT_FALSE(automation.recognition_request());

    // The frame stays in this local for the whole test because the calls below all work on the
    // object it points to.
    const auto frame = test::make_test_frame({});
    // Nothing is checked after these three calls; they show that the defaults accept ordinary
    // arguments without throwing, which would fail the test.
    automation.observe(GemObservation{GemDetection{}, std::nullopt, std::nullopt, "observed"});
    automation.discard_evidence(*frame, discard_reasons::screen_changed);
    automation.set_ocr_status(std::string("Workshop OCR unavailable: x"));
    const std::string device = "emulator-5554";
    // The step, idle and lost-capture hooks must all give an empty answer, so an automation that
    // overrides none of them produces no event from them.
    EXPECT_FALSE(automation.step_on_image(frame->colour, device, false));
    EXPECT_FALSE(automation.step_on_frame(*frame, device, true));
    EXPECT_FALSE(automation.poll_idle());
    EXPECT_FALSE(automation.on_capture_lost(device, false));

    const game_state::GameState state;
    // tick has no shared default, so this value comes from BareAutomation's own override.
    EXPECT_EQ(automation.tick(StepContext{*frame, state, device, false}),
              (json::Value{{"event", "tick"}}));
    EXPECT_TRUE(answer_true());
}

TEST(AutomationDescribe, TheDescriptorOfAnAutomationWithoutSettings) {
    // The class is local and its one object is declared at the closing brace. Its id and
    // description come from the registry instead of literals, so the expected text below also
    // depends on the static_gem entry.
    class StaticGemShape final : public Automation {
    public:
        std::string_view id() const override { return static_gem_id; }
        std::string_view description() const override {
            // Dereferencing is valid only because static_gem_id is in the table; an unknown id
            // yields an empty result, as the registry test shows for "scripted".
            return *registry_description(static_gem_id);
        }
        bool enabled() const override { return false; }
        void set_enabled(bool) override {}
        json::Value settings_schema() override { return json::Value::array(); }
        void apply_settings(const json::Value&) override {}
        StepEvent tick(const StepContext&) override { return no_event(); }
        void reset() override {}
        json::Value status_snapshot() override { return json::Value{{"state", "scanning"}}; }
    } automation;
    // The comparison is on exact text, so it fixes the key order, which is alphabetical, and the
    // lack of spaces. The id appears under "name", and an automation without settings still has an
    // empty "settings" array.
    EXPECT_EQ(json::to_compact_text(automation.describe()),
              R"({"description":"Claims Static gems.","enabled":false,"name":"static_gem",)"
              R"("settings":[],"status":{"state":"scanning"}})");
}

// Order matters as well as content: the demon mode registry test finds demon_mode at index 3 and
// farm_demon_mode at index 5 of the engine's registry, the same places they have in this list.
TEST(RegistryTable, FourteenIdsInOrderWithTheirTexts) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"static_gem", "Claims Static gems."},
        {"moving_gem", "Claims Moving gems."},
        {"restart_run", "Restarts the run when a battle ends."},
        {"demon_mode", "Keeps Demon Mode activated whenever it is available."},
        {"nuke_fleet", "Uses Nuke at scheduled fleet waves without ending the run."},
        {"farm_demon_mode",
         "Activates Demon Mode, waits for it to end, then surrenders and restarts the run to "
         "repeat. Equip the Demon Mode card and start a run before enabling."},
        {"farm_nuke",
         "Uses Nuke, then surrenders and restarts the run to repeat. Equip the Nuke card and "
         "start a run before enabling."},
        {"app_watchdog", "Keeps the game running and brings it back if interrupted."},
        {"workshop_upgrades", "Buys your selected Workshop upgrades during a run."},
        {"claim_guild_rewards", "Claims Guild reward chests."},
        {"claim_daily_missions", "Claims completed Daily missions and available weekly rewards."},
        {"claim_event_medals", "Claims medals from completed Event missions."},
        {"claim_weekly_gems",
         "Claims the free weekly gift through your device\xE2\x80\x99s browser."},
        {"claim_daily_gems", "Claims free daily gems from the in-game store."},
    };
    // The entries are copied into string pairs so that one comparison covers ids, texts, order and
    // count together.
    std::vector<std::pair<std::string, std::string>> table;
    for (const auto& entry : registry_table)
        table.emplace_back(entry.id, entry.description);
    EXPECT_EQ(table, expected);
    // Entry 12 is claim_weekly_gems. Its apostrophe is the typographic one, the UTF-8 bytes E2 80
    // 99, and this check fails if a plain ASCII apostrophe replaces it.
    EXPECT_EQ(registry_table[12].description.find('\''), std::string_view::npos);

    // The flag selects the farming variant: false gives demon_mode and true gives farm_demon_mode,
    // and the descriptions must follow the same choice.
    EXPECT_EQ(demon_mode_id(false), "demon_mode");
    EXPECT_EQ(demon_mode_id(true), "farm_demon_mode");
    EXPECT_EQ(demon_mode_description(true), registry_description("farm_demon_mode"));
    EXPECT_EQ(demon_mode_description(false), registry_description("demon_mode"));
    // An id outside the table gives an empty result, so callers have to check it before
    // dereferencing.
    EXPECT_FALSE(registry_description("scripted"));
}

TEST(RegistryTable, SpecialIds) {
    // The test is a case-sensitive prefix match on "claim_". The bare prefix already counts,
    // "claim" lacks the underscore, and "xclaim_a" has the prefix in the wrong place.
    const struct {
        const char* id;
        bool claim;
    } cases[] = {
        {"claim_daily_gems", true}, {"claim_", true},    {"claim", false},
        {"Claim_x", false},         {"xclaim_a", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_claim_automation(c.id), c.claim) << c.id;
    // These constants are compared with literals so that changing an id is noticed; the demon mode
    // registry test shows that ids also form stored keys, such as
    // "automation.demon_mode.settings".
    EXPECT_EQ(app_watchdog_id, "app_watchdog");
    EXPECT_EQ(workshop_upgrades_id, "workshop_upgrades");
    EXPECT_EQ(static_gem_id, "static_gem");
    EXPECT_EQ(moving_gem_id, "moving_gem");
}

}  // namespace
}  // namespace corvane::automations
