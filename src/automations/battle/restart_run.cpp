/*
 * Taps the retry control of a results screen once it has stayed in place for a set delay, then
 * pauses for a cooldown. Each tick goes to restart_run_tick, which checks the frame against its
 * snapshot, starts or continues the wait and sends the tap. The wait's start, the last frame's
 * time and the last tap's time carry the progress between ticks. The reply to the tap decides
 * which event is reported.
 */
#include "automations/battle/restart_run.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "automations/descriptors.hpp"
#include "automations/durations.hpp"
#include "automations/registry_table.hpp"
#include "automations/setting_values.hpp"
#include "common/log.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

constexpr const char* log_target = "app_lib::automations::restart_run";
constexpr common::Duration frame_lifetime = 2s;
constexpr common::Duration request_interval = 500ms;
// A control the run-screen reader took below this is not trusted, whatever the setting.
constexpr double confidence_floor = 0.94;
// Centre shift in pixels, per axis, that still counts as standing still: 8 passes, 9 starts the
// wait again.
constexpr std::int64_t still_px = 8;

// A reply without `ok`, or with anything but the boolean true there, counts as a failed tap.
bool reply_ok(const json::Value& reply) {
    const auto found = reply.find("ok");
    return found != reply.end() && found->is_boolean() && found->get<bool>();
}

// Whether `secs` of real time have passed from `since` to `now`.
bool elapsed(common::MonoTime since, common::MonoTime now, double secs) {
    // A `now` earlier than `since` counts as not elapsed.
    return now >= since && now - since >= duration_from_secs(secs, 0.0);
}

}  // namespace

RestartRun::RestartRun(std::shared_ptr<common::Clock> clock, std::shared_ptr<InputPort> port)
    : clock_(std::move(clock)), port_(std::move(port)) {}

std::string_view RestartRun::id() const {
    return restart_run_id;
}

std::string_view RestartRun::description() const {
    return *registry_description(restart_run_id);
}

std::optional<common::Duration> RestartRun::frame_interval() {
    return request_interval;
}

// Only a real change clears the progress; sending the same flag again keeps a running wait and
// cooldown. Switching off and on therefore ends a cooldown early.
void RestartRun::set_enabled(bool enabled) {
    if (enabled != enabled_) {
        last_tap_at_.reset();
        waiting_since_.reset();
        last_frame_at_.reset();
    }
    enabled_ = enabled;
}

json::Value RestartRun::settings_schema() {
    json::Value schema = json::Value::array();
    schema.push_back(
        number_setting("match_threshold", "Match Threshold", match_threshold_, 0.1, 1.0, 0.05));
    schema.push_back(
        number_setting("delay_secs", "Delay Before Restart (s)", delay_secs_, 0.0, 30.0, 0.5));
    schema.push_back(number_setting("cooldown_secs", "Cooldown After Restart (s)", cooldown_secs_,
                                    0.0, 120.0, 1.0));
    return schema;
}

// A key for which setting_number yields nothing leaves its field unchanged. The limits for the
// delay and the cooldown are wider than the form's, so stored settings may exceed what the form
// offers.
void RestartRun::apply_settings(const json::Value& settings) {
    if (const auto threshold = setting_number(settings, "match_threshold"))
        match_threshold_ = std::clamp(*threshold, 0.1, 1.0);
    if (const auto delay = setting_number(settings, "delay_secs"))
        delay_secs_ = std::clamp(*delay, 0.0, 60.0);
    if (const auto cooldown = setting_number(settings, "cooldown_secs"))
        cooldown_secs_ = std::clamp(*cooldown, 0.0, 3600.0);
}

StepEvent RestartRun::tick(const StepContext& context) {
    return restart_run_tick(*this, context);
}

// The control was out of sight, so its wait must begin again. The cooldown stays, because a lost
// capture does not undo the last tap.
StepEvent RestartRun::on_capture_lost(const std::string&, bool) {
    waiting_since_.reset();
    return std::nullopt;
}

// Settings, the enabled flag and the restart count survive a reset.
void RestartRun::reset() {
    last_tap_at_.reset();
    waiting_since_.reset();
    last_frame_at_.reset();
}

// A running cooldown also reads as "scanning", since the wait is cleared then.
json::Value RestartRun::status_snapshot() {
    return json::Value{{"state", waiting_since_ ? "waiting_to_restart" : "scanning"},
                       {"restarts", json::json_unsigned(restarts_)}};
}

