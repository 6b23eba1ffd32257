/*
 * Each step waits out the cooldown, turns away an old frame, gets a detection with a tap point,
 * taps it and starts the next cooldown once the tap is answered ok. The detection comes from the
 * observation left through observe or, when none is held, from a pass here on this object's own
 * tracker_. Settings live twice: as members, which go into each recognition request, and in the
 * shared detector, which the pass here reads. Losing the capture drops the evidence but not a
 * running cooldown; reset and set_enabled end the cooldown too.
 */
#include "automations/battle/moving_gem.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "automations/descriptors.hpp"
#include "automations/durations.hpp"
#include "automations/registry_table.hpp"
#include "automations/setting_values.hpp"
#include "common/log.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

// The target ends in gem_claim, so a log filter on this automation's id does not match; the
// "[moving]" prefix marks its lines.
constexpr const char* log_target = "app_lib::automations::gem_claim";
// Checked twice in a step, on entry and again just before the tap.
constexpr common::Duration frame_lifetime = 2s;
constexpr common::Duration request_interval = 500ms;

// The limits below bound what apply_settings and load_config accept. settings_schema writes the
// same numbers as literals, so change both together.
constexpr double min_threshold = 0.55;
constexpr double max_threshold = 1.0;
constexpr double max_lead_secs = 1.0;
// The two sources have different ceilings: 300 s from the config file is kept, while 300 s from
// the settings is cut to 60 s.
constexpr double max_settings_cooldown = 60.0;
constexpr double max_config_cooldown = 600.0;
constexpr std::int64_t min_confirm = 1;
constexpr std::int64_t max_confirm = 10;

// Used for keys that a present config section leaves out; they equal the initial values of the
// members in the header.
constexpr double default_threshold = 0.55;
constexpr double default_cooldown = 5.0;
constexpr double default_lead_secs = 0.12;
constexpr std::uint32_t default_confirm = 2;

