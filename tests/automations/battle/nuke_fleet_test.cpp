// nuke_fleet on a fake clock with a scripted input port, a wave tracker fed readings on explicit
// instants and a real settings store: settings and schema, construction from the store and
// config.yaml, the claim hold, the fire checks, the fire routine with its new-run detection and
// its stored wave, targets a run has already passed, and the status.

#include "automations/battle/nuke_fleet.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "db/settings.hpp"
#include "support/automations/scripted_input_port.hpp"
#include "support/game_state/builders.hpp"
#include "support/poison.hpp"
#include "support/sqlite_faults.hpp"
#include "support/store_fixture.hpp"
#include "support/test_frame.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using common::LogLevel;

// Log target of the object's lines; the fixture's log checks find a message only under this text.
constexpr const char* kTarget = "app_lib::automations::nuke_fleet";
// Used for both the frame and the geometry in the snapshot, so they agree unless a test changes
// one. The box checks at the edges are worked out from these sizes too.
constexpr int kWidth = 1080;
constexpr int kHeight = 2400;

// A parse failure is recorded but not fatal, as ASSERT cannot be used in a function that returns a
// value; the caller goes on with an empty object.
json::Value parsed(const std::string& text) {
    auto value = json::parse_json_value(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(json::Value::object());
}

// Same approach as parsed, for config text: the failure names the text and a default value is
// returned.
resources::YamlValue yaml(const std::string& text) {
    auto value = resources::YamlValue::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(resources::YamlValue{});
}

// The Nuke's box, centred at (540, 2000).
common::Target nuke_at(int x = 480, int y = 1940, int w = 120, int h = 120,
                       double confidence = 0.913) {
    // The default confidence of 0.913 clears the default threshold of 0.8, and the event in the
    // live fire test must show it unchanged.
    return common::Target{common::Bounds{x, y, w, h}, confidence};
}

// How one tick's frame and snapshot differ from a current battle frame with the Nuke ready.
struct Shot {
    // Age of the frame at the tick, counted back from the fake clock.
    common::Duration age{};
    // When empty, the port's current epoch is used, so the frame counts as current; a value makes
    // it a frame from another epoch.
    std::optional<std::uint64_t> epoch;
    // Added to the frame's capture instant to stamp the snapshot. Anything but zero means that the
    // snapshot describes a different capture.
    common::Duration snapshot_offset{};
    game_state::AppVisibility visibility = game_state::AppVisibility::foreground;
    game_state::Scene observed_scene = game_state::Scene::battle;
    std::optional<game_state::FrameGeometry> geometry =
        game_state::FrameGeometry{1, 1, kWidth, kHeight};
    // When false the snapshot has no run controls at all, and the three fields below are not used.
    bool run_controls = true;
    bool battle_visible = true;
    game_state::NukeState nuke = game_state::NukeState::ready;
    std::optional<common::Target> target = nuke_at();
};

// Shortens the rows that change only the Nuke's box or its confidence.
Shot with_target(common::Target target) {
    Shot shot;
    shot.target = target;
    return shot;
}

// A fleet with its real store and tracker. A test feeds wave readings, then ticks with a Shot that
// says how frame and snapshot differ from the ideal case, and looks at the port, the stored key
// and the log.
class NukeFleetTest : public ::testing::Test {
protected:
    // Built in the constructor body, when all members exist, so the log capture already sees what
    // construction writes.
    NukeFleetTest() { fleet = make(""); }

    // Switched on after the build because a config without an enabled key leaves the fleet off.
    // Each call gives a separate fleet on the same store, tracker, clock and port, which is how
    // the tests imitate a restart.
    std::unique_ptr<NukeFleet> make(const std::string& config_yaml) {
        auto made = new_nuke_fleet(database, waves, yaml(config_yaml + "\n"), clock, port);
        made->set_enabled(true);
        return made;
    }

    // Two readings 5 ms apart ending now: the tracker confirms `current` with `scheduled` as the
    // lower reading (equal when not given).
    void feed(std::int64_t scheduled, std::optional<std::int64_t> tier = 14,
              std::optional<std::int64_t> current = std::nullopt) {
        // Moves on by more than the 5 ms between the two readings. The earlier reading of this
        // pair is then still later than the last one of the previous pair, and the instants keep
        // rising.
        clock->advance(10ms);
        // A plain lock, which fails on a poisoned tracker. A test that poisons it has to feed its
        // readings first.
        auto held = waves->lock();
        ASSERT_TRUE(held);
        const common::MonoTime now = clock->now_mono();
        wave_tracker::update_wave_reading(
            **held, true, wave_tracker::WaveReading::read(scheduled, tier), now - 5ms);
        wave_tracker::update_wave_reading(
            **held, true, wave_tracker::WaveReading::read(current.value_or(scheduled), tier), now);
    }

    StepEvent tick(const Shot& shot = {}, bool dry_run = false) {
        return tick_on(*fleet, shot, dry_run);
    }

    // Builds the snapshot from the frame just made, so capture instants agree unless the Shot
    // shifts them. The fleet is a parameter for the tests that make a new one for each row.
    StepEvent tick_on(NukeFleet& target, const Shot& shot = {}, bool dry_run = false) {
        test::TestFrameSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.input_epoch = shot.epoch.value_or(port->epoch);
        spec.captured_at = clock->now_mono() - shot.age;
        const auto frame = test::make_test_frame(spec);
        game_state::GameState state =
            test::full_snapshot(frame->captured_at + shot.snapshot_offset);
        state.frame = shot.geometry;
        state.visibility = shot.visibility;
        state.observed_scene = shot.observed_scene;
        if (shot.run_controls) {
            state.run_controls->battle_visible = shot.battle_visible;
            state.run_controls->nuke = shot.nuke;
            state.run_controls->nuke_target = shot.target;
        } else {
            state.run_controls.reset();
        }
        return target.tick(StepContext{*frame, state, serial, dry_run});
    }

    // Tells two cases apart: an empty optional means that the key has no row, while a JSON null is
    // a row that was written to clear the wave. A failed read is reported as a test failure.
    std::optional<json::Value> stored() {
        auto value = db::get_setting(*database, nuke_fleet_wave_key);
        EXPECT_TRUE(value.has_value());
        return value.value_or(std::nullopt);
    }

    // Writes the key past the fleet, which reads it when it is built. Tests that want the value
    // restored therefore make a new fleet afterwards.
    void store(const json::Value& value) {
        ASSERT_TRUE(db::set_setting(*database, nuke_fleet_wave_key, value).has_value());
    }

    // Makes every later write of the wave fail. Both triggers are needed, since saving a setting
    // may insert a new row or update an existing one; the condition on the key leaves other
    // settings writable.
    void fail_wave_writes(std::string_view message) {
        ASSERT_TRUE(database->run_holding_lock([&](sqlite3* connection) {
            const std::string only = "NEW.key = '" + std::string(nuke_fleet_wave_key) + "'";
            test::install_failing_trigger(connection, test::SqlWrite::insert, "settings", message,
                                          only);
            test::install_failing_trigger(connection, test::SqlWrite::update, "settings", message,
                                          only);
        }));
    }

    std::string status() { return json::to_compact_text(fleet->status_snapshot()); }

    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    std::shared_ptr<test::ScriptedInputPort> port = std::make_shared<test::ScriptedInputPort>();
    // Shared with the fleet, so feeding, clearing or poisoning it here changes what the next tick
    // sees.
    SharedWaveTracker waves = std::make_shared<common::PoisonMutex<wave_tracker::WaveTracker>>();
    // Declared above database, whose initialiser opens the store through it.
    db::testing::StoreFixture files;
    std::shared_ptr<db::Database> database = files.open();
    // Filled in by the constructor body and replaced by tests that need a fleet built from another
    // stored wave.
    std::unique_ptr<NukeFleet> fleet;
    common::LogCapture log;
    const std::string serial = "SIM123";
};

// Entries are compared as whole texts, which fixes their bounds, steps and number style as well as
// their order. The raw strings use the j delimiter because labels such as First Wave (custom)
// contain a parenthesis followed by a quote.
TEST_F(NukeFleetTest, TheSchemaHasSevenEntriesWithTheTierOptions) {
    const json::Value schema = fleet->settings_schema();
    ASSERT_EQ(schema.size(), 7u);
    std::vector<std::string> keys;
    for (const json::Value& entry : schema)
        keys.push_back(entry["key"].get<std::string>());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"mode", "first_wave", "interval_waves", "tier",
                                        "include_bonus", "match_threshold", "post_tap_cooldown"}));
    EXPECT_EQ(json::to_compact_text(schema[0]),
              R"j({"key":"mode","label":"Schedule","options":[{"label":"Predefined fleets",)j"
              R"j("value":"fleet_table"},{"label":"Custom waves","value":"custom"}],)j"
              R"j("type":"select","value":"fleet_table"})j");
    EXPECT_EQ(json::to_compact_text(schema[1]),
              R"j({"key":"first_wave","label":"First Wave (custom)","max":1000000,"min":1,)j"
              R"j("step":1,"type":"number","value":2500})j");
    EXPECT_EQ(json::to_compact_text(schema[2]),
              R"j({"key":"interval_waves","label":"Every X Waves (custom)","max":1000000,"min":1,)j"
              R"j("step":1,"type":"number","value":1000})j");
    // The form offers the automatic choice first and then the 25 table rows, hence 26 options.
    const json::Value& tiers = schema[3]["options"];
    ASSERT_EQ(tiers.size(), 26u);
    EXPECT_EQ(json::to_compact_text(tiers[0]),
              R"j({"label":"Automatic (current tier)","value":"auto"})j");
    const json::Value table = nuke_tier_options();
    // Shifted by one: table option 0, tier 1, is form option 1, because the automatic entry takes
    // index 0.
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(tiers[i + 1], table[i]) << i;
    EXPECT_EQ(schema[3]["value"], "auto");
    EXPECT_EQ(schema[3]["label"], "Fleet Tier");
    EXPECT_EQ(
        json::to_compact_text(schema[4]),
        R"j({"key":"include_bonus","label":"Include Bonus Fleets","type":"bool","value":true})j");
    EXPECT_EQ(json::to_compact_text(schema[5]),
              R"j({"key":"match_threshold","label":"Button Match Threshold","max":1,"min":0.5,)j"
              R"j("step":0.05,"type":"number","value":0.8})j");
    EXPECT_EQ(json::to_compact_text(schema[6]),
              R"j({"key":"post_tap_cooldown","label":"Post-Tap Cooldown (s)","max":60,"min":0,)j"
              R"j("step":1,"type":"number","value":5.0})j");

    // The value in each entry is the current setting and not the default, so the schema has to be
    // asked for again after a change.
    fleet->apply_settings(parsed(R"j({"mode":"custom","tier":"legends","first_wave":7})j"));
    const json::Value changed = fleet->settings_schema();
    EXPECT_EQ(changed[0]["value"], "custom");
    EXPECT_EQ(json::to_compact_text(changed[1]["value"]), "7");
    EXPECT_EQ(changed[3]["value"], "legends");
}

