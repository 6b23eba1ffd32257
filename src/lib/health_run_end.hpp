#pragma once
// The health record's part of an orderly end of the program: a last memory reading (not a run's
// first), today's record saved, and "health_running" stored false through the health store, so
// the next start counts this run as ended cleanly.

#include "lib/application.hpp"

namespace corvane::lib {

// Does nothing without health counters (a start-up that never got that far). A failed store of
// "health_running" is ignored.
void end_health_run(const AppServices& services);

}  // namespace corvane::lib
