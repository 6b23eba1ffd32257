/*
 * Keeps the current day's health counts in memory behind one lock and stores them in the database.
 * The record methods pass their change to update, which takes the lock, loads or rolls the day
 * when needed, applies the change and marks the state as changed. The sampling thread adds memory
 * readings and flushes changed counts to the database; a change of day also saves the old day. The
 * database has to be registered before the first update, because that is when the stored counts of
 * today are picked up; start_health_sampling keeps this order.
 */
#include "health/health_counters.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <utility>

#include "common/app_closing.hpp"
#include "common/log.hpp"
#include "common/thread_name.hpp"
#include "common/unicode.hpp"
#include "db/health_days.hpp"
#include "db/settings.hpp"
#include "health/stored_days.hpp"
#include "system_info/system_report.hpp"

namespace corvane::health {
namespace {

using namespace std::chrono;

constexpr const char* kLogTarget = "app_lib::health";
constexpr std::string_view kRunningKey = "health_running";
constexpr std::size_t kMaxModelVersion = 32;
// On 20 May the prune cutoff is 12 May.
constexpr days kRetention{8};
constexpr seconds kFirstSample{60};
constexpr seconds kSamplePeriod{300};
constexpr std::uint64_t kMiB = 1024 * 1024;

// Counts stop at their largest value instead of wrapping to 0.
template <class T>
void bump(T& count) {
    if (count != std::numeric_limits<T>::max())
        ++count;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    // The size test guards the unsigned subtraction, which would wrap for a suffix longer than the
    // text.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The result points into the event object, so it is valid only while that object lives unchanged.
// A missing member and one that is not text both give null.
const std::string* text_member(const nlohmann::json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return nullptr;
    return &found->get_ref<const std::string&>();
}

// A missing or non-boolean member matches neither true nor false. An event without "ok" is
// therefore neither a success nor a failure, and one without "dry_run" passes as a real run.
bool bool_member_is(const nlohmann::json& object, std::string_view key, bool value) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>() == value;
}

// Local midnight at the start of the date (mktime settles a midnight that a change of clocks
// skips).
common::WallTime local_midnight(int year, unsigned month, unsigned day_of_month) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so May 2024 is 124 and 4.
    tm.tm_year = year - 1900;
    tm.tm_mon = static_cast<int>(month) - 1;
    tm.tm_mday = static_cast<int>(day_of_month);
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&tm));
}

// Fills each of these parts that the caller left empty, so the methods can call them without a
// check. Parts that were given, such as a test clock, are kept.
HealthParts with_defaults(HealthParts parts) {
    if (!parts.clock)
        parts.clock = common::system_clock();
    if (!parts.starter)
        parts.starter = common::default_thread_starter();
    if (!parts.read_memory)
        parts.read_memory = [] { return system_info::process_memory_sample(); };
    if (!parts.probe_device) {
        parts.probe_device = [](std::string serial, std::string package,
                                const adb::DeviceFactsSink& sink) {
            adb::probe_device_facts(std::move(serial), std::move(package), sink);
        };
    }
    if (!parts.app_closing)
        parts.app_closing = [] { return common::app_closing(); };
    return parts;
}

}  // namespace

HealthCounters::HealthCounters(HealthParts parts) : parts_(with_defaults(std::move(parts))) {}

bool HealthCounters::register_database(std::shared_ptr<db::Database> database) {
    if (!database)
        return false;
    return database_.set(std::move(database));
}

std::shared_ptr<db::Database> HealthCounters::database() const {
    return database_.get().value_or(nullptr);
}

// No database, a failed read, a missing row and unreadable text all give nullopt. Callers cannot
// tell them apart and go on with a new record or a rolled one.
std::optional<Counts> HealthCounters::stored_counts(common::Day day) const {
    const auto store = database();
    if (!store)
        return std::nullopt;
    auto row = db::get_health_day(*store, common::format_day(day));
    if (!row || !row->has_value())
        return std::nullopt;
    auto counts = read_counts_text((*row)->state_json);
    if (!counts)
        return std::nullopt;
    return std::move(*counts);
}