// Texts must match a listed choice exactly and numbers must have the right type, otherwise the old
// value stays. A whole number out of range is clamped, so 2000000 becomes 1000000, but
// 9223372036854775808 does not fit a signed 64-bit integer and leaves 2500 in place. An enabled
// key in the patch has no effect.
TEST_F(NukeFleetTest, ApplySettingsTakesListedTextsAndBoundedIntegersOnly) {
    struct Case {
        std::string patch;
        // A check on the one setting the row is about; settings differ in type, so a function fits
        // where an expected value would not.
        std::function<bool(const NukeFleet&)> holds;
    };
    const std::vector<Case> cases = {
        {R"j({"mode":"Custom"})j",
         [](const NukeFleet& f) { return f.mode() == FleetMode::fleet_table; }},
        {R"j({"mode":"custom"})j",
         [](const NukeFleet& f) { return f.mode() == FleetMode::custom; }},
        {R"j({"tier":"25"})j", [](const NukeFleet& f) { return f.tier() == "auto"; }},
        {R"j({"tier":"Legends"})j", [](const NukeFleet& f) { return f.tier() == "auto"; }},
        {R"j({"tier":"01"})j", [](const NukeFleet& f) { return f.tier() == "auto"; }},
        {R"j({"tier":7})j", [](const NukeFleet& f) { return f.tier() == "auto"; }},
        {R"j({"tier":"legends"})j", [](const NukeFleet& f) { return f.tier() == "legends"; }},
        {R"j({"tier":"7"})j", [](const NukeFleet& f) { return f.tier() == "7"; }},
        {R"j({"first_wave":0})j", [](const NukeFleet& f) { return f.first_wave() == 1; }},
        {R"j({"first_wave":2000000})j",
         [](const NukeFleet& f) { return f.first_wave() == 1000000; }},
        {R"j({"first_wave":2.5})j", [](const NukeFleet& f) { return f.first_wave() == 2500; }},
        {R"j({"first_wave":9223372036854775808})j",
         [](const NukeFleet& f) { return f.first_wave() == 2500; }},
        {R"j({"interval_waves":-4})j", [](const NukeFleet& f) { return f.interval_waves() == 1; }},
        {R"j({"interval_waves":"10"})j",
         [](const NukeFleet& f) { return f.interval_waves() == 1000; }},
        {R"j({"include_bonus":"true"})j", [](const NukeFleet& f) { return f.include_bonus(); }},
        {R"j({"include_bonus":false})j", [](const NukeFleet& f) { return !f.include_bonus(); }},
        {R"j({"match_threshold":0.3})j",
         [](const NukeFleet& f) { return f.match_threshold() == 0.5; }},
        {R"j({"match_threshold":2})j",
         [](const NukeFleet& f) { return f.match_threshold() == 1.0; }},
        {R"j({"match_threshold":"0.9"})j",
         [](const NukeFleet& f) { return f.match_threshold() == 0.8; }},
        {R"j({"post_tap_cooldown":-1})j",
         [](const NukeFleet& f) { return f.post_tap_cooldown() == 0.0; }},
        {R"j({"post_tap_cooldown":600})j",
         [](const NukeFleet& f) { return f.post_tap_cooldown() == 60.0; }},
        {R"j({"post_tap_cooldown":2.5,"enabled":false})j",
         [](const NukeFleet& f) { return f.post_tap_cooldown() == 2.5 && f.enabled(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch);
        auto fresh = make("");
        // Separates the moment of construction from the moment of the patch. Without it,
        // not_before could equal the clock simply because the fleet had just been made.
        clock->advance(1s);
        fresh->apply_settings(parsed(c.patch));
        EXPECT_TRUE(c.holds(*fresh));
        EXPECT_EQ(fresh->not_before(), clock->now_mono());
    }
    clock->advance(1s);
    // A patch with no settings still moves not_before to the present, and so does an array, which
    // is not even an object. Any call therefore ends a running cooldown.
    fleet->apply_settings(json::Value::object());
    EXPECT_EQ(fleet->not_before(), clock->now_mono());
    clock->advance(1s);
    fleet->apply_settings(json::Value::array());
    EXPECT_EQ(fleet->not_before(), clock->now_mono());
}

// Zero, negative, fractional and non-numeric values all count as no wave fired, the same as a
// missing row, so a damaged entry cannot become the reference for the schedule.
TEST_F(NukeFleetTest, ConstructionRestoresOnlyAPositiveStoredInteger) {
    struct Case {
        std::string what;
        std::optional<json::Value> value;
        std::optional<std::int64_t> restored;
    };
    const std::vector<Case> cases = {
        {"2495", json::Value(2495), 2495},          {"0", json::Value(0), std::nullopt},
        {"-1", json::Value(-1), std::nullopt},      {"4600.5", json::Value(4600.5), std::nullopt},
        {"a text", json::Value("x"), std::nullopt}, {"null", json::Value(nullptr), std::nullopt},
        {"no row", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new store for each row, since the row without a value needs a key that was never
        // written, not one left over from the row before.
        db::testing::StoreFixture fresh_files;
        database = fresh_files.open();
        if (c.value)
            store(*c.value);
        EXPECT_EQ(make("")->last_fired_wave(), c.restored);
    }

    // Back to the fixture's own store, now with a valid wave in it. Since only the read fails, an
    // empty result shows that construction carries on without the wave.
    database = files.open();
    store(json::Value(2495));
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::install_read_fault(connection, 1); }));
    EXPECT_EQ(make("")->last_fired_wave(), std::nullopt);
}

