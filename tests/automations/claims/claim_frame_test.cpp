// The shared claim frame alone: the values table, the settings and their schema, the tap guard,
// the leave tracker, the away count, the usable-frame gate, the input step and the frame's reset.

#include "automations/claims/claim_frame.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/automations/scripted_input_port.hpp"
#include "support/game_state/claim_builders.hpp"
#include "support/test_frame.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using game_state::Scene;

// Unwraps the parse result with value() and no check of its own, so it suits only the literal
// texts in these tests, which have to be valid JSON.
json::Value parsed(const std::string& text) {
    return json::parse_json_value(text).value();
}

// Looks the row up by id and throws when there is none, because callers bind the result to a
// reference and read it at once. The id in the message shows which lookup failed, where a null
// dereference would just end the run.
const ClaimValues& row(std::string_view id) {
    const ClaimValues* values = claim_values(id);
    if (values == nullptr)
        throw std::runtime_error("no row for " + std::string(id));
    return *values;
}

// Holds a second, hand-written copy of the values and compares it field by field with what
// claim_values returns. A change to a row must therefore be made here as well, which keeps a slip
// in a limit or label from passing unnoticed.
TEST(ClaimValuesTable, EveryClaimAutomationHasItsRow) {
    struct Expected {
        std::string_view id;
        // The braces read as value, min, max, step: {300, 60, 3600, 30} means a default of 300 s,
        // allowed from 60 to 3600, moved in steps of 30.
        NumberSettingRange check;
        std::string_view check_label;
        NumberSettingRange action;
        // Stays nullopt for a row that has no boolean switch besides its two intervals.
        std::optional<std::string_view> extra_key;
        common::Duration visit, entry, first_leave;
        std::vector<Scene> own;
        std::string_view prefix;
        std::optional<std::string_view> gem_type;
    };
    const std::vector<Expected> table = {
        {"claim_daily_gems",
         {300, 60, 3600, 30},
         "Store check cooldown (s)",
         {2, 1, 10, 0.5},
         std::nullopt,
         90s,
         15s,
         6s,
         {Scene::store},
         "daily_gems_",
         "daily_gems"},
        {"claim_weekly_gems",
         {3600, 300, 86400, 300},
         "Weekly gift check cooldown (s)",
         {2, 1, 10, 0.5},
         "preview_only",
         150s,
         15s,
         6s,
         {Scene::store},
         "weekly_gems_",
         "weekly_gems"},
        {"claim_daily_missions",
         {300, 30, 3600, 30},
         "Mission check cooldown (s)",
         {1, 0.5, 10, 0.5},
         "claim_weekly",
         180s,
         8s,
         10s,
         {Scene::missions, Scene::store},
         "missions_",
         std::nullopt},
        {"claim_event_medals",
         {300, 30, 3600, 30},
         "Event check cooldown (s)",
         {1, 0.5, 10, 0.5},
         std::nullopt,
         300s,
         8s,
         10s,
         {Scene::events, Scene::store},
         "event_medals_",
         std::nullopt},
        {"claim_guild_rewards",
         {300, 30, 3600, 30},
         "Guild check cooldown (s)",
         {1, 0.5, 10, 0.5},
         std::nullopt,
         120s,
         8s,
         8s,
         {Scene::guild, Scene::store},
         "guild_rewards_",
         std::nullopt},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(std::string(e.id));
        const ClaimValues& values = row(e.id);
        EXPECT_EQ(values.id, e.id);
        // Runs both intervals through the same four checks. Comparing single fields makes a
        // failure name the one that differs, not just report two unequal ranges.
        for (auto [got, want] : {std::pair{values.check_interval, e.check},
                                 std::pair{values.action_interval, e.action}}) {
            EXPECT_EQ(got.value, want.value);
            EXPECT_EQ(got.min, want.min);
            EXPECT_EQ(got.max, want.max);
            EXPECT_EQ(got.step, want.step);
        }
        EXPECT_EQ(values.check_label, e.check_label);
        EXPECT_EQ(values.action_label, "Delay between actions (s)");
        // Reduces the optional switch to its key, so a missing switch and a wrongly named one are
        // both caught by one comparison.
        EXPECT_EQ(values.extra ? std::optional(values.extra->key) : std::nullopt, e.extra_key);
        // The guard is needed because rows without a switch hold nothing to dereference. Where a
        // switch exists, its default has to be on.
        if (values.extra) {
            EXPECT_TRUE(values.extra->value);
        }
        EXPECT_EQ(values.visit_window, e.visit);
        EXPECT_EQ(values.entry_limit, e.entry);
        EXPECT_EQ(values.first_leave_wait, e.first_leave);
        // Copied into a vector to get an equality that also checks order: missions before store is
        // not the same as store before missions.
        EXPECT_EQ(std::vector<Scene>(values.own_scenes.begin(), values.own_scenes.end()), e.own);
        EXPECT_EQ(values.event_prefix, e.prefix);
        EXPECT_EQ(values.gem_type, e.gem_type);
    }
    // An id outside the table gives null, not a fallback row. The bare "claim_" shows that the
    // lookup needs the whole id and does not settle for a shared beginning.
    EXPECT_EQ(claim_values("static_gem"), nullptr);
    EXPECT_EQ(claim_values("claim_"), nullptr);
}

