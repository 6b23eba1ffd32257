/*
 * Supplies the settings, checks and input step that the claim automations share, driven by one
 * table row of constants per claim. A ClaimFrame keeps a pointer to its row and the running state
 * of a visit, and the free functions here read and change that state. A screen frame is first
 * tested for age and input epoch, a target must then be sighted twice by the tap guard, and
 * sending input clears the guard and records the epoch the reply carries. When the screen is not
 * the expected one, the leave tracker decides between waiting, leaving, releasing and giving up.
 */
#include "automations/claims/claim_frame.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "automations/descriptors.hpp"
#include "automations/durations.hpp"
#include "automations/setting_values.hpp"
#include "json/field_writers.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using game_state::Scene;

// The age test is strict, so a frame exactly this old is still accepted.
constexpr common::Duration frame_lifetime = 2s;
// Applies from the second attempt on; the first uses the wait from the claim's table row.
constexpr common::Duration later_leave_wait = 6s;
constexpr std::uint32_t most_leave_attempts = 3;
constexpr std::int64_t guard_tolerance_px = 3;
constexpr std::string_view action_label = "Delay between actions (s)";

constexpr std::array<Scene, 1> store_only{Scene::store};
constexpr std::array<Scene, 2> missions_and_store{Scene::missions, Scene::store};
constexpr std::array<Scene, 2> events_and_store{Scene::events, Scene::store};
constexpr std::array<Scene, 2> guild_and_store{Scene::guild, Scene::store};

// Built once on the first call and kept for the life of the program, so pointers to its rows stay
// valid. Rows are filled by position, so a field added to or moved within ClaimValues must be
// matched in each row. A sixth claim also needs the array size raised in both the return type and
// the local.
const std::array<ClaimValues, 5>& claim_table() {
    static const std::array<ClaimValues, 5> table{{
        {claim_daily_gems_id,
         {300, 60, 3600, 30},
         "Store check cooldown (s)",
         {2, 1, 10, 0.5},
         action_label,
         std::nullopt,
         90s,
         15s,
         6s,
         store_only,
         "daily_gems_",
         "daily_gems"},
        {claim_weekly_gems_id,
         {3600, 300, 86400, 300},
         "Weekly gift check cooldown (s)",
         {2, 1, 10, 0.5},
         action_label,
         ClaimSwitch{"preview_only", "Preview only (leave weekly gift unclaimed)", true},
         150s,
         15s,
         6s,
         store_only,
         "weekly_gems_",
         "weekly_gems"},
        {claim_daily_missions_id,
         {300, 30, 3600, 30},
         "Mission check cooldown (s)",
         {1, 0.5, 10, 0.5},
         action_label,
         ClaimSwitch{"claim_weekly", "Claim weekly mission milestones", true},
         180s,
         8s,
         10s,
         missions_and_store,
         "missions_",
         std::nullopt},
        {claim_event_medals_id,
         {300, 30, 3600, 30},
         "Event check cooldown (s)",
         {1, 0.5, 10, 0.5},
         action_label,
         std::nullopt,
         300s,
         8s,
         10s,
         events_and_store,
         "event_medals_",
         std::nullopt},
        {claim_guild_rewards_id,
         {300, 30, 3600, 30},
         "Guild check cooldown (s)",
         {1, 0.5, 10, 0.5},
         action_label,
         std::nullopt,
         120s,
         8s,
         8s,
         guild_and_store,
         "guild_rewards_",
         std::nullopt},
    }};
    return table;
}

// A whole number as an integer, as the form's ranges are written; any other as a real.
json::Value range_number(double number) {
    // The bound keeps the cast inside the range where a double holds whole numbers exactly, and
    // sends infinities to the real branch. So 3600.0 is written as 3600 and 0.5 stays 0.5.
    if (std::trunc(number) == number && std::abs(number) < 9.0e15)
        return json::json_signed(static_cast<std::int64_t>(number));
    return json::json_double(number);
}

json::Value number_entry(std::string_view key, std::string_view label,
                         const NumberSettingRange& range, double value) {
    // The current value is written as a real even when whole; only the limits and the step go
    // through range_number.
    return number_setting(key, label, json::json_double(value), range_number(range.min),
                          range_number(range.max), range_number(range.step));
}