// Only a real true switches the fleet on; yes does not. Settings in the section go through the
// same rules as a patch, so 0.3 becomes 0.5 and tier 25 is ignored. The switch is read separately,
// which is why the row with .inf is enabled but keeps the automatic tier.
TEST_F(NukeFleetTest, TheConfigSectionSetsTheSwitchAndTheSettings) {
    struct Case {
        std::string yaml;
        bool enabled;
        std::string tier;
        double threshold;
    };
    const std::vector<Case> cases = {
        {"nuke_fleet:\n  tier: \"18\"", false, "18", 0.8},
        {"nuke_fleet:\n  enabled: yes\n  match_threshold: 0.3", false, "auto", 0.5},
        {"nuke_fleet:\n  enabled: true\n  tier: legends", true, "legends", 0.8},
        {"nuke_fleet:\n  enabled: false\n  tier: \"25\"", false, "auto", 0.8},
        // A section that does not convert (a float that is not finite) applies no settings.
        {"nuke_fleet:\n  enabled: true\n  tier: \"18\"\n  other: .inf", true, "auto", 0.8},
        {"nuke_fleet: [enabled, true]", false, "auto", 0.8},
        {"nuke_fleet: 5", false, "auto", 0.8},
        {"static_gem:\n  enabled: true", false, "auto", 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaml);
        // Calls the factory directly, because make would switch the fleet on and hide what the
        // config decided.
        auto made = new_nuke_fleet(database, waves, yaml(c.yaml), clock, port);
        EXPECT_EQ(made->enabled(), c.enabled);
        EXPECT_EQ(made->tier(), c.tier);
        EXPECT_EQ(made->match_threshold(), c.threshold);
    }
}