// Compares the compact text, so key order and number form count too: the current value prints as a
// double (300.0), while whole limits print without a fraction (3600).
TEST(ClaimSettingsSchema, ExactForms) {
    const ClaimValues& daily = row(claim_daily_gems_id);
    EXPECT_EQ(json::to_compact_text(claim_settings_schema(daily, default_claim_settings(daily))),
              R"~([{"key":"check_interval_secs","label":"Store check cooldown (s)","max":3600,)~"
              R"("min":60,"step":30,"type":"number","value":300.0},)"
              R"~({"key":"action_interval_secs","label":"Delay between actions (s)","max":10,)~"
              R"("min":1,"step":0.5,"type":"number","value":2.0}])");

    // With settings that differ from the defaults, the schema must show the current ones: false
    // for the switch and 7200.0 for the interval, whose default is 3600. The limits still come
    // from the row. The switch is listed ahead of the two intervals.
    const ClaimValues& weekly = row(claim_weekly_gems_id);
    ClaimSettings changed = default_claim_settings(weekly);
    changed.extra = false;
    changed.check_interval_secs = 7200;
    EXPECT_EQ(json::to_compact_text(claim_settings_schema(weekly, changed)),
              R"~([{"key":"preview_only","label":"Preview only (leave weekly gift unclaimed)",)~"
              R"("type":"bool","value":false},)"
              R"~({"key":"check_interval_secs","label":"Weekly gift check cooldown (s)",)~"
              R"("max":86400,"min":300,"step":300,"type":"number","value":7200.0},)"
              R"~({"key":"action_interval_secs","label":"Delay between actions (s)","max":10,)~"
              R"("min":1,"step":0.5,"type":"number","value":2.0}])");

    // With a switch at index 0, the check interval moves to 1 and the action interval to 2. Its
    // minimum must print as 0.5, whereas the daily gems row has a whole 1 there.
    const ClaimValues& missions = row(claim_daily_missions_id);
    const json::Value schema = claim_settings_schema(missions, default_claim_settings(missions));
    EXPECT_EQ(json::to_compact_text(schema[0]),
              R"({"key":"claim_weekly","label":"Claim weekly mission milestones","type":"bool",)"
              R"("value":true})");
    EXPECT_EQ(json::to_compact_text(schema[2]["min"]), "0.5");
}