// A missing "ok" or one that is not a boolean counts as a failure.
bool reply_ok(const json::Value& reply) {
    const auto found = reply.find("ok");
    return found != reply.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

// Status "confirming_candidate" with a 1080 x 1920 frame 35 ms old gives "[moving]
// confirming_candidate; frame=Some((1080, 1920)), capture_age_ms=Some(35)".
std::string moving_status_line(std::string_view status, const std::optional<FrameSize>& frame_size,
                               const std::optional<std::uint64_t>& capture_age_ms) {
    const std::string size =
        frame_size ? fmt::format("Some(({}, {}))", frame_size->first, frame_size->second) : "None";
    const std::string age = capture_age_ms ? fmt::format("Some({})", *capture_age_ms) : "None";
    return fmt::format("[moving] {}; frame={}, capture_age_ms={}", status, size, age);
}

// deadline_ reads the member clock_ because the parameter has already been moved from; this needs
// clock_ to be declared before deadline_ in the class.
MovingGemClaim::MovingGemClaim(SharedGemDetector detector, std::shared_ptr<common::Clock> clock,
                               std::shared_ptr<InputPort> port)
    : detector_(std::move(detector)),
      clock_(std::move(clock)),
      port_(std::move(port)),
      deadline_(clock_->now_mono()) {}

std::string_view MovingGemClaim::id() const {
    return moving_gem_id;
}

// Needs moving_gem_id to have its row in the registry table.
std::string_view MovingGemClaim::description() const {
    return *registry_description(moving_gem_id);
}

// No frames are asked for while the cooldown runs. Once the deadline is reached the interval comes
// back, even if state_ still says cooldown.
std::optional<common::Duration> MovingGemClaim::frame_interval() {
    if (state_ == MovingGemState::cooldown && clock_->now_mono() < deadline_)
        return std::nullopt;
    return request_interval;
}

// The statuses are compared as text, so renaming one where it is produced makes this answer false
// without a compile error.
bool MovingGemClaim::confirming() {
    return enabled_ && state_ == MovingGemState::scanning &&
           (detection_status_ == "confirmation_gap_too_long" ||
            detection_status_ == "confirmation_inconsistent" ||
            detection_status_ == "confirming_candidate");
}

// Follows the same cooldown rule as frame_interval and carries the present threshold, lead and
// confirm count, so a changed setting takes effect with the next request.
std::optional<RecognitionRequest> MovingGemClaim::recognition_request() {
    if (!enabled_)
        return std::nullopt;
    if (state_ == MovingGemState::cooldown && clock_->now_mono() < deadline_)
        return std::nullopt;
    return recognition_request_for(GemWorker::moving_gems, match_threshold_, tap_lead_secs_,
                                   confirm_frames_);
}

// A newer observation replaces one that no step has read yet.
void MovingGemClaim::observe(GemObservation observation) {
    observation_ = std::move(observation);
}

// Touches only the fields shown in the status; a held observation and the tracker stay as they
// are.
void MovingGemClaim::discard_evidence(const Frame& frame, std::string_view reason) {
    capture_age_ms_ = common::age_ms(frame.captured_at, clock_->now_mono());
    frame_size_ = FrameSize{frame.colour.cols, frame.colour.rows};
    detection_status_ = std::string(reason);
}

// Switching in either direction ends a cooldown and drops a half-made confirmation. deadline_ can
// keep its old value, since it is only compared while state_ is cooldown.
void MovingGemClaim::set_enabled(bool enabled) {
    state_ = MovingGemState::scanning;
    reset_tracker();
    enabled_ = enabled;
}

json::Value MovingGemClaim::settings_schema() {
    json::Value schema = json::Value::array();
    schema.push_back(
        number_setting("match_threshold", "Match Threshold", match_threshold_, 0.55, 1.0, 0.05));
    schema.push_back(number_setting("post_claim_cooldown", "Post-Claim Cooldown (s)", cooldown_,
                                    0.0, 60.0, 0.5));
    schema.push_back(number_setting("confirm_frames", "Confirm Frames",
                                    json::json_unsigned(confirm_frames_), json::json_unsigned(1),
                                    json::json_unsigned(10), json::json_unsigned(1)));
    schema.push_back(
        number_setting("tap_lead_secs", "Tap Lead (s)", tap_lead_secs_, 0.0, 1.0, 0.02));
    return schema;
}

// Keys are independent: an absent one leaves its value alone, and one out of range is clamped, so
// a lead of 1.4 s becomes 1.0.
void MovingGemClaim::apply_settings(const json::Value& settings) {
    if (const auto lead = setting_number(settings, "tap_lead_secs"))
        tap_lead_secs_ = std::clamp(*lead, 0.0, max_lead_secs);
    if (const auto threshold = setting_number(settings, "match_threshold")) {
        match_threshold_ = std::clamp(*threshold, min_threshold, max_threshold);
        // detect_moving_gem gets no threshold as an argument, so the shared detector has to be
        // told as well. If the lock can't be had, the member is still set and goes into later
        // requests.
        if (auto held = detector_->lock())
            (*held)->match_threshold = match_threshold_;
    }
    if (const auto cooldown = setting_number(settings, "post_claim_cooldown"))
        cooldown_ = std::clamp(*cooldown, 0.0, max_settings_cooldown);
    if (const auto confirm = setting_integer(settings, "confirm_frames")) {
        // The clamp runs on the signed value before the cast; otherwise -3 would wrap to a huge
        // count instead of becoming 1.
        confirm_frames_ = static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(*confirm, min_confirm, max_confirm));
        if (auto held = detector_->lock())
            (*held)->confirm_frames = confirm_frames_;
    }
}