// Target 2495 minus ten gives 2485, the first wave at which claims are held. The mark is set by a
// tick, while holds_claims compares it with the clock each time it is asked, so the hold runs out
// without another tick.
TEST_F(NukeFleetTest, TheHoldStartsTenWavesBeforeTheTargetAndLastsNinetySeconds) {
    fleet->apply_settings(parsed(R"j({"tier":"14"})j"));
    feed(2485);
    tick();
    ASSERT_TRUE(fleet->hold_mark());
    EXPECT_EQ(fleet->hold_mark()->target_wave, 2495);
    // Kept so the later checks can show that the same hold goes on and can count ninety seconds
    // from its true start.
    const common::MonoTime since = fleet->hold_mark()->since;
    EXPECT_TRUE(fleet->holds_claims());
    feed(2486);
    tick();
    EXPECT_EQ(fleet->hold_mark()->since, since);  // not renewed
    EXPECT_EQ(log.count(LogLevel::info, kTarget,
                        "Nuke Fleet holding claim visits for wave 2495 (current 2485)"),
              1u);
    // The count above pins the full message; this one uses only its start, so a second hold line
    // naming wave 2486 would be noticed too.
    EXPECT_EQ(log.count(LogLevel::info, kTarget, "holding claim visits"), 1u);

    // Switching off suspends the answer but does not lose the mark: after switching on again the
    // same hold is still running.
    fleet->set_enabled(false);
    EXPECT_FALSE(fleet->holds_claims());
    fleet->set_enabled(true);
    // feed has moved the clock since the hold began, so the step is worked out from the mark. It
    // lands on 89.999 s, the last checked instant at which claims are held, and 1 ms more ends the
    // hold.
    clock->advance(since + 89999ms - clock->now_mono());
    EXPECT_TRUE(fleet->holds_claims());
    clock->advance(1ms);
    EXPECT_FALSE(fleet->holds_claims());

    // Eleven waves before the target is outside the window, so the tick removes the mark itself,
    // not just its effect.
    feed(2484);
    tick();
    EXPECT_FALSE(fleet->hold_mark());
    EXPECT_FALSE(fleet->holds_claims());
}

// In automatic mode the tier comes from the tracker. Neither a tier without a row nor a missing
// one may fall back to some other schedule: next_wave is null, although the current wave is known.
TEST_F(NukeFleetTest, AnAutomaticTierThatHasNoRowGivesNoTarget) {
    for (std::optional<std::int64_t> tier :
         {std::optional<std::int64_t>(25), std::optional<std::int64_t>()}) {
        SCOPED_TRACE(tier ? "tier 25" : "no tier");
        // Drops the first row's tier and wave, so that the second row really has no tier.
        waves->lock_ignoring_poison()->clear();
        auto fresh = make("");
        feed(2495, tier);
        EXPECT_FALSE(tick_on(*fresh));
        EXPECT_FALSE(fresh->hold_mark());
        EXPECT_EQ(json::to_compact_text(fresh->status_snapshot()),
                  R"j({"current_wave":2495,"fires":0,"holding_claims":false,"next_wave":null,)j"
                  R"j("state":"waiting_for_tier"})j");
    }
    EXPECT_TRUE(port->calls.empty());
}