// A number outside the range is pulled to the nearest limit, while a value of the wrong type is
// ignored and the old setting stays. So 10 becomes 60 for daily gems but 30 for missions, and the
// text "600" leaves 300. Values inside the range are not rounded to the step: 450.5 is kept
// although the step is 30.
TEST(ClaimSettings, OnlyFiniteNumbersAndBooleansAreTaken) {
    struct Case {
        std::string id;
        std::string patch;
        // The three expected fields describe the whole settings after the patch, so a case also
        // fails if a key it never mentions has moved.
        double check;
        double action;
        std::optional<bool> extra;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> table = {
        {"claim_daily_gems", R"({"check_interval_secs":10})", 60, 2, std::nullopt},
        {"claim_daily_missions", R"({"check_interval_secs":10})", 30, 1, true},
        {"claim_daily_gems", R"({"check_interval_secs":5000.5})", 3600, 2, std::nullopt},
        {"claim_daily_gems", R"({"check_interval_secs":450.5})", 450.5, 2, std::nullopt},
        {"claim_weekly_gems", R"({"check_interval_secs":1e9})", 86400, 2, true},
        {"claim_daily_gems", R"({"check_interval_secs":"600"})", 300, 2, std::nullopt},
        {"claim_daily_gems", R"({"check_interval_secs":null})", 300, 2, std::nullopt},
        {"claim_daily_gems", R"({"action_interval_secs":0})", 300, 1, std::nullopt},
        {"claim_guild_rewards", R"({"action_interval_secs":0})", 300, 0.5, std::nullopt},
        {"claim_weekly_gems", R"({"preview_only":0})", 3600, 2, true},
        {"claim_weekly_gems", R"({"preview_only":"false"})", 3600, 2, true},
        {"claim_weekly_gems", R"({"preview_only":false})", 3600, 2, false},
        {"claim_daily_missions", R"({"claim_weekly":false,"action_interval_secs":4})", 300, 4,
         false},
        {"claim_daily_gems", R"({"preview_only":false,"unknown":1})", 300, 2, std::nullopt},
        {"claim_daily_gems", "{}", 300, 2, std::nullopt},
        {"claim_daily_gems", "[600]", 300, 2, std::nullopt},
    };
    // Starts from fresh defaults for each patch, so no case depends on an earlier one. Unknown
    // keys, a switch that belongs to another row, an empty object and a patch that is an array all
    // have to leave the defaults as they were.
    for (const Case& c : table) {
        SCOPED_TRACE(c.id + " " + c.patch);
        const ClaimValues& values = row(c.id);
        ClaimSettings settings = default_claim_settings(values);
        apply_claim_settings(values, parsed(c.patch), settings);
        EXPECT_EQ(settings.check_interval_secs, c.check);
        EXPECT_EQ(settings.action_interval_secs, c.action);
        EXPECT_EQ(settings.extra, c.extra);
    }

    // Non-finite numbers cannot be written as JSON text; they reach the reader as values.
    const ClaimValues& daily = row(claim_daily_gems_id);
    // Clamping alone would turn infinity into 3600 and minus infinity into 60. The expected 300
    // shows that such a number is dropped, not pulled to a limit.
    for (double odd : {nan, inf, -inf}) {
        SCOPED_TRACE(odd);
        double target = 300;
        json::Value patch = json::Value::object();
        patch["check_interval_secs"] = odd;
        apply_claim_number(patch, "check_interval_secs", daily.check_interval, target);
        EXPECT_EQ(target, 300);
    }
}

// A sighting passes when it has the same label as the previous one and its centre lies at most 3
// px away on both axes. Otherwise it becomes the new reference and the count starts again at 1, so
// a tap needs two sightings in a row that agree.
TEST(TapGuard, PassesOnTheSecondSightingInPlace) {
    struct Sighting {
        std::string label;
        int x;
        int y;
        bool passes;
        // The count after this sighting, with the sighting itself included.
        std::uint32_t count;
    };
    struct Case {
        std::string name;
        std::vector<Sighting> sightings;  // boxes 0 wide and high: the centre is the corner
    };
    // The fourth case shows that the reference moves along. From x 100 to 103, 104 and 107 no step
    // exceeds 3 px, so the last sighting passes although it is 7 px from the first.
    const std::vector<Case> table = {
        {"within 3 px on both axes", {{"offer", 100, 200, false, 1}, {"offer", 103, 197, true, 2}}},
        {"4 px across restarts",
         {{"offer", 100, 200, false, 1},
          {"offer", 104, 200, false, 1},
          {"offer", 104, 200, true, 2}}},
        {"4 px down restarts", {{"offer", 100, 200, false, 1}, {"offer", 100, 196, false, 1}}},
        {"each sighting compares with the last one",
         {{"offer", 100, 200, false, 1},
          {"offer", 103, 197, true, 2},
          {"offer", 104, 200, true, 3},
          {"offer", 107, 203, true, 4}}},
        {"the same place under another label restarts",
         {{"offer", 100, 200, false, 1},
          {"claim", 100, 200, false, 1},
          {"claim", 101, 199, true, 2}}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        TapGuard guard;
        for (const Sighting& s : c.sightings) {
            EXPECT_EQ(guard.sight(s.label, common::Bounds{s.x, s.y, 0, 0}), s.passes);
            EXPECT_EQ(guard.count(), s.count);
            EXPECT_EQ(guard.label(), s.label);
        }
        // Clearing has to forget the place as well as the count. The same box seen once more right
        // after it would pass if the old reference had survived.
        guard.clear();
        EXPECT_EQ(guard.count(), 0u);
        EXPECT_EQ(guard.label(), std::nullopt);
        const Sighting& last = c.sightings.back();
        EXPECT_FALSE(guard.sight(last.label, common::Bounds{last.x, last.y, 0, 0}));
    }
}

// The centre is the corner plus half the size, and the half is cut toward zero: -5 / 2 gives -2,
// so x is -10 - 2 = -12, where rounding down would give -13. Sums beyond the 32-bit range stop at
// the maximum instead of wrapping to a negative coordinate.
TEST(BoxCentre, HalvesTowardZeroWithoutOverflow) {
    EXPECT_EQ(box_centre(common::Bounds{0, 0, 5, 5}), (BoxCentre{2, 2}));
    EXPECT_EQ(box_centre(common::Bounds{-10, -10, -5, 3}), (BoxCentre{-12, -9}));
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(box_centre(common::Bounds{big, big, big, 2}), (BoxCentre{big, big}));
}

// The first call starts the clock, and the later answers depend on the time since then and on the
// attempts already made. With a first wait of 8 s the leaves fall at 8, 14 and 20 s, 6 s apart,
// and after another 6 s the answer is to give up, which then stays.
TEST(LeaveRetryDue, WaitsLeavesThreeTimesThenGivesUp) {
    const common::MonoTime start{};
    struct Probe {
        common::Duration at;
        LeaveAnswer answer;
        std::uint32_t attempts;
    };
    // The probes share one tracker and each leave_now changes it, so they must stay in time order.
    // The ones at 7999 ms and 13999 ms show that a leave is not given even 1 ms early, and the
    // ones at 8 s and 14 s that the limit itself counts as due.
    const std::vector<Probe> probes = {
        {0s, LeaveAnswer::wait, 0},       {7999ms, LeaveAnswer::wait, 0},
        {8s, LeaveAnswer::leave_now, 1},  {13999ms, LeaveAnswer::wait, 1},
        {14s, LeaveAnswer::leave_now, 2}, {19s, LeaveAnswer::wait, 2},
        {20s, LeaveAnswer::leave_now, 3}, {25s, LeaveAnswer::wait, 3},
        {26s, LeaveAnswer::give_up, 3},   {40s, LeaveAnswer::give_up, 3},
    };
    LeaveTracker tracker;
    tracker.first_leave_wait = 8s;
    // Only a screen that the flow entered itself is left by input here; without this flag the same
    // wait ends in a release, as the next tracker shows.
    tracker.entered_by_flow = true;
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::chrono::duration<double>(p.at).count());
        EXPECT_EQ(leave_retry_due(tracker, start + p.at), p.answer);
        EXPECT_EQ(tracker.leave_attempts, p.attempts);
    }

    // Here entered_by_flow keeps its default. Once the 8 s are over the screen is released with no
    // leave attempt counted.
    LeaveTracker released;
    released.first_leave_wait = 8s;
    EXPECT_EQ(leave_retry_due(released, start), LeaveAnswer::wait);
    EXPECT_EQ(leave_retry_due(released, start + 8s), LeaveAnswer::release);
    EXPECT_EQ(released.leave_attempts, 0u);

    // A non-zero away count holds the answer at wait however long it lasts, even for an hour on a
    // screen the flow entered. The clock still starts at the first call and is not moved by later
    // ones.
    LeaveTracker away;
    away.first_leave_wait = 8s;
    away.entered_by_flow = true;
    away.away_count = 1;
    for (common::Duration at : {0s, 8s, 60s, 3600s})
        EXPECT_EQ(leave_retry_due(away, start + at), LeaveAnswer::wait);
    EXPECT_EQ(away.unrecognised_since, start);
}

