/*
 * Taps a gem seen in battle frames after a random delay, then waits out a cooldown before looking
 * again. A tick passes the game state checks in static_gem_tick, then static_gem_step checks the
 * frame, finds or re-confirms the gem and hands over to timers, which calls tap once the delay is
 * over. deadline_ serves both waits: state_ tells whether it ends the delay or the cooldown.
 * pending_ is filled on entering the delay and emptied on leaving it, so code for that state reads
 * it without a check.
 */
#include "automations/battle/static_gem.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "automations/descriptors.hpp"
#include "automations/durations.hpp"
#include "automations/registry_table.hpp"
#include "automations/setting_values.hpp"
#include "common/log.hpp"
#include "detector/static_pass.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

constexpr const char* log_target = "app_lib::automations::gem_claim";
// Checked on entry to a step and again just before the tap, because recognition between the two
// takes time.
constexpr common::Duration frame_lifetime = 2s;
// How long past its deadline a delay still counts as busy, see busy().
constexpr common::Duration busy_grace = 2s;

// Below 0.1 every frame's best match would count as a gem; above 1 none ever would.
constexpr double min_threshold = 0.1;
constexpr double max_threshold = 1.0;
constexpr double max_delay_secs = 30.0;
constexpr double max_cooldown_secs = 600.0;
constexpr std::int64_t max_jitter_px = 200;

// These apply when the config section exists but lacks the key; a missing section leaves the
// current values alone.
constexpr double default_threshold = 0.8;
constexpr double default_delay_min = 1.0;
constexpr double default_delay_max = 3.0;
constexpr double default_cooldown = 5.0;

double clamp_delay(double secs) {
    return std::clamp(secs, 0.0, max_delay_secs);
}

// The ceiling here is 600 s, while the settings form offers at most 60 s, so a config file can ask
// for longer cooldowns than the form.
double clamp_cooldown(double secs) {
    return std::clamp(secs, 0.0, max_cooldown_secs);
}

// A real from the closed range [lo, hi].
double draw_real(std::mt19937_64& random, double lo, double hi) {
    // Written as a negated comparison so that equal limits, reversed limits and NaN all return lo;
    // the distribution needs ordered limits.
    if (!(lo < hi))
        return lo;
    // The distribution excludes its upper limit, so the limit is moved to the next double above hi
    // to make hi itself reachable; min then cuts off a draw that lands above hi.
    std::uniform_real_distribution<double> between(lo, std::nextafter(hi, hi + 1.0));
    return std::min(between(random), hi);
}

// Both ends are included: a reach of 10 gives -10 to 10, and 0 gives 0. The reach must not be
// negative, or the distribution's limits would be reversed.
std::int32_t draw_int(std::mt19937_64& random, std::int32_t reach) {
    std::uniform_int_distribution<std::int32_t> between(-reach, reach);
    return between(random);
}

// An age of exactly 2 s still passes.
bool frame_is_young(const Frame& frame, common::MonoTime now) {
    return now - frame.captured_at <= frame_lifetime;
}

std::string error_text(const json::Value& reply) {
    const auto found = reply.find("error");
    if (found != reply.end() && found->is_string())
        return found->get<std::string>();
    return "";
}

