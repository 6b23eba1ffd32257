#pragma once
// The process's one health day slot: the current local day's record behind the health mutex, and
// the store it is saved to. The health mutex is always taken before the database's lock, never
// while that lock is held.

#include <memory>
#include <optional>

#include "common/clock.hpp"
#include "common/poison_mutex.hpp"
#include "common/set_once.hpp"
#include "common/time_format.hpp"
#include "db/database.hpp"
#include "health/counts.hpp"

namespace corvane::health {

struct HealthDayState {
    common::Day day;
    Counts counts;
    bool changed = false;  // holds changes not yet stored
};

class HealthCounters {
public:
    using Slot = common::PoisonMutex<std::optional<HealthDayState>>;

    explicit HealthCounters(std::shared_ptr<common::Clock> clock);
    HealthCounters(const HealthCounters&) = delete;
    HealthCounters& operator=(const HealthCounters&) = delete;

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

    Slot& state_for_test() { return slot_; }

private:
    std::shared_ptr<common::Clock> clock_;
    common::SetOnce<std::shared_ptr<db::Database>> database_;
    Slot slot_;
};

}  // namespace corvane::health