// The answer turns true at the second foreign screen in a row. An own scene, an unknown one or one
// without enough evidence sets the count back to zero, so home, guild, home ends at 1. Missions,
// events and store need a record that confirms them, since the scene value alone does not count.
TEST(AwayFromScreen, CountsOnlyScreensThatAreClearlyOthers) {
    using test::scene_state;
    // This record carries no sign of the store, so it must not count as being there. The next one
    // has nothing but the reward button, and that is enough.
    daily_gems::StoreScreen bare_store;
    daily_gems::StoreScreen popup_only;
    popup_only.reward_claim = test::target_at(500, 1400);
    missions::MissionsScreen missions_closed;
    struct Case {
        std::string name;
        std::vector<Scene> own;
        // Fed in this order to a single tracker, with one expected answer per state.
        std::vector<game_state::GameState> states;
        std::vector<bool> answers;
        std::uint32_t count_after;
    };
    const std::vector<Case> table = {
        {"home twice",
         {Scene::guild, Scene::store},
         {scene_state(Scene::home), scene_state(Scene::home)},
         {false, true},
         2},
        {"an own scene between",
         {Scene::guild, Scene::store},
         {scene_state(Scene::home), test::with_guild(test::guild_open()), scene_state(Scene::home)},
         {false, false, false},
         1},
        {"unknown between",
         {Scene::guild},
         {scene_state(Scene::battle), scene_state(Scene::unknown), scene_state(Scene::battle)},
         {false, false, false},
         1},
        {"missions not confirmed",
         {Scene::guild},
         {test::with_missions(missions_closed), test::with_missions(missions_closed)},
         {false, false},
         0},
        {"missions confirmed",
         {Scene::guild},
         {test::with_missions(test::missions_open()), test::with_missions(test::missions_open())},
         {false, true},
         2},
        {"events without a record", {Scene::guild}, {scene_state(Scene::events)}, {false}, 0},
        {"events confirmed", {Scene::guild}, {test::with_events(test::events_open())}, {false}, 1},
        {"store without a record", {Scene::guild}, {scene_state(Scene::store)}, {false}, 0},
        {"store record not in the store",
         {Scene::guild},
         {test::with_store(bare_store)},
         {false},
         0},
        {"in the store",
         {Scene::guild},
         {test::with_store(test::store_inside()), test::with_store(test::store_inside())},
         {false, true},
         2},
        {"only the reward popup", {Scene::guild}, {test::with_store(popup_only)}, {false}, 1},
        {"the store is own",
         {Scene::guild, Scene::store},
         {test::with_store(test::store_inside())},
         {false},
         0},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // A new tracker for each case, because the count is carried from state to state and would
        // otherwise leak into the next case.
        LeaveTracker tracker;
        std::vector<bool> answers;
        for (const auto& state : c.states)
            answers.push_back(away_from_screen(tracker, state, c.own));
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(tracker.away_count, c.count_after);
    }
}

