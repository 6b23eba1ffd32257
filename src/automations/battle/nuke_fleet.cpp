/*
 * Plans the waves at which the Nuke is to be fired, from a fleet table or a custom interval, and
 * taps the button when it is ready at or after the planned wave. Each tick reads the shared wave
 * tracker, works out the target, moves on from one missed by too much, and updates the mark that
 * makes holds_claims true near a target. Only then does it check the frame and hand over to
 * fire_nuke_fleet, which reads the wave again and makes the final decision. The last fired wave is
 * kept in the database, while dry runs keep a separate position in memory.
 */
#include "automations/battle/nuke_fleet.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include "automations/descriptors.hpp"
#include "automations/durations.hpp"
#include "automations/registry_table.hpp"
#include "automations/setting_values.hpp"
#include "common/log.hpp"
#include "db/settings.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

constexpr const char* log_target = "app_lib::automations::nuke_fleet";
constexpr common::Duration frame_lifetime = 2s;
constexpr common::Duration request_interval = 500ms;
// A wave confirmed longer ago than this is treated as unknown.
constexpr common::Duration wave_lifetime = 6s;
// Limits one hold, so a Nuke that never becomes ready can't keep holds_claims true for good.
constexpr auto hold_limit = std::chrono::seconds(90);
// The hold starts this many waves before a target; a scheduled wave this far past one has missed
// it.
constexpr std::int64_t fleet_window = 10;
constexpr std::int64_t max_custom_wave = 1000000;

// A missing "ok" or one that is not a boolean counts as a failed tap.
bool reply_ok(const json::Value& reply) {
    const auto found = reply.find("ok");
    return found != reply.end() && found->is_boolean() && found->get<bool>();
}

// A JSON integer that fits 64 signed bits, whatever tag it carries.
std::optional<std::int64_t> exact_integer(const json::Value& settings, std::string_view key) {
    const auto found = settings.find(std::string(key));
    // A value written as 20.0 is a float and is ignored, although it is whole.
    if (found == settings.end() || !found->is_number_integer())
        return std::nullopt;
    return json::as_signed(*found);
}

