/*
 * Takes the last memory sample before the day's record is flushed, and only then clears the stored
 * running flag.
 */
#include "lib/health_run_end.hpp"

#include "db/settings.hpp"

namespace corvane::lib {

void end_health_run(const AppServices& services) {
    if (!services.health)
        return;
    services.health->sample_process_memory(false);
    services.health->flush_health_day();
    if (const auto database = services.health->database())
        (void)db::set_setting(*database, "health_running", false);
}

}  // namespace corvane::lib