// A frame is usable up to and including 2 s of age, if the state comes from the same capture, the
// epochs agree and the app is in the foreground. A capture time slightly ahead of now is accepted,
// so clock skew does not block the flow.
TEST(UsableClaimFrame, OnlyAFreshForegroundFrameOfTheCurrentEpoch) {
    const common::MonoTime captured = common::MonoTime{} + 100s;
    // The defaults describe a usable frame, and a row names only what it changes. A refused row
    // that differs in one field thus shows that this field alone is enough to refuse.
    struct Case {
        std::string name;
        common::Duration age = 0s;
        std::uint64_t frame_epoch = 7;
        std::uint64_t current_epoch = 7;
        common::Duration state_offset = 0s;
        bool state_has_frame = true;
        game_state::AppVisibility visibility = game_state::AppVisibility::foreground;
        bool usable = true;
    };
    // In the manual gesture row the two epochs are equal, so comparing them is not enough:
    // no_input_epoch has to be refused as a value in itself.
    const std::vector<Case> table = {
        {.name = "fresh"},
        {.name = "2.0 s old", .age = 2s},
        {.name = "2.001 s old", .age = 2001ms, .usable = false},
        {.name = "captured after now (clock skew)", .age = -1s},
        {.name = "the state of another capture", .state_offset = 1ms, .usable = false},
        {.name = "a state without a frame", .state_has_frame = false, .usable = false},
        {.name = "an older epoch", .frame_epoch = 6, .usable = false},
        {.name = "background",
         .visibility = game_state::AppVisibility::background,
         .usable = false},
        {.name = "unknown visibility",
         .visibility = game_state::AppVisibility::unknown,
         .usable = false},
        {.name = "a manual gesture: both epochs none",
         .frame_epoch = adb::no_input_epoch,
         .current_epoch = adb::no_input_epoch,
         .usable = false},
        {.name = "a frame without an epoch", .frame_epoch = adb::no_input_epoch, .usable = false},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        test::TestFrameSpec spec;
        spec.width = 8;
        spec.height = 8;
        spec.captured_at = captured;
        spec.input_epoch = c.frame_epoch;
        const auto frame = test::make_test_frame(spec);
        game_state::GameState state = test::scene_state(Scene::home);
        if (c.state_has_frame)
            state.frame = game_state::FrameGeometry{1, 1, 8, 8};
        // The capture times have to match exactly. An offset of 1 ms already marks the state as
        // read from a different picture, whose positions may not fit this frame.
        state.captured_at = captured + c.state_offset;
        state.visibility = c.visibility;
        EXPECT_EQ(usable_claim_frame(*frame, state, c.current_epoch, captured + c.age), c.usable);
    }
}