// Unlike apply_settings, a key missing from a present section goes back to its default rather than
// keeping the current value.
void MovingGemClaim::load_config(const resources::YamlValue& document) {
    const resources::YamlValue section = document.get("moving_gem");
    if (!section.present())
        return;
    enabled_ = config_enabled(section);
    match_threshold_ =
        std::clamp(config_number(section.get("match_threshold")).value_or(default_threshold),
                   min_threshold, max_threshold);
    cooldown_ =
        std::clamp(config_number(section.get("post_claim_cooldown")).value_or(default_cooldown),
                   0.0, max_config_cooldown);
    // A count of 0 would confirm without confirming, so the range is that of apply_settings.
    const resources::YamlValue confirm = section.get("confirm_frames");
    // 25 becomes 10, a negative integer such as -4 becomes 1, and a missing or non-integer value
    // becomes the default of 2.
    if (const auto count = confirm.as_u64())
        confirm_frames_ =
            static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*count, min_confirm, max_confirm));
    else if (confirm.kind() == resources::YamlKind::signed_integer)
        confirm_frames_ = static_cast<std::uint32_t>(min_confirm);
    else
        confirm_frames_ = default_confirm;
    state_ = MovingGemState::scanning;
    tap_lead_secs_ =
        std::clamp(config_number(section.get("tap_lead_secs")).value_or(default_lead_secs), 0.0,
                   max_lead_secs);
}

StepEvent MovingGemClaim::step_on_frame(const Frame& frame, const std::string& adb_device,
                                        bool dry_run) {
    return moving_gem_step(*this, frame, adb_device, dry_run);
}

StepEvent MovingGemClaim::tick(const StepContext& context) {
    return moving_gem_step(*this, context.frame, context.adb_device, context.dry_run);
}

// Ends a finished cooldown without needing a frame. moving_gem_step makes the same change itself,
// so it doesn't matter which of them runs first.
StepEvent MovingGemClaim::poll_idle() {
    if (state_ == MovingGemState::cooldown && clock_->now_mono() >= deadline_)
        state_ = MovingGemState::scanning;
    return std::nullopt;
}

// state_ and deadline_ are left alone, so a lost capture does not shorten a cooldown.
StepEvent MovingGemClaim::on_capture_lost(const std::string&, bool) {
    observation_.reset();
    detection_status_ = "capture_missing";
    frame_size_.reset();
    capture_age_ms_.reset();
    reset_tracker();
    return std::nullopt;
}

// Goes through on_capture_lost for the clearing, so the status afterwards reads "capture_missing".
// The claims count stays.
void MovingGemClaim::reset() {
    observation_.reset();
    state_ = MovingGemState::scanning;
    on_capture_lost({}, false);
}

json::Value MovingGemClaim::status_snapshot() {
    json::Value size = nullptr;
    if (frame_size_)
        size = json::Value::array(
            {json::json_signed(frame_size_->first), json::json_signed(frame_size_->second)});
    return json::Value{
        {"state", state_ == MovingGemState::cooldown ? "cooldown" : "scanning"},
        {"claims", json::json_unsigned(claims_)},
        {"detection_status", detection_status_},
        {"frame_size", std::move(size)},
        {"capture_age_ms",
         capture_age_ms_ ? json::json_unsigned(*capture_age_ms_) : json::Value(nullptr)},
    };
}

void MovingGemClaim::reset_tracker() {
    if (auto held = detector_->lock())
        detector::moving::clear_confirmation(tracker_);
}

// Logs only when the status changes, with the frame size and age held at that moment; the caller
// must set those two first.
void MovingGemClaim::note_status(std::string status) {
    if (status == detection_status_)
        return;
    common::logger(log_target)->debug(moving_status_line(status, frame_size_, capture_age_ms_));
    detection_status_ = std::move(status);
}