// The state starts as unchanged, so loading a day does not by itself cause a write.
HealthDayState HealthCounters::load_health_day(common::Day day) const {
    return HealthDayState{day, stored_counts(day).value_or(Counts{}), false};
}

// The caller must hold the slot lock, as state lives in the slot. The changed mark is cleared only
// after a successful write, so a missing database or a failed write leaves the counts to be tried
// again at the next flush.
void HealthCounters::save_health_day(HealthDayState& state) const {
    if (!state.changed)
        return;
    const auto store = database();
    if (!store)
        return;
    // Writing the record cannot fail: a non-finite double is written as null.
    const std::string text = write_counts_text(state.counts);
    if (auto stored = db::upsert_health_day(*store, common::format_day(state.day), text); !stored) {
        common::logger(kLogTarget)
            ->warn("[health] Could not save today's counts: {}", stored.error());
        return;
    }
    state.changed = false;
}

void HealthCounters::flush_health_day() {
    auto guard = slot_.lock();
    if (!guard)
        return;
    // The slot is empty until the first update, and then there is nothing to save.
    if (auto& state = **guard)
        save_health_day(*state);
}

// Keeps the local day together with its start and end, so most calls need two comparisons and no
// calendar work. It changes the span members without a lock of its own; update calls it with the
// slot lock held.
common::Day HealthCounters::day_at(common::WallTime now) {
    if (span_start_ <= now && now < span_end_)
        return span_day_;
    const common::Day day = common::local_day(now);
    // Going through sys_days carries over month and year ends: 31 January gives 1 February. The
    // end is then taken as a local midnight and not as start plus 24 hours, since a day with a
    // clock change is shorter or longer.
    const year_month_day next{sys_days(day) + days{1}};
    span_start_ = local_midnight(static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                                 static_cast<unsigned>(day.day()));
    span_end_ = local_midnight(static_cast<int>(next.year()), static_cast<unsigned>(next.month()),
                               static_cast<unsigned>(next.day()));
    span_day_ = day;
    if (!(span_start_ <= now && now < span_end_)) {
        // A time the zone's rules make odd: no span is kept, the next call computes again.
        span_start_ = span_end_ = common::WallTime{};
    }
    return day;
}

// Runs change on today's counts with the lock held, so callers gather slow inputs, such as a
// memory reading, before they call it. If no guard is obtained the change is dropped.
template <class Change>
void HealthCounters::update(Change&& change) {
    auto guard = slot_.lock();
    if (!guard)
        return;
    std::optional<HealthDayState>& state = **guard;
    const common::Day today = day_at(parts_.clock->now_wall());
    if (!state) {
        state = load_health_day(today);
    } else if (state->day != today) {
        // Must come before the counts and the day are replaced, because the save writes
        // state.counts under state.day.
        save_health_day(*state);
        // A day the clock or the time zone moved back to goes on from its stored record.
        if (auto stored = stored_counts(today)) {
            state->counts = std::move(*stored);
        } else {
            // Without a stored record for today, the new one is made from the old day's counts, so
            // this too has to run after the save above.
            state->counts = roll_health_day(state->counts);
        }
        state->day = today;
        // Set before the change runs, so the switch to the new day is already marked for saving.
        state->changed = true;
    }
    change(state->counts);
    state->changed = true;
}

