#pragma once
// The weekly gift's week for the automation on the simulated game: a WeeklyPeriodCache on the
// system clock whose fetch asks `url` (a test server on 127.0.0.1; plain HTTP allowed) with the
// weekly client's settings. The query holds its cache.

#include <string>

#include "automations/claims/claim_weekly_gems.hpp"

namespace corvane::test {

automations::WeeklyPeriodQuery weekly_period_from(std::string url);

}  // namespace corvane::test
