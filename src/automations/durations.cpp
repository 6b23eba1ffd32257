/*
 * Turns seconds into a duration by range-checking before the cast, trying the fallback under the
 * same check, and ending at zero.
 */
#include "automations/durations.hpp"

#include <chrono>
#include <cmath>
#include <optional>

namespace corvane::automations {
namespace {

constexpr double two_to_64 = 18446744073709551616.0;

std::optional<common::Duration> checked(double secs) {
    if (std::isnan(secs) || secs < 0.0 || secs >= two_to_64)
        return std::nullopt;
    // The duration type holds about 292 years; longer waits are held at its end.
    const double max_secs = std::chrono::duration<double>(common::Duration::max()).count();
    // Must come before the cast, since converting a real beyond the tick type's range is
    // undefined: 1e12 s passes the first test but is held here.
    if (secs >= max_secs)
        return common::Duration::max();
    return std::chrono::duration_cast<common::Duration>(std::chrono::duration<double>(secs));
}

}  // namespace

common::Duration duration_from_secs(double secs, double fallback_secs) {
    if (auto duration = checked(secs))
        return *duration;
    return checked(fallback_secs).value_or(common::Duration::zero());
}

}  // namespace corvane::automations