// Only a boolean true counts as success; a missing "ok" or one of another type is a failure.
bool reply_ok(const json::Value& reply) {
    const auto found = reply.find("ok");
    return found != reply.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

std::string_view static_gem_state_name(StaticGemState state) {
    switch (state) {
        case StaticGemState::scanning:
            return "scanning";
        case StaticGemState::delay:
            return "delay";
        case StaticGemState::cooldown:
            return "cooldown";
    }
    return "scanning";
}

// deadline_ reads the member clock_, since the parameter has been moved from by then. Members are
// initialised in declaration order, so clock_ must stay declared before deadline_.
StaticGemClaim::StaticGemClaim(SharedGemDetector detector, std::shared_ptr<common::Clock> clock,
                               std::shared_ptr<InputPort> port, std::uint64_t seed)
    : detector_(std::move(detector)),
      clock_(std::move(clock)),
      port_(std::move(port)),
      random_(seed),
      deadline_(clock_->now_mono()) {}

std::string_view StaticGemClaim::id() const {
    return static_gem_id;
}

// Dereferenced without a check: static_gem_id must keep its entry in the registry table.
std::string_view StaticGemClaim::description() const {
    return *registry_description(static_gem_id);
}

// Covers the delay only, and ends 2 s after its deadline, so a delay whose frames stop arriving
// cannot stay busy for good. With a deadline at 10 s it holds up to and including 12 s.
bool StaticGemClaim::busy() {
    return enabled_ && state_ == StaticGemState::delay &&
           clock_->now_mono() <= common::saturating_add(deadline_, busy_grace);
}

std::optional<RecognitionRequest> StaticGemClaim::recognition_request() {
    if (!enabled_)
        return std::nullopt;
    // Compares the clock as well as the state, so requests resume as soon as the cooldown has run
    // out, even before timers or poll_idle has set the state back to scanning.
    if (state_ == StaticGemState::cooldown && clock_->now_mono() < deadline_)
        return std::nullopt;
    return recognition_request_for(GemWorker::static_gems, match_threshold_, 0.0, 1);
}

// Keeps one observation, replacing an unread one; static_gem_step takes it out when it next
// accepts a frame.
void StaticGemClaim::observe(GemObservation observation) {
    observation_ = std::move(observation);
}

json::Value StaticGemClaim::settings_schema() {
    json::Value schema = json::Value::array();
    schema.push_back(
        number_setting("match_threshold", "Match Threshold", match_threshold_, 0.1, 1.0, 0.05));
    schema.push_back(
        number_setting("claim_delay_min", "Claim Delay Min (s)", delay_min_, 0.0, 30.0, 0.1));
    schema.push_back(
        number_setting("claim_delay_max", "Claim Delay Max (s)", delay_max_, 0.0, 30.0, 0.1));
    schema.push_back(number_setting("post_claim_cooldown", "Post-Claim Cooldown (s)", cooldown_,
                                    0.0, 60.0, 0.5));
    schema.push_back(number_setting("click_jitter_px", "Click Jitter (px)",
                                    json::json_signed(jitter_), json::json_unsigned(0),
                                    json::json_unsigned(50), json::json_unsigned(1)));
    return schema;
}

void StaticGemClaim::apply_settings(const json::Value& settings) {
    if (const auto threshold = setting_number(settings, "match_threshold")) {
        match_threshold_ = std::clamp(*threshold, min_threshold, max_threshold);
        // The shared detector holds its own threshold, so it is updated under its lock. If the
        // lock is not obtained, only this object's value changes.
        if (auto held = detector_->lock())
            (*held)->static_match_threshold = match_threshold_;
    }
    if (const auto lo = setting_number(settings, "claim_delay_min"))
        delay_min_ = clamp_delay(*lo);
    if (const auto hi = setting_number(settings, "claim_delay_max"))
        delay_max_ = clamp_delay(*hi);
    // Compared only after both limits are read. Going from 1-3 to 5-8, a swap straight after the
    // minimum would give 3-5 and then 3-8.
    if (delay_min_ > delay_max_)
        std::swap(delay_min_, delay_max_);
    if (const auto cooldown = setting_number(settings, "post_claim_cooldown"))
        cooldown_ = clamp_cooldown(*cooldown);
    // Clamped as 64 bits before narrowing, so a huge value becomes 200 instead of wrapping round.
    if (const auto jitter = setting_integer(settings, "click_jitter_px"))
        jitter_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(*jitter, 0, max_jitter_px));
}