StepEvent restart_run_tick(RestartRun& restart, const StepContext& context) {
    const Frame& frame = context.frame;
    const game_state::GameState& state = context.game_state;
    const common::MonoTime now = restart.clock_->now_mono();
    const std::int64_t width = frame.colour.cols;
    const std::int64_t height = frame.colour.rows;
    // Frame and snapshot must come from the same capture instant and have the same size, or the
    // control's bounds would not belong to this picture. The epoch must equal the port's present
    // one, so a frame taken before a later input is not used.
    const bool current = now - frame.captured_at <= frame_lifetime &&
                         frame.input_epoch == restart.port_->current_input_epoch() &&
                         state.captured_at && *state.captured_at == frame.captured_at &&
                         state.visibility == game_state::AppVisibility::foreground && state.frame &&
                         state.frame->width == width && state.frame->height == height;
    const std::optional<common::Target>* control = nullptr;
    if (state.run_controls && state.run_controls->results)
        control = &state.run_controls->restart;
    bool shown = false;
    if (control && control->has_value()) {
        const common::Target& target = **control;
        const common::Bounds& box = target.bounds;
        // The higher of setting and floor applies: a setting of 0.8 still needs 0.94, one of 0.97
        // needs 0.97. The sums are widened to 64 bits so that large bounds cannot overflow and
        // pass as inside.
        shown = box.width > 0 && box.height > 0 && box.x >= 0 && box.y >= 0 &&
                target.confidence >= std::max(restart.match_threshold_, confidence_floor) &&
                std::int64_t{box.x} + box.width <= width &&
                std::int64_t{box.y} + box.height <= height;
    }
    if (!current || !shown) {
        restart.waiting_since_.reset();
        return std::nullopt;
    }
    // The same frame seen twice proves nothing new, so it neither advances nor clears the wait.
    if (restart.last_frame_at_ && frame.captured_at <= *restart.last_frame_at_)
        return std::nullopt;
    restart.last_frame_at_ = frame.captured_at;
    // Clearing the wait here makes the full delay start after the cooldown, not during it.
    if (restart.last_tap_at_ && !elapsed(*restart.last_tap_at_, now, restart.cooldown_secs_)) {
        restart.waiting_since_.reset();
        return std::nullopt;
    }

    const common::Target& target = **control;
    const std::int32_t cx = target.bounds.x + target.bounds.width / 2;
    const std::int32_t cy = target.bounds.y + target.bounds.height / 2;
    // The comparison is with the position on the previous accepted frame, as waiting_x_ and
    // waiting_y_ are renewed each time below.
    const bool moved = std::abs(std::int64_t{cx} - restart.waiting_x_) > still_px ||
                       std::abs(std::int64_t{cy} - restart.waiting_y_) > still_px;
    if (!restart.waiting_since_ || restart.waiting_epoch_ != frame.input_epoch || moved) {
        restart.waiting_since_ = now;
        restart.waiting_epoch_ = frame.input_epoch;
    }
    restart.waiting_x_ = cx;
    restart.waiting_y_ = cy;
    if (!elapsed(*restart.waiting_since_, now, restart.delay_secs_))
        return std::nullopt;

    // The wait's epoch is always this frame's: another one began the wait again above.
    const json::Value reply =
        context.dry_run
            ? json::Value{{"ok", true}}
            : send_automation_input(*restart.port_, input_context(context), adb::Tap{cx, cy});
    // Both are set before the reply is read, so a failed tap and a dry run start the cooldown as
    // well and cannot repeat on every frame.
    restart.waiting_since_.reset();
    restart.last_tap_at_ = now;
    if (reply_ok(reply)) {
        ++restart.restarts_;
        common::logger(log_target)
            ->info("[restart_run] {} Retry at ({}, {}) conf={:.3f}",
                   context.dry_run ? "Would tap" : "Tapped", cx, cy, target.confidence);
        return json::Value{
            {"event", "claim"},
            {"automation", std::string(restart_run_id)},
            {"gem_type", "restart"},
            {"template", "run_retry"},
            {"x", json::json_signed(cx)},
            {"y", json::json_signed(cy)},
            {"confidence", round_confidence(target.confidence)},
            {"dry_run", context.dry_run},
        };
    }
    const auto found = reply.find("error");
    const json::Value error = found == reply.end() ? json::Value(nullptr) : *found;
    common::logger(log_target)
        ->warn("[restart_run] Retry tap failed: {}", json::to_compact_text(error));
    return json::Value{
        {"event", "restart_failed"}, {"automation", std::string(restart_run_id)}, {"error", error}};
}

std::unique_ptr<Automation> make_restart_run(std::shared_ptr<common::Clock> clock,
                                             std::shared_ptr<InputPort> port) {
    return std::make_unique<RestartRun>(std::move(clock), std::move(port));
}

}  // namespace corvane::automations