// Gives the input tests a small frame and a scripted port that both start at epoch 4, and a daily
// gems claim with its default 2 s between actions. The clock is a fixed value, so deadlines can be
// compared exactly.
class ClaimInput : public ::testing::Test {
protected:
    ClaimInput() {
        test::TestFrameSpec spec;
        spec.width = 8;
        spec.height = 8;
        spec.input_epoch = 4;
        frame_ = test::make_test_frame(spec);
        port.epoch = 4;
    }
    ClaimInputOutcome send(const adb::InputAction& action, bool dry_run = false) {
        return claim_input(claim, port, InputContext{device, *frame_, dry_run}, action, now);
    }

    std::string device = "SIM123";
    std::shared_ptr<const Frame> frame_;
    test::ScriptedInputPort port;
    ClaimFrame claim{row(claim_daily_gems_id)};
    common::MonoTime now = common::MonoTime{} + 50s;
};

// A live tap takes over the new epoch, 5 after 4, sets the time of the next action and empties the
// guard. The next tap then needs two new sightings, so an old one cannot confirm a button on a
// screen that has since changed.
TEST_F(ClaimInput, ALiveTapAdvancesTheFrameAndReportsTheReply) {
    // One sighting goes in first; otherwise the zero count at the end would prove nothing.
    claim.guard.sight("offer", common::Bounds{540, 1210, 0, 0});
    const ClaimInputOutcome outcome = send(adb::Tap{540, 1210});

    EXPECT_EQ(json::to_compact_text(outcome.event),
              R"~({"action":"Tap(540, 1210)","automation":"claim_daily_gems","dry_run":false,)~"
              R"("error":null,"event":"daily_gems_action","ok":true})");
    ASSERT_EQ(port.calls.size(), 1u);
    EXPECT_EQ(port.calls[0].serial, "SIM123");
    EXPECT_EQ(port.calls[0].epoch, 4u);
    EXPECT_FALSE(port.calls[0].dry_run);
    EXPECT_EQ(claim.expected_epoch, 5u);
    EXPECT_EQ(claim.next_action_at, now + 2s);
    EXPECT_EQ(claim.guard.count(), 0u);
    ASSERT_TRUE(outcome.reply);
    EXPECT_FALSE(input_was_refused(*outcome.reply));
}