// Numbers are not turned into text: a tier given as the number 5 is ignored, while "5" is looked
// up as a row.
std::optional<std::string> exact_text(const json::Value& settings, std::string_view key) {
    const auto found = settings.find(std::string(key));
    if (found == settings.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// Keeps a tier that has no row in the fleet table out of tier_.
bool accepted_tier(const std::string& tier) {
    return tier == "auto" || fleet_row(tier).has_value();
}

}  // namespace

// not_before_ reads the member clock_, as the parameter has been moved from, so clock_ has to be
// declared before it. Starting at the present time means there is no wait before the first tap.
NukeFleet::NukeFleet(std::shared_ptr<db::Database> db, SharedWaveTracker waves,
                     std::shared_ptr<common::Clock> clock, std::shared_ptr<InputPort> port)
    : db_(std::move(db)),
      waves_(std::move(waves)),
      clock_(std::move(clock)),
      port_(std::move(port)),
      not_before_(clock_->now_mono()) {}

std::string_view NukeFleet::id() const {
    return nuke_fleet_id;
}

// Needs nuke_fleet_id to have its row in the registry table.
std::string_view NukeFleet::description() const {
    return *registry_description(nuke_fleet_id);
}

// Frames are wanted during the post-tap cooldown too, because each tick also keeps the target and
// the hold mark up to date.
std::optional<common::Duration> NukeFleet::frame_interval() {
    return request_interval;
}

// The time held is cut to whole seconds: 89.9 s counts as 89 and still holds, 90 s does not. The
// mark itself stays after that, so the same target does not start a second hold.
bool NukeFleet::holds_claims() {
    if (!enabled_ || !hold_mark_)
        return false;
    const common::Duration held = clock_->now_mono() - hold_mark_->since;
    return std::chrono::duration_cast<std::chrono::seconds>(held) < hold_limit;
}

// Shows the current values; the number ranges match the clamps in apply_settings.
json::Value NukeFleet::settings_schema() {
    std::vector<SelectOption> tiers{{"auto", "Automatic (current tier)"}};
    for (const json::Value& option : nuke_tier_options())
        tiers.push_back({option["value"].get<std::string>(), option["label"].get<std::string>()});
    json::Value schema = json::Value::array();
    schema.push_back(
        select_setting("mode", "Schedule", mode_ == FleetMode::custom ? "custom" : "fleet_table",
                       {{"fleet_table", "Predefined fleets"}, {"custom", "Custom waves"}}));
    schema.push_back(number_setting("first_wave", "First Wave (custom)",
                                    json::json_signed(first_wave_), 1, max_custom_wave, 1));
    schema.push_back(number_setting("interval_waves", "Every X Waves (custom)",
                                    json::json_signed(interval_waves_), 1, max_custom_wave, 1));
    schema.push_back(select_setting("tier", "Fleet Tier", tier_, tiers));
    schema.push_back(bool_setting("include_bonus", "Include Bonus Fleets", include_bonus_));
    schema.push_back(number_setting("match_threshold", "Button Match Threshold",
                                    json::json_double(match_threshold_), 0.5, 1, 0.05));
    schema.push_back(number_setting("post_tap_cooldown", "Post-Tap Cooldown (s)",
                                    json::json_double(post_tap_cooldown_), 0, 60, 1));
    return schema;
}

// Each key stands alone: a missing key, a wrong type or an unknown mode or tier leaves its value
// as it was, and numbers out of range are clamped.
void NukeFleet::apply_settings(const json::Value& settings) {
    if (settings.is_object()) {
        if (const auto mode = exact_text(settings, "mode")) {
            if (*mode == "fleet_table")
                mode_ = FleetMode::fleet_table;
            else if (*mode == "custom")
                mode_ = FleetMode::custom;
        }
        // The lower limit of 1 matters beyond the form: skip_passed_target counts on targets of at
        // least 1.
        if (const auto first = exact_integer(settings, "first_wave"))
            first_wave_ = std::clamp<std::int64_t>(*first, 1, max_custom_wave);
        if (const auto interval = exact_integer(settings, "interval_waves"))
            interval_waves_ = std::clamp<std::int64_t>(*interval, 1, max_custom_wave);
        if (const auto tier = exact_text(settings, "tier"); tier && accepted_tier(*tier))
            tier_ = *tier;
        if (const auto bonus = settings.find("include_bonus");
            bonus != settings.end() && bonus->is_boolean())
            include_bonus_ = bonus->get<bool>();
        if (const auto threshold = setting_number(settings, "match_threshold"))
            match_threshold_ = std::clamp(*threshold, 0.5, 1.0);
        if (const auto cooldown = setting_number(settings, "post_tap_cooldown"))
            post_tap_cooldown_ = std::clamp(*cooldown, 0.0, 60.0);
    }
    // Ends a running post-tap cooldown, even when `settings` was not an object and changed nothing
    // else.
    not_before_ = clock_->now_mono();
}

StepEvent NukeFleet::tick(const StepContext& context) {
    return nuke_fleet_tick(*this, context);
}

// The last fired wave, in memory and in the database, is kept, so the schedule goes on from there.
// The fires count stays as well.
void NukeFleet::reset() {
    last_seen_wave_.reset();
    last_seen_tier_.reset();
    dry_run_fired_wave_.reset();
    hold_mark_.reset();
    not_before_ = clock_->now_mono();
}

// There is no step context here, so the target is worked out for the dry-run mode of the last fire
// check. A missing target reads as "waiting_for_tier"; with target 100, wave 100 already reads as
// "waiting_for_nuke".
json::Value NukeFleet::status_snapshot() {
    const WaveFacts facts = wave_facts(clock_->now_mono());
    const std::optional<std::int64_t> target = target_wave(last_dry_run_, facts.tier);
    const char* state = "waiting_for_wave";
    if (!target)
        state = "waiting_for_tier";
    else if (facts.current_wave && *facts.current_wave >= *target)
        state = "waiting_for_nuke";
    return json::Value{
        {"state", state},
        {"current_wave",
         facts.current_wave ? json::json_signed(*facts.current_wave) : json::Value(nullptr)},
        {"next_wave", target ? json::json_signed(*target) : json::Value(nullptr)},
        {"fires", json::json_unsigned(fires_)},
        {"holding_claims", holds_claims()},
    };
}

// All or nothing: without a tracker, its lock or a fresh wave, every fact is empty, so callers
// never mix an old wave with a current tier.
WaveFacts NukeFleet::wave_facts(common::MonoTime now) const {
    if (!waves_)
        return {};
    auto held = waves_->lock();
    if (!held)
        return {};
    const wave_tracker::WaveTracker& tracker = **held;
    const auto& confirmed = tracker.wave_confirmed_at;
    // A confirmation stamped later than `now` is refused as well, which keeps the age below from
    // going negative. An age of exactly 6 s still passes.
    const bool fresh = tracker.visible && tracker.wave && confirmed && *confirmed <= now &&
                       now - *confirmed <= wave_lifetime;
    if (!fresh)
        return {};
    return WaveFacts{tracker.wave, tracker.scheduled_wave,
                     wave_tracker::current_tier(tracker, now)};
}

std::optional<std::int64_t> NukeFleet::target_wave(bool dry_run,
                                                   std::optional<std::int64_t> auto_tier) const {
    std::string tier = tier_;
    // Only the fleet table needs a real tier, so "auto" with an unknown tier gives no target
    // there, while custom waves go on without one.
    if (mode_ == FleetMode::fleet_table && tier == "auto") {
        if (!auto_tier)
            return std::nullopt;
        tier = std::to_string(*auto_tier);
    }
    std::optional<std::int64_t> reference = last_fired_wave_;
    // A dry run plans from the real position until it has its own. With 500 really fired, the
    // first dry run counts from 500; after a dry shot at 600 it counts from 600, and the real
    // position remains 500.
    if (dry_run && dry_run_fired_wave_)
        reference = dry_run_fired_wave_;
    return nuke_fleet_target_wave(mode_, tier, include_bonus_, first_wave_, interval_waves_,
                                  reference.value_or(0));
}

// Answers the error text, so an empty result means the wave was stored.
std::optional<std::string> NukeFleet::store_wave(const json::Value& value) {
    if (!db_)
        return "no database";
    auto stored = db::set_setting(*db_, nuke_fleet_wave_key, value);
    if (!stored)
        return stored.error();
    return std::nullopt;
}

// Moves on from a target that is too far behind. With target 100, scheduled wave 109 keeps it,
// since a late shot is still allowed, while 110 skips it and plans again from 110. An absent
// target is handed back as it is.
std::optional<std::int64_t> NukeFleet::skip_passed_target(std::optional<std::int64_t> target,
                                                          std::int64_t scheduled, bool dry_run,
                                                          std::optional<std::int64_t> auto_tier) {
    // Targets are at least 1, so the difference of a later wave fits.
    if (!target || scheduled < *target || scheduled - *target < fleet_window)
        return target;
    common::logger(log_target)->info("Nuke Fleet skipped wave {} (current {})", *target, scheduled);
    if (dry_run) {
        dry_run_fired_wave_ = scheduled;
    } else {
        // The position in memory moves even if storing fails; otherwise each tick would skip and
        // log the same target again.
        last_fired_wave_ = scheduled;
        if (const auto error = store_wave(json::json_signed(scheduled)))
            common::logger(log_target)->error("Nuke Fleet persistence failed: {}", *error);
    }
    return target_wave(dry_run, auto_tier);
}

// Planning and holding come before the frame checks, so they also work on ticks whose frame can't
// be used for a tap.
StepEvent nuke_fleet_tick(NukeFleet& fleet, const StepContext& context) {
    const common::MonoTime now = fleet.clock_->now_mono();
    const WaveFacts facts = fleet.wave_facts(now);
    std::optional<std::int64_t> target = fleet.target_wave(context.dry_run, facts.tier);
    if (facts.scheduled_wave)
        target =
            fleet.skip_passed_target(target, *facts.scheduled_wave, context.dry_run, facts.tier);

    if (facts.current_wave && target) {
        const std::int64_t current = *facts.current_wave;
        // With target 100, wave 89 clears the mark and wave 90 sets it. While the target stays the
        // same the mark keeps its start time, which lets the 90 s limit run out and logs the hold
        // once. Without a known wave the mark is left alone.
        if (current < *target - fleet_window) {
            fleet.hold_mark_.reset();
        } else if (!fleet.hold_mark_ || fleet.hold_mark_->target_wave != *target) {
            common::logger(log_target)
                ->info("Nuke Fleet holding claim visits for wave {} (current {})", *target,
                       current);
            fleet.hold_mark_ = HoldMark{*target, now};
        }
    }

    const Frame& frame = context.frame;
    const game_state::GameState& state = context.game_state;
    const std::int64_t width = frame.colour.cols;
    const std::int64_t height = frame.colour.rows;
    // The button's bounds come from the game state but are tapped on the device, so the state must
    // describe this very frame: same capture time and same size. The frame must also be recent and
    // carry the port's current input epoch, and the app must be in front and in battle.
    if (now - frame.captured_at > frame_lifetime || !state.captured_at ||
        *state.captured_at != frame.captured_at ||
        frame.input_epoch != fleet.port_->current_input_epoch() ||
        state.visibility != game_state::AppVisibility::foreground ||
        state.observed_scene != game_state::Scene::battle || !state.frame ||
        state.frame->width != width || state.frame->height != height)
        return std::nullopt;
    const std::optional<game_state::RunScreen>& run = state.run_controls;
    if (!run || !run->battle_visible || run->nuke != game_state::NukeState::ready ||
        !run->nuke_target || run->nuke_target->confidence < fleet.match_threshold_)
        return std::nullopt;
    const common::Bounds& box = run->nuke_target->bounds;
    // The sums are made in 64 bits, so large bounds can't overflow and slip past the check.
    if (box.x < 0 || box.y < 0 || box.width <= 0 || box.height <= 0 ||
        std::int64_t{box.x} + box.width > width || std::int64_t{box.y} + box.height > height)
        return std::nullopt;
    // The centre of the button, rounded down: x 100 with width 41 gives 120.
    const adb::Tap tap{box.x + box.width / 2, box.y + box.height / 2};
    return fire_nuke_fleet(fleet, context, tap, run->nuke_target->confidence);
}

// Reads the clock and the wave again instead of taking them from the tick, so the decision rests
// on the newest wave. Without a scheduled wave nothing is fired.
StepEvent fire_nuke_fleet(NukeFleet& fleet, const StepContext& context, const adb::Tap& tap,
                          double confidence) {
    const auto log = common::logger(log_target);
    const bool dry_run = context.dry_run;
    const common::MonoTime now = fleet.clock_->now_mono();
    const WaveFacts facts = fleet.wave_facts(now);
    if (!facts.scheduled_wave)
        return std::nullopt;
    const std::int64_t wave = *facts.scheduled_wave;

    // Switching between dry and real runs ends the cooldown and forgets the dry position, so a new
    // dry run starts from the real one.
    if (dry_run != fleet.last_dry_run_) {
        fleet.not_before_ = now;
        fleet.dry_run_fired_wave_.reset();
        fleet.last_dry_run_ = dry_run;
    }
    std::optional<std::int64_t> reference = fleet.last_fired_wave_;
    if (dry_run && fleet.dry_run_fired_wave_)
        reference = fleet.dry_run_fired_wave_;

    // Waves only climb within a run, so a lower wave than last seen or last fired means a new run:
    // after a shot at 1500, wave 20 is one. The fired wave also works right after a start, when
    // nothing has been seen yet. A change between two known tiers counts too.
    const bool new_run =
        (fleet.last_seen_wave_ && wave < *fleet.last_seen_wave_) ||
        (reference && wave < *reference) ||
        (fleet.last_seen_tier_ && facts.tier && *facts.tier != *fleet.last_seen_tier_);
    if (new_run) {
        if (dry_run) {
            // 0 rather than empty: an empty dry position would fall back to the real last fired
            // wave, and the new run would be planned from the old one.
            fleet.dry_run_fired_wave_ = 0;
        } else {
            // The store goes first: when it fails the position stays, and the next check sees the
            // new run again.
            if (const auto error = fleet.store_wave(json::Value(nullptr))) {
                log->error("Nuke Fleet reset failed: {}", *error);
                return std::nullopt;
            }
            fleet.last_fired_wave_.reset();
            fleet.dry_run_fired_wave_.reset();
        }
        // A cooldown left from the previous run must not delay the first shot of this one.
        fleet.not_before_ = now;
    }
    // Recorded only after the comparison above. The failed reset returns before this point, so the
    // old values remain for the next check to compare with.
    fleet.last_seen_wave_ = wave;
    fleet.last_seen_tier_ = facts.tier;

    // Worked out again because a new run may just have changed the position it counts from.
    std::optional<std::int64_t> target = fleet.target_wave(dry_run, facts.tier);
    target = fleet.skip_passed_target(target, wave, dry_run, facts.tier);
    if (!target || wave < *target || now < fleet.not_before_)
        return std::nullopt;

    const json::Value reply = send_automation_input(*fleet.port_, input_context(context), tap);
    // A refused tap changes neither the position nor the cooldown, so the next tick can try the
    // same target again.
    if (!reply_ok(reply)) {
        const auto found = reply.find("error");
        log->warn("Nuke Fleet tap failed: {}",
                  json::to_compact_text(found == reply.end() ? json::Value(nullptr) : *found));
        return std::nullopt;
    }
    if (dry_run) {
        fleet.dry_run_fired_wave_ = wave;
    } else {
        // The wave of the shot is kept, not the target: fired at 104 for target 100, the next
        // target is planned from 104. The tap has already happened, so a failed store is logged
        // and the shot still counts.
        fleet.last_fired_wave_ = wave;
        if (const auto error = fleet.store_wave(json::json_signed(wave)))
            log->error("Nuke Fleet persistence failed: {}", *error);
    }
    ++fleet.fires_;
    // Counts from the time read on entry, before the tap: 10 s from t = 50 s allows the next shot
    // at 60 s.
    fleet.not_before_ = now + duration_from_secs(fleet.post_tap_cooldown_, 0.0);
    // Carries both waves because they differ after a late shot, such as wave 104 for target 100.
    return json::Value{
        {"event", "nuke_fleet_fired"},
        {"automation", std::string(nuke_fleet_id)},
        {"wave", json::json_signed(wave)},
        {"target_wave", json::json_signed(*target)},
        {"x", json::json_signed(tap.x)},
        {"y", json::json_signed(tap.y)},
        {"confidence", round_confidence(confidence)},
        {"dry_run", dry_run},
    };
}

// The stored position is loaded first, then the config section is applied. A failed read is only
// logged, and the fleet starts without a position.
std::unique_ptr<NukeFleet> new_nuke_fleet(std::shared_ptr<db::Database> db, SharedWaveTracker waves,
                                          const resources::YamlValue& config,
                                          std::shared_ptr<common::Clock> clock,
                                          std::shared_ptr<InputPort> port) {
    auto fleet = std::make_unique<NukeFleet>(std::move(db), std::move(waves), std::move(clock),
                                             std::move(port));
    if (fleet->db_) {
        auto stored = db::get_setting(*fleet->db_, nuke_fleet_wave_key);
        if (!stored) {
            common::logger(log_target)
                ->warn("Nuke Fleet could not read its last fired wave: {}", stored.error());
        } else if (*stored && stored->value().is_number_integer()) {
            // Only a positive integer is taken as a position. The null that a new run stores is
            // not an integer, so it loads as no position.
            if (const auto wave = json::as_signed(stored->value()); wave && *wave > 0)
                fleet->last_fired_wave_ = wave;
        }
    }
    const resources::YamlValue section = config.get("nuke_fleet");
    // The section goes through apply_settings, so the file and the settings share the same checks
    // and limits. enabled_ is read separately because apply_settings does not handle it.
    if (section.kind() == resources::YamlKind::mapping) {
        fleet->enabled_ = config_enabled(section);
        const auto converted = resources::yaml_to_json(section);
        if (converted && converted->is_object())
            fleet->apply_settings(*converted);
    }
    return fleet;
}

}  // namespace corvane::automations
