#pragma once
// One update check: the manifest fetched with the service's client ("Cache-Control: no-store",
// the body read to at most 1 MiB), the release for the configured platform chosen, its version
// compared with the running one, and the outcome as an UpdateStatus (available, up_to_date,
// unavailable or error; never a failure), cached under "updates.cache".

#include <string>

#include "common/result.hpp"
#include "db/database.hpp"
#include "updates/update_service.hpp"
#include "updates/update_status.hpp"

namespace corvane::updates {

// The largest manifest body read; more counts as undecodable.
inline constexpr std::size_t manifest_body_limit = 1024 * 1024;

// Stores the status's JSON under "updates.cache"; the store's error text on failure.
common::Result<void> cache_update_status(db::Database& database, const UpdateStatus& status);

// ok, "unavailable", the running version, checked_at now, "update_manifest_error" with `message`.
UpdateStatus unavailable_update_status(const UpdateService& service, std::string message);

// The check; the returned status always carries the configured platform (the cached copy only
// for a successful one). A failure to cache is logged at WARN.
UpdateStatus check_update_manifest(const UpdateService& service);

}  // namespace corvane::updates