std::int32_t held_to_i32(std::int64_t value) {
    // The clamp must come before the cast, which would otherwise change an out-of-range value into
    // an unrelated one.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Whether the reader of the scene's page says that page is showing.
bool page_confirmed(const game_state::GameState& state, Scene scene) {
    switch (scene) {
        case Scene::guild:
            return state.guild_rewards && state.guild_rewards->in_guild;
        case Scene::missions:
            return state.missions && state.missions->in_missions;
        case Scene::events:
            return state.event_rewards && state.event_rewards->in_events;
        case Scene::store:
            // A reward claim that was read counts as proof of the store even when in_store is
            // false.
            return state.daily_gems &&
                   (state.daily_gems->in_store || state.daily_gems->reward_claim.has_value());
        default:
            // Scenes without a page reader listed above are accepted on the observed scene alone.
            return true;
    }
}

// Gives null both for a missing key and for a value that is not an object, but a pointer for a key
// holding JSON null. The pointer leads into the object passed in, so it must not outlive it.
const json::Value* member(const json::Value& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(std::string(key));
    return found == object.end() ? nullptr : &*found;
}

// A missing key becomes JSON null, so the event field is written either way.
json::Value copied_or_null(const json::Value& reply, std::string_view key) {
    const json::Value* value = member(reply, key);
    return value == nullptr ? json::Value(nullptr) : *value;
}

// The event name joins the row's prefix and the kind: "event_medals_" with "action" gives
// "event_medals_action".
json::Value action_event(const ClaimValues& values, std::string_view kind) {
    json::Value event = json::Value::object();
    json::write_json_field_str(event, "event",
                               std::string(values.event_prefix) + std::string(kind));
    json::write_json_field_str(event, "automation", values.id);
    return event;
}

}  // namespace

// Null for an id that has no row, so callers must check before building a frame from it.
const ClaimValues* claim_values(std::string_view id) {
    for (const ClaimValues& row : claim_table())
        if (row.id == id)
            return &row;
    return nullptr;
}

ClaimSettings default_claim_settings(const ClaimValues& values) {
    ClaimSettings settings;
    settings.check_interval_secs = values.check_interval.value;
    settings.action_interval_secs = values.action_interval.value;
    // A claim without a switch keeps the extra setting empty.
    if (values.extra)
        settings.extra = values.extra->value;
    return settings;
}

json::Value claim_settings_schema(const ClaimValues& values, const ClaimSettings& settings) {
    json::Value schema = json::Value::array();
    // The switch, where a claim has one, comes before the two number fields.
    if (values.extra)
        schema.push_back(bool_setting(values.extra->key, values.extra->label,
                                      settings.extra.value_or(values.extra->value)));
    schema.push_back(number_entry("check_interval_secs", values.check_label, values.check_interval,
                                  settings.check_interval_secs));
    schema.push_back(number_entry("action_interval_secs", values.action_label,
                                  values.action_interval, settings.action_interval_secs));
    return schema;
}

// A setting that yields no number leaves the target as it was, and one outside the range is pulled
// to the nearest limit: with limits 30 and 3600, a value of 5 becomes 30. The step is not
// enforced, so 0.7 is kept where the step is 0.5.
void apply_claim_number(const json::Value& settings, std::string_view key,
                        const NumberSettingRange& range, double& target) {
    if (const auto number = setting_number(settings, key))
        target = std::clamp(*number, range.min, range.max);
}

void apply_claim_bool(const json::Value& settings, std::string_view key, bool& target) {
    const json::Value* value = member(settings, key);
    // Only a JSON boolean is taken; a number or a string such as "true" changes nothing.
    if (value != nullptr && value->is_boolean())
        target = value->get<bool>();
}

void apply_claim_settings(const ClaimValues& values, const json::Value& settings,
                          ClaimSettings& target) {
    if (values.extra) {
        // Starting from the current value means settings that lack the key keep the earlier
        // choice, and an empty one is filled with the row's default.
        bool flag = target.extra.value_or(values.extra->value);
        apply_claim_bool(settings, values.extra->key, flag);
        target.extra = flag;
    }
    apply_claim_number(settings, "check_interval_secs", values.check_interval,
                       target.check_interval_secs);
    apply_claim_number(settings, "action_interval_secs", values.action_interval,
                       target.action_interval_secs);
}

