#pragma once
// What the five reward-claim automations share: their values in one table, their two settings
// (and the one further switch of two of them) with the schema and the lenient readers, the common
// fields each embeds as one ClaimFrame, the tap guard, the leave tracker of an unreadable screen,
// the gate of a usable frame, and the input step with its event shapes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "adb/input_action.hpp"
#include "automations/frame.hpp"
#include "automations/input_port.hpp"
#include "common/clock.hpp"
#include "common/geometry.hpp"
#include "game_state/frame_geometry.hpp"
#include "game_state/game_state.hpp"
#include "game_state/scene.hpp"
#include "json/value.hpp"

namespace corvane::automations {

inline constexpr std::string_view claim_daily_gems_id = "claim_daily_gems";
inline constexpr std::string_view claim_weekly_gems_id = "claim_weekly_gems";
inline constexpr std::string_view claim_daily_missions_id = "claim_daily_missions";
inline constexpr std::string_view claim_event_medals_id = "claim_event_medals";
inline constexpr std::string_view claim_guild_rewards_id = "claim_guild_rewards";

// A number setting: its default, the range it is held to and the form's step.
struct NumberSettingRange {
    double value = 0.0;
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
};

// The boolean setting two of the automations have besides the two numbers.
struct ClaimSwitch {
    std::string_view key;
    std::string_view label;
    bool value = false;
};

struct ClaimValues {
    std::string_view id;
    NumberSettingRange check_interval;
    std::string_view check_label;
    NumberSettingRange action_interval;
    std::string_view action_label;
    std::optional<ClaimSwitch> extra;
    common::Duration visit_window{};      // a younger visit keeps the automation busy
    common::Duration entry_limit{};       // the page must show this soon after the entry tap
    common::Duration first_leave_wait{};  // before the first leave tap on an unreadable screen
    std::span<const game_state::Scene> own_scenes;  // never count as away
    std::string_view event_prefix;                  // "<prefix>action", "<prefix>recovery"
    std::optional<std::string_view> gem_type;       // the two that emit a "claim" event
};

// The row of a claim automation's id, or none for any other id.
const ClaimValues* claim_values(std::string_view id);

// The settings as applied; `extra` only for a row with a further switch.
struct ClaimSettings {
    double check_interval_secs = 0.0;
    double action_interval_secs = 0.0;
    std::optional<bool> extra;
};

// The row's defaults.
ClaimSettings default_claim_settings(const ClaimValues& values);

// The further switch first (when the row has one), then the check and the action interval, each
// through number_setting / bool_setting with the current value.
json::Value claim_settings_schema(const ClaimValues& values, const ClaimSettings& settings);

// `key` of a settings object when it is a finite JSON number, held to the range; anything else
// (a text, null, NaN or an infinity, a missing key) leaves `target` as it is.
void apply_claim_number(const json::Value& settings, std::string_view key,
                        const NumberSettingRange& range, double& target);
// `key` when it is a JSON boolean; a number or a text leaves `target`.
void apply_claim_bool(const json::Value& settings, std::string_view key, bool& target);
// The row's settings from a settings object; unknown keys and {} change nothing.
void apply_claim_settings(const ClaimValues& values, const json::Value& settings,
                          ClaimSettings& target);

struct BoxCentre {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const BoxCentre&, const BoxCentre&) = default;
};

// (x + width / 2, y + height / 2), halves toward zero, summed in 64 bits and held to the 32-bit
// range.
BoxCentre box_centre(const common::Bounds& box);

// A target is tapped only once it was seen on two handled frames in a row under the same label,
// its centre within 3 px on both axes.
class TapGuard {
public:
    // Counts this sighting; true from the second matching one on.
    bool sight(std::string_view label, const common::Bounds& box);
    // After a sent input, a recovery or a frame without the target.
    void clear();

    const std::optional<std::string>& label() const { return label_; }
    BoxCentre centre() const { return centre_; }
    std::uint32_t count() const { return count_; }

private:
    std::optional<std::string> label_;
    BoxCentre centre_;
    std::uint32_t count_ = 0;
};