// Every row starts from a Shot that taps and changes one thing, so a refusal can be put down to
// that check. Limits are tested from both sides: 2 s old is accepted and 2.001 s is not; a box
// with x 960 and width 120 ends at 1080 and fits, while x 961 ends at 1081 and does not.
TEST_F(NukeFleetTest, EveryFireCheckMustPass) {
    struct Case {
        std::string what;
        Shot shot;
        bool taps;
        double threshold = 0.8;
    };
    // Makes a default Shot and lets the row alter it, so a row shows only its difference.
    auto shot = [](auto change) {
        Shot s;
        change(s);
        return s;
    };
    const std::vector<Case> cases = {
        {"a current frame", Shot{}, true},
        {"2.000 s old", shot([](Shot& s) { s.age = 2s; }), true},
        {"2.001 s old", shot([](Shot& s) { s.age = 2001ms; }), false},
        {"another capture instant", shot([](Shot& s) { s.snapshot_offset = 1ms; }), false},
        {"another epoch", shot([](Shot& s) { s.epoch = 1000; }), false},
        {"background", shot([](Shot& s) { s.visibility = game_state::AppVisibility::background; }),
         false},
        {"observed scene home", shot([](Shot& s) { s.observed_scene = game_state::Scene::home; }),
         false},
        {"no geometry", shot([](Shot& s) { s.geometry.reset(); }), false},
        {"geometry of another size", shot([](Shot& s) {
             s.geometry = game_state::FrameGeometry{1, 1, kWidth, kHeight - 1};
         }),
         false},
        {"no run controls", shot([](Shot& s) { s.run_controls = false; }), false},
        {"battle not visible", shot([](Shot& s) { s.battle_visible = false; }), false},
        {"nuke absent", shot([](Shot& s) { s.nuke = game_state::NukeState::absent; }), false},
        {"nuke unknown", shot([](Shot& s) { s.nuke = game_state::NukeState::unknown; }), false},
        {"no nuke target", shot([](Shot& s) { s.target.reset(); }), false},
        {"confidence 0.79", with_target(nuke_at(480, 1940, 120, 120, 0.79)), false},
        {"confidence 0.8", with_target(nuke_at(480, 1940, 120, 120, 0.8)), true},
        {"confidence 0.949 at 0.95", with_target(nuke_at(480, 1940, 120, 120, 0.949)), false, 0.95},
        {"x -1", with_target(nuke_at(-1, 1940)), false},
        {"y -1", with_target(nuke_at(480, -1)), false},
        {"width 0", with_target(nuke_at(480, 1940, 0, 120)), false},
        {"height 0", with_target(nuke_at(480, 1940, 120, 0)), false},
        {"x + width = W + 1", with_target(nuke_at(kWidth - 119, 1940)), false},
        {"x + width = W", with_target(nuke_at(kWidth - 120, 1940)), true},
        {"y + height = H + 1", with_target(nuke_at(480, kHeight - 119)), false},
        {"y + height = H", with_target(nuke_at(480, kHeight - 120)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row has to begin before the first fleet. A tap in an earlier row stored 2495, and a
        // fleet restored from that would aim at 3495 and refuse for the wrong reason; null is
        // restored as no wave.
        waves->lock_ignoring_poison()->clear();
        store(json::Value(nullptr));
        auto fresh = make("");
        fresh->apply_settings(json::Value{{"match_threshold", c.threshold}});
        feed(2495);
        // The port is shared by all rows, so taps are counted as the difference over this one
        // tick.
        const std::size_t before = port->calls.size();
        const StepEvent event = tick_on(*fresh, c.shot);
        EXPECT_EQ(event.has_value(), c.taps);
        EXPECT_EQ(port->calls.size() - before, c.taps ? 1u : 0u);
    }
}

// The box starts at (480, 1940) and is 120 wide and high, so its centre is (540, 2000). After an
// accepted tap the wave is kept in memory and in the store, and the cooldown starts.
TEST_F(NukeFleetTest, ALiveFireTapsTheCentreStoresTheWaveAndMovesTheTargetOn) {
    feed(2495);
    const StepEvent event = tick();
    ASSERT_TRUE(event);
    EXPECT_EQ(json::to_compact_text(*event),
              R"j({"automation":"nuke_fleet","confidence":0.913,"dry_run":false,)j"
              R"j("event":"nuke_fleet_fired","target_wave":2495,"wave":2495,"x":540,"y":2000})j");
    ASSERT_EQ(port->calls.size(), 1u);
    EXPECT_EQ(port->calls[0].action, adb::InputAction(adb::Tap{540, 2000}));
    EXPECT_EQ(port->calls[0].serial, serial);
    EXPECT_FALSE(port->calls[0].dry_run);
    ASSERT_TRUE(stored());
    EXPECT_EQ(json::to_compact_text(*stored()), "2495");
    EXPECT_EQ(fleet->last_fired_wave(), 2495);
    EXPECT_EQ(fleet->fires(), 1u);
    EXPECT_EQ(fleet->not_before(), clock->now_mono() + 5s);

    // The same wave again: the target has moved on, and the cooldown holds besides.
    feed(2495);
    EXPECT_FALSE(tick());
    // Passes the cooldown of five seconds, so the refusal at 2496 can only come from the target
    // having moved to 3495.
    clock->advance(6s);
    feed(2496);
    EXPECT_FALSE(tick());
    EXPECT_EQ(port->calls.size(), 1u);
    EXPECT_EQ(fleet->status_snapshot()["next_wave"], 3495);
}

// The tap has already gone out when the store fails, so it cannot be taken back. The position
// still moves in memory, which keeps the fleet from firing again at the same wave, while the key
// remains without a row.
TEST_F(NukeFleetTest, AFailedStoreAfterTheTapKeepsTheEventAndThePosition) {
    fail_wave_writes("disk full");
    feed(2495);
    const StepEvent event = tick();
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["event"], "nuke_fleet_fired");
    EXPECT_TRUE(log.contains(LogLevel::error, kTarget, "Nuke Fleet persistence failed: "));
    EXPECT_TRUE(log.contains(LogLevel::error, kTarget, "disk full"));
    EXPECT_EQ(fleet->last_fired_wave(), 2495);
    EXPECT_FALSE(stored());
}

// A refusal must leave no trace in the position, the store or the count, because the fleet is
// still due. The error is shown as JSON: a quoted text, or null when the reply has none.
TEST_F(NukeFleetTest, ARefusedTapLeavesNoCooldownAndNoStoredWave) {
    port->reply(json::Value{
        {"ok", false}, {"error", "Screen changed after capture or a manual gesture is active"}});
    feed(2495);
    EXPECT_FALSE(tick());
    EXPECT_TRUE(log.contains(
        LogLevel::warn, kTarget,
        R"j(Nuke Fleet tap failed: "Screen changed after capture or a manual gesture is active")j"));
    EXPECT_FALSE(stored());
    EXPECT_EQ(fleet->fires(), 0u);
    EXPECT_FALSE(fleet->last_fired_wave());

    port->reply(json::Value{{"ok", false}});
    feed(2495);
    EXPECT_FALSE(tick());
    EXPECT_TRUE(log.contains(LogLevel::warn, kTarget, "Nuke Fleet tap failed: null"));

    // No cooldown: the very next check taps.
    feed(2495);
    EXPECT_TRUE(tick());
    // Two refused taps and the accepted one; a refusal is still a call on the port.
    EXPECT_EQ(port->calls.size(), 3u);
}

// A dry run still calls the port, with its flag set, and keeps its position apart from the live
// one, in memory. Switching between the modes must neither hide a fleet the live schedule owes nor
// overwrite the stored wave.
TEST_F(NukeFleetTest, ADryRunKeepsItsOwnPositionAndNeverWritesTheKey) {
    feed(2495);
    const StepEvent event = tick({}, true);
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["dry_run"], true);
    ASSERT_EQ(port->calls.size(), 1u);
    EXPECT_TRUE(port->calls[0].dry_run);
    EXPECT_EQ(fleet->dry_run_fired_wave(), 2495);
    EXPECT_FALSE(fleet->last_fired_wave());
    EXPECT_FALSE(stored());
    // The status follows the dry position here: live nothing has fired, so the live target would
    // still be 2495.
    EXPECT_EQ(fleet->status_snapshot()["next_wave"], 3495);

    // Live within the dry cooldown: the dry position is dropped, the cooldown with it, and the
    // live schedule fires its own first fleet.
    clock->advance(1s);
    feed(2495);
    ASSERT_TRUE(tick());
    EXPECT_FALSE(fleet->dry_run_fired_wave());
    EXPECT_EQ(json::to_compact_text(*stored()), "2495");

    // Back to dry: it starts from the live position; nothing is due.
    clock->advance(6s);
    feed(2496);
    EXPECT_FALSE(tick({}, true));
    // The change of mode also ends the live cooldown, setting not_before to the present instant.
    EXPECT_EQ(fleet->not_before(), clock->now_mono());
    EXPECT_TRUE(fleet->last_dry_run());
    EXPECT_EQ(fleet->status_snapshot()["next_wave"], 3495);

    // A new run seen in a dry run leaves the stored wave alone.
    clock->advance(6s);
    feed(40);
    feed(40);
    EXPECT_FALSE(tick({}, true));
    // Zero and not empty: the new run starts the dry schedule from the beginning without falling
    // back to the live 2495.
    EXPECT_EQ(fleet->dry_run_fired_wave(), 0);
    EXPECT_EQ(json::to_compact_text(*stored()), "2495");
    // One dry tap and one live tap; neither the return to dry mode nor the new run adds another.
    EXPECT_EQ(port->calls.size(), 2u);
}