void StaticGemClaim::load_config(const resources::YamlValue& document) {
    const resources::YamlValue section = document.get("static_gem");
    if (!section.present())
        return;
    enabled_ = config_enabled(section);
    match_threshold_ =
        std::clamp(config_number(section.get("match_threshold")).value_or(default_threshold),
                   min_threshold, max_threshold);
    delay_min_ = config_number(section.get("claim_delay_min")).value_or(default_delay_min);
    delay_max_ = config_number(section.get("claim_delay_max")).value_or(default_delay_max);
    cooldown_ = config_number(section.get("post_claim_cooldown")).value_or(default_cooldown);
    normalise_timing();
    // A delay or cooldown under way is dropped, as its deadline came from the earlier values;
    // scanning starts afresh at once.
    pending_.reset();
    delay_epoch_.reset();
    deadline_ = clock_->now_mono();
    state_ = StaticGemState::scanning;
}

// Clamps before comparing, so the order holds for the final values: 50 and 10 become 30 and 10,
// then 10 and 30.
void StaticGemClaim::normalise_timing() {
    delay_min_ = clamp_delay(delay_min_);
    delay_max_ = clamp_delay(delay_max_);
    if (delay_min_ > delay_max_)
        std::swap(delay_min_, delay_max_);
    cooldown_ = clamp_cooldown(cooldown_);
}

// Goes straight to the step, without the visibility and scene checks that tick makes first.
StepEvent StaticGemClaim::step_on_frame(const Frame& frame, const std::string& adb_device,
                                        bool dry_run) {
    return static_gem_step(*this, frame, adb_device, dry_run);
}

StepEvent StaticGemClaim::tick(const StepContext& context) {
    return static_gem_tick(*this, context);
}

// Lets a cooldown end when no frame arrives to drive timers. It never yields an event.
StepEvent StaticGemClaim::poll_idle() {
    if (state_ == StaticGemState::cooldown && clock_->now_mono() >= deadline_)
        state_ = StaticGemState::scanning;
    return std::nullopt;
}

StepEvent StaticGemClaim::on_capture_lost(const std::string&, bool) {
    abandon();
    return std::nullopt;
}

// Unlike abandon, this also cuts a cooldown short. The claims count is kept.
void StaticGemClaim::reset() {
    observation_.reset();
    normalise_timing();
    pending_.reset();
    deadline_ = clock_->now_mono();
    state_ = StaticGemState::scanning;
    delay_epoch_.reset();
}

json::Value StaticGemClaim::status_snapshot() {
    return json::Value{{"state", std::string(static_gem_state_name(state_))},
                       {"claims", json::json_unsigned(claims_)}};
}

// Only a delay falls back to scanning. A cooldown keeps its state and deadline, so a lost or
// unusable screen does not shorten the wait after a tap.
void StaticGemClaim::abandon() {
    observation_.reset();
    if (state_ == StaticGemState::delay) {
        pending_.reset();
        state_ = StaticGemState::scanning;
    }
    delay_epoch_.reset();
}

// A delivered observation settles the answer and the detector is not run. Without one, the grey
// image is searched here while the detector's lock is held. No lock means no gem, which during a
// delay makes static_gem_step drop the pending one.
std::optional<GemDetection> StaticGemClaim::candidate(std::optional<GemObservation> observation,
                                                      const Frame& frame) {
    if (observation)
        return std::move(observation->detection);
    auto held = detector_->lock();
    if (!held)
        return std::nullopt;
    const auto match = detector::detect_static_gems(**held, frame.grey);
    if (!match)
        return std::nullopt;
    return gem_detection_from_match(*match);
}

StepEvent static_gem_tick(StaticGemClaim& gem, const StepContext& context) {
    const game_state::GameState& state = context.game_state;
    // The state must have been read from this very frame, shown by equal capture times; otherwise
    // its visibility and scene could describe another screen.
    const bool usable = state.visibility == game_state::AppVisibility::foreground &&
                        state.captured_at && *state.captured_at == context.frame.captured_at &&
                        state.observed_scene != game_state::Scene::results;
    if (!usable) {
        gem.abandon();
        return std::nullopt;
    }
    return static_gem_step(gem, context.frame, context.adb_device, context.dry_run);
}