// The sum is formed in 64 bits so that a box near the 32-bit limit cannot overflow before it is
// clamped. Halves are dropped: x 100 with width 51 gives 125.
BoxCentre box_centre(const common::Bounds& box) {
    return BoxCentre{held_to_i32(std::int64_t{box.x} + box.width / 2),
                     held_to_i32(std::int64_t{box.y} + box.height / 2)};
}

// True from the second sighting in a row with the same label and a centre within 3 pixels on both
// axes. Each sighting is compared with the one before it, not with the first: x 100 then 103
// passes, while 100 then 104 starts again at 1.
bool TapGuard::sight(std::string_view label, const common::Bounds& box) {
    const BoxCentre centre = box_centre(box);
    const bool same = label_ && *label_ == label &&
                      std::llabs(std::int64_t{centre.x} - centre_.x) <= guard_tolerance_px &&
                      std::llabs(std::int64_t{centre.y} - centre_.y) <= guard_tolerance_px;
    count_ = same && count_ < std::numeric_limits<std::uint32_t>::max() ? count_ + 1 : 1;
    if (!same)
        label_ = std::string(label);
    centre_ = centre;
    return count_ >= 2;
}

// Without a label the next sighting cannot match, so it counts as the first.
void TapGuard::clear() {
    label_.reset();
    centre_ = BoxCentre{};
    count_ = 0;
}

// Times how long the screen has gone unrecognised. With a first wait of 8 s and calls throughout
// from second 0, it answers leave_now at 8, 14 and 20, then give_up at 26. Release and give_up
// change nothing in the tracker, so a later call repeats them until the caller resets it.
LeaveAnswer leave_retry_due(LeaveTracker& tracker, common::MonoTime now) {
    if (!tracker.unrecognised_since)
        tracker.unrecognised_since = now;
    // One confirmed sighting of another page holds the attempt back while away_from_screen settles
    // the matter; the timer keeps running meanwhile.
    if (tracker.away_count != 0)
        return LeaveAnswer::wait;
    const common::Duration wait =
        tracker.leave_attempts == 0 ? tracker.first_leave_wait : later_leave_wait;
    if (now < *tracker.unrecognised_since || now - *tracker.unrecognised_since < wait)
        return LeaveAnswer::wait;
    // A screen the flow did not enter itself is let go without any leave attempt, though only
    // after the first wait.
    if (!tracker.entered_by_flow)
        return LeaveAnswer::release;
    if (tracker.leave_attempts >= most_leave_attempts)
        return LeaveAnswer::give_up;
    ++tracker.leave_attempts;
    // Restarting the timer gives each attempt its own wait to take effect.
    tracker.unrecognised_since = now;
    return LeaveAnswer::leave_now;
}

// True from the second call in a row that sees a confirmed page outside own_scenes. The two pages
// may differ: guild followed by events counts as 2.
bool away_from_screen(LeaveTracker& tracker, const game_state::GameState& state,
                      std::span<const game_state::Scene> own_scenes) {
    const Scene scene = state.observed_scene;
    const bool own = std::find(own_scenes.begin(), own_scenes.end(), scene) != own_scenes.end();
    // An unknown scene or one its page reader does not confirm breaks the streak, so a single
    // misread screen cannot end a visit.
    if (scene == Scene::unknown || own || !page_confirmed(state, scene)) {
        tracker.away_count = 0;
        return false;
    }
    if (tracker.away_count < std::numeric_limits<std::uint32_t>::max())
        ++tracker.away_count;
    return tracker.away_count >= 2;
}

bool usable_claim_frame(const Frame& frame, const game_state::GameState& state,
                        std::uint64_t current_epoch, common::MonoTime now) {
    // The first test keeps a capture time later than now from being subtracted; such a frame
    // passes the age check.
    if (now > frame.captured_at && now - frame.captured_at > frame_lifetime)
        return false;
    // The state must have been read from this very capture, or its positions could belong to
    // another screen.
    if (!state.frame || state.captured_at != frame.captured_at)
        return false;
    // A frame from another epoch may show the screen as it was before the latest input. A frame
    // without an epoch is refused even if the current epoch is also unset.
    if (frame.input_epoch == adb::no_input_epoch || frame.input_epoch != current_epoch)
        return false;
    return state.visibility == game_state::AppVisibility::foreground;
}