// The text form lists the arguments in the order they were given, with the duration last. The
// changed interval also shows that the pause comes from the current settings and that the half
// second of 3.5 s is not lost on conversion.
TEST_F(ClaimInput, ASwipeIsReportedInItsTextForm) {
    claim.settings.action_interval_secs = 3.5;
    const ClaimInputOutcome outcome = send(adb::Swipe{90, 420, 90, 980, 350});
    EXPECT_EQ(outcome.event["action"], "Swipe(90, 420, 90, 980, 350)");
    EXPECT_EQ(claim.next_action_at, now + 3500ms);
}

// A dry run still reports an event, but without the "error" key, as there is no reply to take it
// from. Nothing reaches the port, and epoch, deadline and guard stay as they were; the state text
// alone changes.
TEST_F(ClaimInput, ADryRunSendsNothingAndAdvancesNothing) {
    claim.guard.sight("offer", common::Bounds{540, 1210, 0, 0});
    // Differs from the frame's epoch 4, so both copying that epoch and clearing the field would
    // show up below.
    claim.expected_epoch = 3;
    const ClaimInputOutcome outcome = send(adb::Tap{540, 1210}, true);

    EXPECT_EQ(json::to_compact_text(outcome.event),
              R"~({"action":"Tap(540, 1210)","automation":"claim_daily_gems","dry_run":true,)~"
              R"("event":"daily_gems_action","ok":true})");
    EXPECT_TRUE(port.calls.empty());
    EXPECT_FALSE(outcome.reply);
    EXPECT_EQ(claim.state, "dry_run");
    EXPECT_EQ(claim.expected_epoch, 3u);
    EXPECT_EQ(claim.next_action_at, std::nullopt);
    EXPECT_EQ(claim.guard.count(), 1u);
}

// In these cases a reply with no "screen_epoch" is a refusal, while one that has the key is a
// command that was tried and failed. The key decides even if its value is no use: with -1 the
// reply is not a refusal, yet no expected epoch is kept.
TEST_F(ClaimInput, RepliesTellARefusalFromAFailedCommand) {
    struct Case {
        std::string name;
        std::string reply;
        std::string event_ok_error;  // the event's "ok" and "error" as compact texts
        std::optional<std::uint64_t> expected_epoch;
        bool refused;
    };
    const std::vector<Case> table = {
        {"the screen changed",
         R"({"error":"Screen changed after capture or a manual gesture is active","ok":false})",
         R"(false "Screen changed after capture or a manual gesture is active")", std::nullopt,
         true},
        {"invalid coordinates", R"({"error":"Invalid input coordinates or duration","ok":false})",
         R"(false "Invalid input coordinates or duration")", std::nullopt, true},
        {"no coordinator", R"({"error":"Input coordinator unavailable","ok":false})",
         R"(false "Input coordinator unavailable")", std::nullopt, true},
        {"adb failed after the epoch moved",
         R"({"error":"device offline","ok":false,"screen_epoch":9})", R"(false "device offline")",
         9, false},
        {"an epoch that is no unsigned integer", R"({"ok":false,"screen_epoch":-1})", "false null",
         std::nullopt, false},
        {"an empty reply", "{}", "null null", std::nullopt, true},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // Set to a known value before each reply, so that nullopt afterwards proves the old epoch
        // was cleared and not merely never set.
        claim.expected_epoch = 1;
        port.reply(parsed(c.reply));
        const ClaimInputOutcome outcome = send(adb::Tap{1, 2});
        EXPECT_EQ(json::to_compact_text(outcome.event["ok"]) + " " +
                      json::to_compact_text(outcome.event["error"]),
                  c.event_ok_error);
        EXPECT_EQ(claim.expected_epoch, c.expected_epoch);
        ASSERT_TRUE(outcome.reply);
        EXPECT_EQ(input_was_refused(*outcome.reply), c.refused);
        // The pause applies to refusals and failures as well, which keeps a failing input from
        // being repeated on the very next frame.
        EXPECT_EQ(claim.next_action_at, now + 2s);
    }
}