StepEvent static_gem_step(StaticGemClaim& gem, const Frame& frame, const std::string& adb_device,
                          bool dry_run) {
    const common::MonoTime now = gem.clock_->now_mono();
    const std::uint64_t epoch = gem.port_->current_input_epoch();
    // The frame must carry the port's current input epoch: after the epoch changes, an earlier
    // frame may show a screen that is already gone.
    if (!frame_is_young(frame, now) || epoch == adb::no_input_epoch || frame.input_epoch != epoch) {
        gem.abandon();
        return std::nullopt;
    }
    // Taken out whatever the state, cooldown included, so an observation is used for one frame at
    // most and cannot turn up later as a fresh sighting.
    std::optional<GemObservation> observation = std::exchange(gem.observation_, std::nullopt);

    if (gem.state_ == StaticGemState::delay) {
        const std::optional<GemDetection> seen = gem.candidate(std::move(observation), frame);
        const GemDetection& pending = *gem.pending_;
        // The gem must keep its label and stay within half its size of the last sighting: at x 100
        // and width 40, 80 to 120 passes. The epoch must also be the one the delay began with, so
        // a change of epoch during the wait cancels the tap.
        const bool same_gem =
            gem.delay_epoch_ == frame.input_epoch && seen && seen->label == pending.label &&
            std::abs(static_cast<std::int64_t>(seen->x) - pending.x) <= pending.width / 2 &&
            std::abs(static_cast<std::int64_t>(seen->y) - pending.y) <= pending.height / 2;
        if (!same_gem) {
            gem.pending_.reset();
            gem.state_ = StaticGemState::scanning;
            gem.delay_epoch_.reset();
            return std::nullopt;
        }
        // Each confirmation moves the target to the newest sighting, so the tap follows a drifting
        // gem and the next comparison starts from there. The deadline stays as drawn.
        gem.pending_ = *seen;
    } else if (gem.state_ == StaticGemState::scanning) {
        std::optional<GemDetection> found = gem.candidate(std::move(observation), frame);
        if (!found)
            return std::nullopt;
        const double lo = clamp_delay(std::min(gem.delay_min_, gem.delay_max_));
        const double hi = clamp_delay(std::max(gem.delay_min_, gem.delay_max_));
        const double delay = draw_real(gem.random_, lo, hi);
        gem.pending_ = std::move(found);
        // With both limits at 0 the deadline is now, and the timers call below can tap on this
        // same frame.
        gem.deadline_ = common::saturating_add(now, duration_from_secs(delay, 0.0));
        gem.state_ = StaticGemState::delay;
        gem.delay_epoch_ = frame.input_epoch;
        common::logger(log_target)
            ->info("[{}] Match found \u2014 will click in {:.1f}s", static_gem_id, delay);
    }
    // During a cooldown this is reached without any search for a gem.
    return gem.timers(frame, adb_device, dry_run);
}

StepEvent StaticGemClaim::timers(const Frame& frame, const std::string& adb_device, bool dry_run) {
    // Read again rather than passed in, because the recognition before it may have taken long
    // enough for the deadline to pass.
    const common::MonoTime now = clock_->now_mono();
    switch (state_) {
        case StaticGemState::scanning:
            return std::nullopt;
        case StaticGemState::cooldown:
            if (now >= deadline_) {
                state_ = StaticGemState::scanning;
                common::logger(log_target)
                    ->info("[{}] Cooldown over \u2014 scanning again", static_gem_id);
            }
            return std::nullopt;
        case StaticGemState::delay:
            if (now < deadline_)
                return std::nullopt;
            return tap(frame, adb_device, dry_run, now);
    }
    return std::nullopt;
}