// Takes the facts away one at a time: first their freshness, then the scheduled wave, then
// visibility, and last the whole tracker. None of these ticks may tap.
TEST_F(NukeFleetTest, TheFireRoutineNeedsAFreshScheduledWave) {
    feed(2495);
    // The readings are just over six seconds old at the tick, too old to act on.
    clock->advance(6001ms);
    EXPECT_FALSE(tick());
    feed(2495);
    // Only the scheduled wave is removed. The tick has to stop before it records a last seen wave,
    // or the new-run check would later compare with a value that was never scheduled.
    waves->lock_ignoring_poison()->scheduled_wave.reset();
    EXPECT_FALSE(tick());
    EXPECT_FALSE(fleet->last_seen_wave());
    waves->lock_ignoring_poison()->visible = false;
    EXPECT_FALSE(tick());
    EXPECT_TRUE(port->calls.empty());

    // A poisoned tracker gives no facts at all.
    fleet = make("");
    // Fed before the poisoning, because feed needs a healthy lock; the wave is in the tracker and
    // must still not be used.
    feed(2495);
    test::poison(*waves);
    EXPECT_FALSE(tick());
    EXPECT_TRUE(port->calls.empty());
    EXPECT_EQ(status(),
              R"j({"current_wave":null,"fires":0,"holding_claims":false,"next_wave":null,)j"
              R"j("state":"waiting_for_tier"})j");
    // With a fixed tier the next wave comes from the table alone, so the status can name 2495 even
    // when the tracker gives nothing.
    fleet->apply_settings(parsed(R"j({"tier":"14"})j"));
    EXPECT_EQ(status(),
              R"j({"current_wave":null,"fires":0,"holding_claims":false,"next_wave":2495,)j"
              R"j("state":"waiting_for_wave"})j");
}