// A failed reply that still carries screen_epoch, even as null, does not count as refused.
bool input_was_refused(const json::Value& reply) {
    const json::Value* ok = member(reply, "ok");
    const bool ok_true = ok != nullptr && ok->is_boolean() && ok->get<bool>();
    return !ok_true && member(reply, "screen_epoch") == nullptr;
}

// Keeps the address of the row, which must outlive the frame, as the table's rows do.
ClaimFrame::ClaimFrame(const ClaimValues& row)
    : values(&row), settings(default_claim_settings(row)) {
    leave.first_leave_wait = row.first_leave_wait;
}

// A busy automation runs on through its cooldown, and an unset next check means one is due at
// once; neither overrides being disabled.
bool claim_wants_to_run(const ClaimFrame& frame, bool busy, common::MonoTime now) {
    return frame.enabled && (busy || !frame.next_check_at || now >= *frame.next_check_at);
}

// Returns the visit state to its start while leaving the row, the settings and the enabled flag
// alone.
void reset_claim_frame(ClaimFrame& frame) {
    frame.state = "scanning";
    frame.note.clear();
    frame.visit_started.reset();
    frame.next_check_at.reset();
    frame.next_action_at.reset();
    frame.return_started.reset();
    frame.last_frame.reset();
    frame.expected_epoch.reset();
    frame.guard.clear();
    frame.progress_device.reset();
    frame.leave = LeaveTracker{};
    // The fresh tracker has lost the row's own wait, so it is set again here.
    frame.leave.first_leave_wait = frame.values->first_leave_wait;
    frame.swipes = 0;
}

void set_claim_enabled(ClaimFrame& frame, bool enabled) {
    // Setting the value it already has must not reset a visit in progress.
    if (enabled != frame.enabled)
        reset_claim_frame(frame);
    frame.enabled = enabled;
}

// Sends one action and returns its event together with the reply. A dry run returns no reply and
// leaves the epoch, the next action time and the guard untouched, changing only the state text.
ClaimInputOutcome claim_input(ClaimFrame& frame, InputPort& port, const InputContext& context,
                              const adb::InputAction& action, common::MonoTime now) {
    json::Value event = action_event(*frame.values, "action");
    json::write_json_field_text(event, "action", adb::input_action_text(action));
    if (context.dry_run) {
        frame.state = "dry_run";
        json::write_json_field_bool(event, "dry_run", true);
        json::write_json_field_bool(event, "ok", true);
        return {std::move(event), std::nullopt};
    }
    json::Value reply = send_automation_input(port, context, action);
    const json::Value* epoch = member(reply, "screen_epoch");
    // A reply without an unsigned epoch clears the expected one, so a value from an earlier input
    // is not left behind.
    frame.expected_epoch = epoch != nullptr && epoch->is_number_unsigned()
                               ? std::optional(epoch->get<std::uint64_t>())
                               : std::nullopt;
    // The delay is set whatever the reply says, so a failed input is not repeated at once.
    frame.next_action_at =
        common::saturating_add(now, duration_from_secs(frame.settings.action_interval_secs,
                                                       frame.values->action_interval.value));
    // The screen may change after input, so the next target needs two new sightings.
    frame.guard.clear();
    json::write_json_field_bool(event, "dry_run", false);
    json::write_json_field_value(event, "ok", copied_or_null(reply, "ok"));
    json::write_json_field_value(event, "error", copied_or_null(reply, "error"));
    return {std::move(event), std::move(reply)};
}

json::Value claim_recovery_event(const ClaimValues& values, std::string_view reason) {
    json::Value event = action_event(values, "recovery");
    json::write_json_field_str(event, "reason", reason);
    return event;
}

json::Value claim_gem_event(const ClaimValues& values, std::string_view template_name,
                            std::int64_t gem_amount) {
    json::Value event = json::Value::object();
    // The event name is plain "claim" without the row's prefix, so the automation field tells the
    // claims apart.
    json::write_json_field_str(event, "event", "claim");
    json::write_json_field_str(event, "automation", values.id);
    // Rows without a gem type report their id instead.
    json::write_json_field_str(event, "gem_type", values.gem_type.value_or(values.id));
    json::write_json_field_str(event, "template", template_name);
    json::write_json_field_i64(event, "gem_amount", gem_amount);
    json::write_json_field_bool(event, "dry_run", false);
    return event;
}

}  // namespace corvane::automations