// The recovery event's name is built with the row's prefix, while a gem claim uses the plain name
// "claim" and tells the source through gem_type.
TEST(ClaimEvents, RecoveryAndClaimShapes) {
    EXPECT_EQ(json::to_compact_text(claim_recovery_event(row(claim_guild_rewards_id),
                                                         "Guild visit timed out; leaving")),
              R"({"automation":"claim_guild_rewards","event":"guild_rewards_recovery",)"
              R"("reason":"Guild visit timed out; leaving"})");
    EXPECT_EQ(json::to_compact_text(
                  claim_gem_event(row(claim_daily_gems_id), "daily_free_offer.png", 60)),
              R"({"automation":"claim_daily_gems","dry_run":false,"event":"claim","gem_amount":60,)"
              R"("gem_type":"daily_gems","template":"daily_free_offer.png"})");
}

// Walks one claim through enabling, a visit in progress and disabling, so the steps build on each
// other and cannot be reordered.
TEST(ClaimFrameLifecycle, ResetKeepsClaimsAndSettingsAndEnablingResetsFirst) {
    const common::MonoTime now = common::MonoTime{} + 10s;
    ClaimFrame claim(row(claim_guild_rewards_id));
    EXPECT_FALSE(claim_wants_to_run(claim, false, now));

    set_claim_enabled(claim, true);
    EXPECT_TRUE(claim_wants_to_run(claim, false, now));  // no next check: due at once
    // A next check in the future holds the claim back unless the second argument is true. At
    // exactly that time, now + 1 s, it is due again.
    claim.next_check_at = now + 1s;
    EXPECT_FALSE(claim_wants_to_run(claim, false, now));
    EXPECT_TRUE(claim_wants_to_run(claim, true, now));
    EXPECT_TRUE(claim_wants_to_run(claim, false, now + 1s));

    // Gives the fields values they do not have after a reset, so the checks further down cannot
    // pass by chance. The next check time is still set from above.
    claim.settings.check_interval_secs = 900;
    claim.claims = 4;
    claim.state = "cooldown";
    claim.note = "Guild rewards claimed";
    claim.visit_started = now;
    claim.next_action_at = now;
    claim.return_started = now;
    claim.last_frame = game_state::FrameGeometry{1, 2, 3, 4};
    claim.expected_epoch = 8;
    claim.guard.sight("chest", common::Bounds{1, 1, 1, 1});
    claim.progress_device = "SIM123";
    claim.leave.unrecognised_since = now;
    claim.leave.leave_attempts = 2;
    claim.leave.away_count = 1;
    claim.leave.entered_by_flow = true;
    claim.leave.first_leave_wait = 1s;
    claim.swipes = 3;

    set_claim_enabled(claim, true);  // no change: nothing reset
    EXPECT_EQ(claim.state, "cooldown");

    // Switching off is a real change and does the reset at once, leaving no half-finished visit
    // behind.
    set_claim_enabled(claim, false);
    EXPECT_FALSE(claim.enabled);
    EXPECT_EQ(claim.state, "scanning");
    EXPECT_EQ(claim.note, "");
    EXPECT_EQ(claim.visit_started, std::nullopt);
    EXPECT_EQ(claim.next_check_at, std::nullopt);
    EXPECT_EQ(claim.next_action_at, std::nullopt);
    EXPECT_EQ(claim.return_started, std::nullopt);
    EXPECT_EQ(claim.last_frame, std::nullopt);
    EXPECT_EQ(claim.expected_epoch, std::nullopt);
    EXPECT_EQ(claim.guard.count(), 0u);
    EXPECT_EQ(claim.progress_device, std::nullopt);
    EXPECT_EQ(claim.leave.unrecognised_since, std::nullopt);
    EXPECT_EQ(claim.leave.leave_attempts, 0u);
    EXPECT_EQ(claim.leave.away_count, 0u);
    EXPECT_FALSE(claim.leave.entered_by_flow);
    // Returns to the 8 s of the guild row, neither to zero nor to the 1 s set above, so the next
    // visit waits its proper time before leaving.
    EXPECT_EQ(claim.leave.first_leave_wait, 8s);
    EXPECT_EQ(claim.swipes, 0u);
    // The claim total and the user's interval are not part of a visit and have to outlive the
    // reset.
    EXPECT_EQ(claim.claims, 4u);
    EXPECT_EQ(claim.settings.check_interval_secs, 900);
}

}  // namespace
}  // namespace corvane::automations