// Three signs of a new run are tried: a wave below the stored reference, a wave below the last
// seen one, and a changed tier. Each drops the reference, after which the schedule starts again at
// 2495.
TEST_F(NukeFleetTest, ANewRunClearsTheStoredWaveBeforeTheScheduleStartsAgain) {
    // A scheduled wave below the reference: null first, then the first fleet fires.
    store(json::Value(3495));
    fleet = make("");
    ASSERT_EQ(fleet->last_fired_wave(), 3495);
    // Wave 2495 is below the restored 3495, so the old reference goes. The first fleet is then due
    // at this very wave, and the same tick fires it.
    feed(2495);
    ASSERT_TRUE(tick());
    EXPECT_EQ(json::to_compact_text(*stored()), "2495");

    // Below the last seen wave: null, and the schedule waits for its first fleet.
    clock->advance(6s);
    feed(2300);
    feed(2300);
    EXPECT_FALSE(tick());
    // The key is cleared by writing null, so the row stays and stored returns a value.
    EXPECT_EQ(json::to_compact_text(*stored()), "null");
    EXPECT_FALSE(fleet->last_fired_wave());
    EXPECT_EQ(fleet->last_seen_wave(), 2300);
    EXPECT_EQ(fleet->status_snapshot()["next_wave"], 2495);

    // A fresh tier other than the last seen one.
    store(json::Value(1000));
    fleet = make("");
    // Establishes 15 as the last seen tier. The wave then rises from 1490 to 1495 and stays above
    // the stored 1000, so only the change of tier can mark the later reading as a new run.
    feed(1490, 15);
    EXPECT_FALSE(tick());
    EXPECT_EQ(fleet->last_seen_tier(), 15);
    feed(1495, 14);
    feed(1495, 14);
    EXPECT_FALSE(tick());
    EXPECT_EQ(json::to_compact_text(*stored()), "null");
    EXPECT_EQ(fleet->last_seen_tier(), 14);
    EXPECT_EQ(fleet->status_snapshot()["next_wave"], 2495);
    // The single call is the tap in the first part; the two later resets send none.
    EXPECT_EQ(port->calls.size(), 1u);
}

// The opposite order to a fire: the reset is stored before any tap, so a failure can still stop
// the fleet. The position is left as it was, which makes the next check find the same new run and
// try the write again.
TEST_F(NukeFleetTest, AFailedResetStoreTapsNothingAndTheNextCheckSeesTheNewRunAgain) {
    store(json::Value(3495));
    fleet = make("");
    // Set up after the wave is stored and the fleet is built, since from here on writes to the key
    // fail.
    fail_wave_writes("read-only");
    feed(2495);
    EXPECT_FALSE(tick());
    EXPECT_TRUE(log.contains(LogLevel::error, kTarget, "Nuke Fleet reset failed: "));
    EXPECT_TRUE(log.contains(LogLevel::error, kTarget, "read-only"));
    EXPECT_TRUE(port->calls.empty());
    EXPECT_EQ(json::to_compact_text(*stored()), "3495");

    // Removes the first error, so the next check proves that the second tick reported one of its
    // own.
    log.clear();
    feed(2495);
    EXPECT_FALSE(tick());
    EXPECT_TRUE(log.contains(LogLevel::error, kTarget, "Nuke Fleet reset failed: "));
    EXPECT_TRUE(port->calls.empty());
}