// How long an unreadable screen has lasted and how it is being left.
struct LeaveTracker {
    common::Duration first_leave_wait{};
    std::optional<common::MonoTime> unrecognised_since;
    std::uint32_t leave_attempts = 0;
    std::uint32_t away_count = 0;
    bool entered_by_flow = false;  // this visit opened the screen itself
};

enum class LeaveAnswer : std::uint8_t { wait = 0, leave_now = 1, release = 2, give_up = 3 };

// Wait out the first leave wait (6 s after each leave tap), then release a screen this visit did
// not open, tap to leave at most three times, and give up after that.
LeaveAnswer leave_retry_due(LeaveTracker& tracker, common::MonoTime now);

// True when the game is clearly on another screen, on the second step in a row that says so; a
// scene of `own_scenes`, an unknown one and a page its reader does not confirm start the count
// again.
bool away_from_screen(LeaveTracker& tracker, const game_state::GameState& state,
                      std::span<const game_state::Scene> own_scenes);

// The frame may be acted on: at most 2 s old, the state built from this very capture and holding
// a frame, captured under the current input epoch, and the game in the foreground. A frame
// stamped with no epoch is never current, also while the current epoch is none (a manual gesture).
bool usable_claim_frame(const Frame& frame, const game_state::GameState& state,
                        std::uint64_t current_epoch, common::MonoTime now);

// The device link refused the input before sending anything: "ok" is not true and the reply
// carries no "screen_epoch".
bool input_was_refused(const json::Value& reply);

// The fields every claim automation holds besides its own.
struct ClaimFrame {
    explicit ClaimFrame(const ClaimValues& values);

    const ClaimValues* values;
    bool enabled = false;
    ClaimSettings settings;
    std::string state{"scanning"};
    std::string note;
    std::optional<common::MonoTime> visit_started;
    std::optional<common::MonoTime> next_check_at;  // none: due at once
    std::optional<common::MonoTime> next_action_at;
    std::optional<common::MonoTime> return_started;
    std::optional<game_state::FrameGeometry> last_frame;
    std::optional<std::uint64_t> expected_epoch;
    TapGuard guard;
    std::optional<std::string> progress_device;
    LeaveTracker leave;
    std::uint64_t claims = 0;  // proven since start
    std::uint32_t swipes = 0;  // of this visit
};

// Enabled, and busy, or no next check set, or the next check reached.
bool claim_wants_to_run(const ClaimFrame& frame, bool busy, common::MonoTime now);

// Forgets the loaded device, every visit timer, the guard, the leave tracker and the visit's
// counters; state "scanning", note empty. The proven claims and the settings stay; nothing
// stored is touched.
void reset_claim_frame(ClaimFrame& frame);

// A change of the flag resets first, then the flag is stored.
void set_claim_enabled(ClaimFrame& frame, bool enabled);

struct ClaimInputOutcome {
    json::Value event;                 // "<prefix>action"
    std::optional<json::Value> reply;  // none in a dry run: nothing was sent
};

// One input. In a dry run nothing is sent, the state becomes "dry_run" and nothing advances, so
// the same action is reported again on the next handled frame. Otherwise the input goes through
// send_automation_input; then `expected_epoch` is the reply's "screen_epoch" (none unless an
// unsigned integer), `next_action_at` now + the action interval, and the guard is cleared.
ClaimInputOutcome claim_input(ClaimFrame& frame, InputPort& port, const InputContext& context,
                              const adb::InputAction& action, common::MonoTime now);

// {"automation","event":"<prefix>recovery","reason"}
json::Value claim_recovery_event(const ClaimValues& values, std::string_view reason);
// {"automation","dry_run":false,"event":"claim","gem_amount","gem_type","template"}; no x, y or
// confidence.
json::Value claim_gem_event(const ClaimValues& values, std::string_view template_name,
                            std::int64_t gem_amount);

}  // namespace corvane::automations
