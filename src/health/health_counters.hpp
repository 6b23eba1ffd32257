#pragma once
// The process's health counters: the current local day's record behind the health mutex, the
// store it is saved to, and every recorder of the program's health sink. Each recorder runs the
// update step: take the mutex (a poisoned one drops the call), find today, load the day on the
// first call, save and roll over when the day changed, apply the change, mark the record changed.
// The health mutex is always taken before the database's lock, never while that lock is held; the
// store is touched under it only to load the first day, at a day change and when asked to save.
//
// The health unit holds the daily record (counts, latency histograms), these counters with their
// threads over injected HealthParts, the stored days, the daily report and the install id; the
// upload is the nested unit health/upload.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "adb/device_facts.hpp"
#include "common/clock.hpp"
#include "common/health_sink.hpp"
#include "common/poison_mutex.hpp"
#include "common/set_once.hpp"
#include "common/thread_starter.hpp"
#include "common/time_format.hpp"
#include "db/database.hpp"
#include "health/counts.hpp"

namespace corvane::health {

struct HealthDayState {
    common::Day day;
    Counts counts;
    bool changed = false;  // holds changes not yet stored
};

// A reading of this process: private bytes and uptime in whole seconds; none when unreadable.
using MemoryReader = std::function<std::optional<std::pair<std::uint64_t, std::uint64_t>>()>;
// Reads the facts of a device and game package and hands them to the sink once.
using DeviceProber =
    std::function<void(std::string serial, std::string package, const adb::DeviceFactsSink&)>;

// What the counters run on; the defaults are the program's own.
struct HealthParts {
    std::shared_ptr<common::Clock> clock = common::system_clock();
    common::ThreadStarter starter = common::default_thread_starter();
    MemoryReader read_memory;           // default: system_info::process_memory_sample
    DeviceProber probe_device;          // default: adb::probe_device_facts
    std::function<bool()> app_closing;  // default: the process-wide flag of common/app_closing
};

class HealthCounters final : public common::HealthSink,
                             public std::enable_shared_from_this<HealthCounters> {
public:
    using Slot = common::PoisonMutex<std::optional<HealthDayState>>;

    explicit HealthCounters(HealthParts parts = {});
    HealthCounters(const HealthCounters&) = delete;
    HealthCounters& operator=(const HealthCounters&) = delete;

    const std::shared_ptr<common::Clock>& clock() const { return parts_.clock; }

    // The store days are loaded from and saved to; the first call wins, later ones answer false.
    bool register_database(std::shared_ptr<db::Database> database);
    std::shared_ptr<db::Database> database() const;

    // The day's stored record, or a new one when there is no store, no row, an unreadable row or
    // a store error; `changed` false. Silent. The caller holds the health mutex.
    HealthDayState load_health_day(common::Day day) const;

    // Stores the record under its day when it is changed and a store is registered; `changed`
    // clears on success. A failure is logged and leaves it changed. The caller holds the mutex.
    void save_health_day(HealthDayState& state) const;

    // Saves the loaded day, if any, under its own day (the date is not looked at). Does nothing
    // once the health mutex is poisoned.
    void flush_health_day();

    // Start-up: registers the store (a second call does nothing at all), counts this start and an
    // unclean end of the previous run ("health_running" stored true), stores "health_running"
    // true, deletes the days before today minus 8 and starts the thread "health".
    void start_health_sampling(std::shared_ptr<db::Database> database);
    // The thread "health": after 60 s a first-of-run memory sample and a save, then every 300 s a
    // sample and a save, for the life of the process.
    void health_sampling_loop();

    // The recorders of the sink.
    void record_ui_scale(double scale) override;
    void record_panic_caught() override;
    void record_engine_start() override;
    void record_engine_stop(common::Duration elapsed, bool had_error, bool panicked) override;
    void record_automation_event(const nlohmann::json& event) override;
    void record_capture_time(double milliseconds) override;
    void record_adb_drop() override;
    void read_device_facts_async(const std::string& device, const std::string& package) override;
    void add_unrecognized_time(double seconds) override;
    void record_ocr_read(common::OcrReadOutcome outcome) override;
    void record_model_start(std::string_view mode, bool failed, std::string_view stage,
                            const std::optional<std::string>& version) override;
    void record_detect_time(double milliseconds) override;
    void record_detector_standby() override;

    // This process's memory: a first-of-run sample also joins `private_start` (at most 48); every
    // sample raises the peak and the longest uptime. No reading changes and marks nothing.
    void sample_process_memory(bool first_of_run);
    // Kind always replaced; screen, density and game version only when the probe read them.
    void record_device_facts(const adb::DeviceFacts& facts);
    void count_automation_event(std::string_view automation, std::string_view event);
    void record_watchdog_restart();
    // The update step with no change of its own: today loaded (rolled over when the date moved
    // on) and marked changed.
    void touch_today();

    Slot& state_for_test() { return slot_; }

private:
    // The local day of `now`, from the cached span of the day last computed when `now` lies in
    // it. The caller holds the health mutex.
    common::Day day_at(common::WallTime now);
    // The stored, readable record of the day, or none. The caller holds the health mutex.
    std::optional<Counts> stored_counts(common::Day day) const;

    template <class Change>
    void update(Change&& change);

    HealthParts parts_;
    common::SetOnce<std::shared_ptr<db::Database>> database_;
    Slot slot_;
    // The span [start, end) of local time that day_at last computed, under the health mutex.
    common::WallTime span_start_{};
    common::WallTime span_end_{};
    common::Day span_day_{};
};

}  // namespace corvane::health