void HealthCounters::start_health_sampling(std::shared_ptr<db::Database> database) {
    // A null or refused database ends the start here, before the flag is touched, a start is
    // counted or a thread is created.
    if (!database || !register_database(database))
        return;
    // The flag is read before it is set to true below; the other way round, every start would
    // count as unclean. A flag that is missing, unreadable or not a boolean counts as a clean
    // exit.
    bool unclean = false;
    if (auto running = db::get_setting(*database, kRunningKey); running && *running)
        unclean = (*running)->is_boolean() && (*running)->get<bool>();
    (void)db::set_setting(*database, kRunningKey, true);
    const common::Day today = common::local_day(parts_.clock->now_wall());
    const common::Day cutoff{sys_days(today) - kRetention};
    (void)db::prune_health_days(*database, common::format_day(cutoff));
    // The first update with a database loads today's stored record, so a second start on the same
    // day adds to the earlier counts.
    update([unclean](Counts& counts) {
        bump(counts.app_starts);
        if (unclean)
            bump(counts.unclean_exits);
    });

    // The thread keeps the counters alive (when they are shared, as in the program).
    auto self = weak_from_this().lock();
    auto started = parts_.starter([this, self] {
        common::set_current_thread_name("health");
        health_sampling_loop();
    });
    if (!started) {
        common::logger(kLogTarget)
            ->warn("[health] Could not start the sampling thread: {}", started.error());
        return;
    }
    // Detached because the sampling loop has no exit that a join could wait for.
    if (started->joinable())
        started->detach();
}

// Samples after 60 seconds and then every 300, and flushes after each sample. While the writes
// succeed, a crash therefore loses about five minutes of counts. Only the first sample is marked
// as the run's starting value.
void HealthCounters::health_sampling_loop() {
    parts_.clock->sleep_for(kFirstSample);
    sample_process_memory(true);
    flush_health_day();
    for (;;) {
        parts_.clock->sleep_for(kSamplePeriod);
        sample_process_memory(false);
        flush_health_day();
    }
}

void HealthCounters::record_ui_scale(double scale) {
    update([scale](Counts& counts) { counts.device.ui_scale = scale; });
}

void HealthCounters::record_panic_caught() {
    update([](Counts& counts) { bump(counts.panics_caught); });
}

void HealthCounters::record_engine_start() {
    update([](Counts& counts) { bump(counts.engine_runs); });
}

void HealthCounters::record_engine_stop(common::Duration elapsed, bool had_error, bool panicked) {
    // Read before the mutex: shutdown writes the flag once.
    const bool closing = parts_.app_closing();
    // An error takes precedence over closing, and closing over the user: a run that fails while
    // the app closes ends as "error".
    const std::string_view reason = had_error ? "error" : closing ? "app_closed" : "user";
    // The conversion keeps fractions of a second: 1500 ms becomes 1.5.
    const double run_secs = duration<double>(elapsed).count();
    update([&](Counts& counts) {
        counts.engine_secs += run_secs;
        count_capped_key(counts.ends, reason);
        if (panicked)
            bump(counts.panics_caught);
    });
}

// Events without a text "event" and "automation" are ignored. A failed action counts twice under
// its automation: tap_action with ok false adds one to tap_action and one to action_failed. Each
// count is an update of its own, so a flush may fall between the two.
void HealthCounters::record_automation_event(const nlohmann::json& event) {
    if (!event.is_object())
        return;
    const std::string* name = text_member(event, "event");
    const std::string* automation = text_member(event, "automation");
    if (name == nullptr || automation == nullptr)
        return;
    count_automation_event(*automation, *name);
    if (ends_with(*name, "_action") && bool_member_is(event, "ok", false))
        count_automation_event(*automation, "action_failed");
    // Counted as a restart only for the two actions that launch the game, when ok is true and the
    // event is not marked as a dry run. The event itself has already been counted above either
    // way.
    if (*name == "app_recovery") {
        const std::string* action = text_member(event, "action");
        if (action != nullptr && (*action == "force_stop_launch" || *action == "launch_app") &&
            bool_member_is(event, "ok", true) && !bool_member_is(event, "dry_run", true)) {
            record_watchdog_restart();
        }
    }
}

void HealthCounters::record_capture_time(double milliseconds) {
    update(
        [milliseconds](Counts& counts) { add_duration(counts.device.capture_ms, milliseconds); });
}

void HealthCounters::record_adb_drop() {
    update([](Counts& counts) { bump(counts.device.adb_drops); });
}