// Answers an event only after a tap that was answered ok; every other way out is nullopt.
StepEvent moving_gem_step(MovingGemClaim& gem, const Frame& frame, const std::string& adb_device,
                          bool dry_run) {
    const common::MonoTime now = gem.clock_->now_mono();
    if (gem.state_ == MovingGemState::cooldown) {
        if (now < gem.deadline_)
            return std::nullopt;
        gem.state_ = MovingGemState::scanning;
    }
    const std::int32_t width = frame.colour.cols;
    const std::int32_t height = frame.colour.rows;
    gem.frame_size_ = FrameSize{width, height};
    gem.capture_age_ms_ = common::age_ms(frame.captured_at, now);
    // A frame exactly two seconds old still passes. An older one also clears the tracker's
    // confirmation, so later frames have to confirm afresh.
    if (now - frame.captured_at > frame_lifetime) {
        gem.detection_status_ = "capture_expired";
        gem.reset_tracker();
        return std::nullopt;
    }

    std::optional<GemDetection> detection;
    std::optional<GemDetection> target;
    // The exchange empties the member before any return below, so one observation can lead to at
    // most one tap.
    if (std::optional<GemObservation> observation = std::exchange(gem.observation_, std::nullopt)) {
        gem.detection_status_ = observation->status;
        // An observation without a target ends the step; the pass below is not tried as a second
        // opinion.
        if (!observation->detection || !observation->tap_target)
            return std::nullopt;
        detection = std::move(observation->detection);
        target = std::move(observation->tap_target);
    } else {
        // The lock covers both detection and prediction, which share the tracker, and is released
        // at the end of this block, before the tap is sent.
        auto held = gem.detector_->lock();
        if (!held)
            return std::nullopt;
        detector::GemDetector& detector = **held;
        detection = detector::moving::detect_moving_gem(detector, gem.tracker_, frame.colour,
                                                        frame.grey, frame.captured_at);
        gem.note_status(detector.status);
        if (!detection)
            return std::nullopt;
        target = detector::moving::predict_moving_gem(detector, gem.tracker_, *detection, width,
                                                      height, frame.captured_at, gem.tap_lead_secs_,
                                                      *gem.clock_);
    }

    // Waiting for the lock and detecting take time: a frame 1.7 s old on entry is 2.1 s old after
    // 0.4 s of work and is no longer tapped.
    const common::MonoTime before_tap = gem.clock_->now_mono();
    if (before_tap - frame.captured_at > frame_lifetime) {
        gem.detection_status_ = "capture_expired";
        return std::nullopt;
    }
    // After a failed tap the state stays scanning and nothing is counted, so a later frame can try
    // again.
    if (!moving_gem_tap(gem, target->x, target->y, adb_device, frame, dry_run))
        return std::nullopt;

    ++gem.claims_;
    gem.state_ = MovingGemState::cooldown;
    // The cooldown counts from the time read before the tap, not from the reply: 5 s from t = 10 s
    // ends at 15 s however long the reply took. The saturating sum keeps the deadline from
    // overflowing.
    gem.deadline_ =
        common::saturating_add(before_tap, duration_from_secs(gem.cooldown_, default_cooldown));
    // A dry run that is answered ok also counts as a claim and starts the cooldown; only the
    // "dry_run" field tells its event apart.
    return json::Value{
        {"event", "claim"},
        {"automation", std::string(moving_gem_id)},
        {"gem_type", std::string(moving_gem_id)},
        {"template", detection->label},
        {"x", json::json_signed(target->x)},
        {"y", json::json_signed(target->y)},
        {"confidence", round_confidence(detection->confidence)},
        {"dry_run", dry_run},
        {"gem_amount", json::json_unsigned(2)},
    };
}

// The frame travels with the tap in the input context. A refusal without an "error" field is
// logged as null.
bool moving_gem_tap(MovingGemClaim& gem, std::int32_t x, std::int32_t y,
                    const std::string& adb_device, const Frame& frame, bool dry_run) {
    const json::Value reply =
        send_automation_input(*gem.port_, InputContext{adb_device, frame, dry_run}, adb::Tap{x, y});
    if (reply_ok(reply))
        return true;
    const auto error = reply.find("error");
    common::logger(log_target)
        ->warn("[moving] Tap failed: {}",
               json::to_compact_text(error == reply.end() ? json::Value(nullptr) : *error));
    return false;
}

void load_moving_gem_config(MovingGemClaim& gem, const resources::YamlValue& document) {
    gem.load_config(document);
}

// Without a "moving_gem" section the object keeps its initial values and so starts disabled.
std::unique_ptr<Automation> make_moving_gem(SharedGemDetector detector,
                                            std::shared_ptr<common::Clock> clock,
                                            std::shared_ptr<InputPort> port,
                                            const resources::YamlValue& document) {
    auto gem =
        std::make_unique<MovingGemClaim>(std::move(detector), std::move(clock), std::move(port));
    gem->load_config(document);
    return gem;
}

}  // namespace corvane::automations