// Needs pending_ to be set. Ends in cooldown whether the tap succeeded, failed or was skipped for
// a frame grown too old, so a failure is not retried at once.
StepEvent StaticGemClaim::tap(const Frame& frame, const std::string& adb_device, bool dry_run,
                              common::MonoTime now) {
    const GemDetection pending = *pending_;
    StepEvent event;
    if (frame_is_young(frame, clock_->now_mono())) {
        // Spreads taps over a quarter of the gem's size each way: width 40 gives -10 to 10, and a
        // jitter of 5 widens that to 15. The minimum of 1 keeps some spread on tiny boxes.
        const std::int32_t rx = std::max(pending.width / 4, 1);
        const std::int32_t ry = std::max(pending.height / 4, 1);
        const std::int32_t jitter = std::clamp<std::int32_t>(jitter_, 0, max_jitter_px);
        const std::int32_t dx = draw_int(random_, rx);
        const std::int32_t dy = draw_int(random_, ry);
        const std::int32_t jx = draw_int(random_, jitter);
        const std::int32_t jy = draw_int(random_, jitter);
        // Kept inside the frame: a tap beyond its edge would answer ok and count as a claim.
        const std::int64_t max_x = std::max(frame.colour.cols, frame.grey.cols) - 1;
        const std::int64_t max_y = std::max(frame.colour.rows, frame.grey.rows) - 1;
        // The sum is made in 64 bits so that it cannot overflow before the clamp. The upper limit
        // is held at 0 or more because an image without columns gives -1, and clamp requires
        // ordered limits.
        const auto x = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            std::int64_t{pending.x} + dx + jx, 0, std::max<std::int64_t>(max_x, 0)));
        const auto y = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            std::int64_t{pending.y} + dy + jy, 0, std::max<std::int64_t>(max_y, 0)));
        const json::Value reply =
            send_automation_input(*port_, InputContext{adb_device, frame, dry_run}, adb::Tap{x, y});
        if (reply_ok(reply)) {
            common::logger(log_target)
                ->info("Resolved tap target for '{}' at ({}, {})", pending.label, x, y);
            // Reports the gem's sighted position, not the shifted point that was tapped; that one
            // appears only in the log. A dry run answered ok yields the event too and counts as a
            // claim.
            event = json::Value{
                {"event", "claim"},
                {"automation", std::string(static_gem_id)},
                {"gem_type", std::string(static_gem_id)},
                {"template", pending.label},
                {"x", json::json_signed(pending.x)},
                {"y", json::json_signed(pending.y)},
                {"confidence", round_confidence(pending.confidence)},
                {"dry_run", dry_run},
                {"gem_amount", pending.gem_amount ? json::json_signed(*pending.gem_amount)
                                                  : json::Value(nullptr)},
            };
        } else {
            common::logger(log_target)
                ->error("Tap failed for '{}': {}", pending.label, error_text(reply));
        }
    }
    pending_.reset();
    // Counted from the instant timers read, so time spent sending the tap is part of the cooldown.
    deadline_ = common::saturating_add(now, duration_from_secs(cooldown_, default_cooldown));
    state_ = StaticGemState::cooldown;
    common::logger(log_target)->info("[{}] Entering cooldown ({:.1f}s)", static_gem_id, cooldown_);
    if (event)
        ++claims_;
    return event;
}

void load_static_gem_config(StaticGemClaim& gem, const resources::YamlValue& document) {
    gem.load_config(document);
}

std::unique_ptr<Automation> make_static_gem(SharedGemDetector detector,
                                            std::shared_ptr<common::Clock> clock,
                                            std::shared_ptr<InputPort> port,
                                            const resources::YamlValue& document,
                                            std::optional<std::uint64_t> seed) {
    // A given seed makes the delays and tap offsets repeatable. Otherwise two draws from the
    // device fill the upper and lower 32 bits.
    const std::uint64_t chosen = seed ? *seed : [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    }();
    auto gem = std::make_unique<StaticGemClaim>(std::move(detector), std::move(clock),
                                                std::move(port), chosen);
    gem->load_config(document);
    return gem;
}

}  // namespace corvane::automations