void HealthCounters::read_device_facts_async(const std::string& device,
                                             const std::string& package) {
    // The thread keeps the counters alive while it probes (when they are shared, as in the
    // program).
    auto self = weak_from_this().lock();
    // The probe and both texts are captured by value, because the thread may outlive this call and
    // its reference parameters.
    auto started = parts_.starter([this, self, probe = parts_.probe_device, device, package] {
        common::set_current_thread_name("health-device");
        probe(device, package,
              [this](const adb::DeviceFacts& facts) { record_device_facts(facts); });
    });
    if (!started) {
        common::logger(kLogTarget)
            ->warn("[health] Could not read device facts: {}", started.error());
        return;
    }
    if (started->joinable())
        started->detach();
}

void HealthCounters::add_unrecognized_time(double secs) {
    // A non-finite sum would be stored as null and make the whole day unreadable; a negative
    // time is no time spent. Both are ignored as a rejected duration is.
    update([secs](Counts& counts) {
        // The test sits inside the update, so a rejected time still loads or rolls the day.
        if (std::isfinite(secs) && secs >= 0.0)
            counts.unrecognized_secs += secs;
    });
}

// Each call adds one to reads and at most one to the other two: a failed read goes to timeouts, a
// reader that was not used to cli_fallbacks.
void HealthCounters::record_ocr_read(common::OcrReadOutcome outcome) {
    update([outcome](Counts& counts) {
        bump(counts.ocr.reads);
        if (outcome == common::OcrReadOutcome::failed)
            bump(counts.ocr.timeouts);
        else if (outcome == common::OcrReadOutcome::not_used)
            bump(counts.ocr.cli_fallbacks);
    });
}

// The stage is used only when the start failed. A start without a version keeps the version
// recorded earlier.
void HealthCounters::record_model_start(std::string_view mode, bool failed, std::string_view stage,
                                        const std::optional<std::string>& version) {
    update([&](Counts& counts) {
        count_capped_key(counts.vision.starts, mode);
        if (failed)
            count_capped_key(counts.vision.fail_stages, stage);
        if (version)
            counts.vision.model_version =
                std::string(common::first_characters(*version, kMaxModelVersion));
    });
}

void HealthCounters::record_detect_time(double milliseconds) {
    update([milliseconds](Counts& counts) { add_duration(counts.vision.detect_ms, milliseconds); });
}

void HealthCounters::record_detector_standby() {
    update([](Counts& counts) { bump(counts.vision.standbys); });
}

void HealthCounters::sample_process_memory(bool first_of_run) {
    const auto reading = parts_.read_memory();
    if (!reading)
        return;
    // The reading is in bytes and the division drops the rest: one byte less than 10 MiB is stored
    // as 9.
    const std::uint64_t private_mib = reading->first / kMiB;
    const std::uint64_t uptime_s = reading->second;
    update([&](Counts& counts) {
        Memory& memory = counts.memory;
        // Once 48 starting values are held, later runs add none, but the peak and the longest
        // uptime below still follow each sample.
        if (first_of_run && memory.private_start.size() < max_counted_keys)
            memory.private_start.push_back(private_mib);
        memory.private_peak = std::max(memory.private_peak, private_mib);
        memory.longest_uptime_s = std::max(memory.longest_uptime_s, uptime_s);
    });
}

void HealthCounters::record_device_facts(const adb::DeviceFacts& facts) {
    update([&](Counts& counts) {
        // The kind is replaced by each probe, while the screen, density and game version keep
        // their last known value when the probe did not find them.
        counts.device.kind = facts.kind;
        if (facts.screen)
            counts.device.screen = ScreenSize{facts.screen->width, facts.screen->height};
        if (facts.density)
            counts.device.dpi = *facts.density;
        if (facts.game_version)
            counts.game = *facts.game_version;
    });
}

void HealthCounters::count_automation_event(std::string_view automation, std::string_view event) {
    update([&](Counts& counts) { count_capped_event(counts, automation, event); });
}

void HealthCounters::record_watchdog_restart() {
    update([](Counts& counts) { bump(counts.watchdog_game_restarts); });
}

void HealthCounters::touch_today() {
    // The empty change still loads or rolls the day and marks it as changed, so the next flush
    // writes a row for today even if nothing was counted.
    update([](Counts&) {});
}

}  // namespace corvane::health