// Firing late would waste the Nuke on a wave without a fleet. The reference jumps to the run's own
// wave instead, in memory and in the store, and the next target is counted from there: after 5000
// it is 2495 + 3 * 1000 = 5495.
TEST_F(NukeFleetTest, ATargetTheRunHasPassedIsSkippedNotFired) {
    // Enabled in the middle of a run: the fleet at 2495 is long gone.
    feed(5000);
    EXPECT_FALSE(tick());
    EXPECT_TRUE(port->calls.empty());
    EXPECT_TRUE(
        log.contains(LogLevel::info, kTarget, "Nuke Fleet skipped wave 2495 (current 5000)"));
    EXPECT_EQ(fleet->last_fired_wave(), 5000);
    EXPECT_EQ(json::to_compact_text(*stored()), "5000");
    EXPECT_EQ(fleet->status_snapshot()["next_wave"], 5495);

    // A new run from a later position: null, then the skip to the run's wave.
    store(json::Value(9495));
    fleet = make("");
    log.clear();
    // Below the restored 9495, so the tick first sees a new run. The target goes back to 2495,
    // which 3000 has also passed, and one tick thus does both the reset and the skip.
    feed(3000);
    EXPECT_FALSE(tick());
    EXPECT_TRUE(port->calls.empty());
    EXPECT_TRUE(
        log.contains(LogLevel::info, kTarget, "Nuke Fleet skipped wave 2495 (current 3000)"));
    EXPECT_EQ(json::to_compact_text(*stored()), "3000");
    EXPECT_EQ(fleet->status_snapshot()["next_wave"], 3495);
}

// The limit is exclusive: 2504 is nine waves past 2495 and fires, 2505 is ten past and is skipped.
// The rule is the same in a dry run, which differs only in where the new position is kept.
TEST_F(NukeFleetTest, AFleetFiresOnlyWithinTenWavesOfItsTarget) {
    struct Case {
        std::int64_t scheduled;
        bool dry_run;
        bool taps;
    };
    for (const Case c : {Case{2504, false, true}, Case{2505, false, false}, Case{2504, true, true},
                         Case{2505, true, false}}) {
        SCOPED_TRACE(std::to_string(c.scheduled) + (c.dry_run ? " dry" : " live"));
        // Null and a cleared tracker give each row a fleet that has fired nothing, whatever the
        // row before it stored.
        store(json::Value(nullptr));
        waves->lock_ignoring_poison()->clear();
        auto fresh = make("");
        feed(c.scheduled);
        const std::size_t before = port->calls.size();
        EXPECT_EQ(tick_on(*fresh, {}, c.dry_run).has_value(), c.taps);
        EXPECT_EQ(port->calls.size() - before, c.taps ? 1u : 0u);
        if (!c.taps) {
            // The reference moved to the wave: dry in memory only.
            EXPECT_EQ(c.dry_run ? fresh->dry_run_fired_wave() : fresh->last_fired_wave(), 2505);
            // A live skip writes the wave it moved to; a dry one leaves the null from the start of
            // the row.
            EXPECT_EQ(json::to_compact_text(*stored()), c.dry_run ? "null" : "2505");
        }
    }

    // A skip whose store fails still moves the position.
    db::testing::StoreFixture fresh_files;
    // A separate store, so the failing triggers meet a key that has no row yet.
    database = fresh_files.open();
    fail_wave_writes("locked");
    auto fresh = make("");
    feed(8000);
    EXPECT_FALSE(tick_on(*fresh));
    EXPECT_TRUE(log.contains(LogLevel::error, kTarget, "Nuke Fleet persistence failed: "));
    // As after a tap, a failed write does not hold back the position in memory; otherwise the same
    // passed target would be skipped again at each tick.
    EXPECT_EQ(fresh->last_fired_wave(), 8000);
}

// Walks the state from no tier through waiting for the wave to waiting for the Nuke, then fires
// and resets.
TEST_F(NukeFleetTest, TheStatusFollowsTheWaveAndResetKeepsThePosition) {
    EXPECT_EQ(status(),
              R"j({"current_wave":null,"fires":0,"holding_claims":false,"next_wave":null,)j"
              R"j("state":"waiting_for_tier"})j");
    feed(2480);
    EXPECT_EQ(status(),
              R"j({"current_wave":2480,"fires":0,"holding_claims":false,"next_wave":2495,)j"
              R"j("state":"waiting_for_wave"})j");
    // The two readings differ: the current wave 2495 has reached the target, which the status
    // shows, but the scheduled wave 2490 has not. The tick therefore starts the hold, being within
    // ten waves, and does not fire.
    feed(2490, 14, 2495);
    tick();
    EXPECT_EQ(status(),
              R"j({"current_wave":2495,"fires":0,"holding_claims":true,"next_wave":2495,)j"
              R"j("state":"waiting_for_nuke"})j");
    feed(2495);
    ASSERT_TRUE(tick());
    EXPECT_EQ(fleet->fires(), 1u);

    // Reset forgets what was observed, that is the last seen wave and tier, the hold and the
    // cooldown. It keeps what was done, the last fired wave and the count, so the fleet at 2495 is
    // not fired a second time.
    fleet->reset();
    EXPECT_EQ(fleet->last_fired_wave(), 2495);
    EXPECT_EQ(fleet->fires(), 1u);
    EXPECT_FALSE(fleet->last_seen_wave());
    EXPECT_FALSE(fleet->last_seen_tier());
    EXPECT_FALSE(fleet->hold_mark());
    EXPECT_EQ(fleet->not_before(), clock->now_mono());
    EXPECT_EQ(fleet->status_snapshot()["next_wave"], 3495);

    // The reference 2495 carries over to the new schedule. The first custom wave, 2500, lies after
    // it and becomes the next target.
    fleet->apply_settings(parsed(R"j({"mode":"custom","first_wave":2500,"interval_waves":1000})j"));
    EXPECT_EQ(fleet->status_snapshot()["next_wave"], 2500);
}

}  // namespace
}  // namespace corvane::automations
