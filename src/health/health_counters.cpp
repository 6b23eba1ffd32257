#include "health/health_counters.hpp"

#include <utility>

#include "common/log.hpp"
#include "db/health_days.hpp"

namespace corvane::health {

HealthCounters::HealthCounters(std::shared_ptr<common::Clock> clock) : clock_(std::move(clock)) {}

bool HealthCounters::register_database(std::shared_ptr<db::Database> database) {
    if (!database)
        return false;
    return database_.set(std::move(database));
}

std::shared_ptr<db::Database> HealthCounters::database() const {
    return database_.get().value_or(nullptr);
}

HealthDayState HealthCounters::load_health_day(common::Day day) const {
    HealthDayState state{day, Counts{}, false};
    const auto store = database();
    if (!store)
        return state;
    auto row = db::get_health_day(*store, common::format_day(day));
    if (!row || !row->has_value())
        return state;
    if (auto counts = read_counts_text((*row)->state_json))
        state.counts = std::move(*counts);
    return state;
}

void HealthCounters::save_health_day(HealthDayState& state) const {
    if (!state.changed)
        return;
    const auto store = database();
    if (!store)
        return;
    // Writing the record cannot fail: a non-finite double is written as null.
    const std::string text = write_counts_text(state.counts);
    if (auto stored = db::upsert_health_day(*store, common::format_day(state.day), text); !stored) {
        common::logger("app_lib::health")
            ->warn("[health] Could not save today's counts: {}", stored.error());
        return;
    }
    state.changed = false;
}

void HealthCounters::flush_health_day() {
    auto guard = slot_.lock();
    if (!guard)
        return;
    if (auto& state = **guard)
        save_health_day(*state);
}

}  // namespace corvane::health
