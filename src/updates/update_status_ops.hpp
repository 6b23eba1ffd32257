#pragma once
// What the update commands do with the stored status without fetching anything: the status as the
// front-end sees it now (the cache with the running version, platform and dismissed version put
// in, an offer withdrawn once the running version caught up), the dismissed version, dismissing,
// opening the download link, and the "update_status_changed" event.

#include <optional>
#include <string>

#include "common/result.hpp"
#include "db/database.hpp"
#include "platform/shell_events.hpp"
#include "updates/update_service.hpp"
#include "updates/update_status.hpp"

namespace corvane::updates {

// "updates.cache" read back (a fresh unknown status when absent, unreadable or refused), then
// current_version, platform and dismissed_version from the running program and the store, and
// `available` turned into `up_to_date` unless latest_version is newer than the running version.
UpdateStatus current_update_status(const UpdateService& service);

// "updates.dismissed_version" when it holds a JSON string (even empty); none otherwise.
std::optional<std::string> dismissed_update_version(db::Database& database);

// Stores the offered version (or the running one when nothing is offered) as dismissed; a failed
// store is logged at WARN and the status still carries it.
UpdateStatus dismiss_update_version(const UpdateService& service);

// Opens the status's download link (the configured one when that is absent or blank) with
// open_external; the opened link, or "update_open_failed" with "Update download link: {reason}".
common::Result<std::string, UpdateError> open_update_download_link(const UpdateService& service);

// {"event": "update_status_changed", "status": …} on "engine-event"; a failure is ignored.
void emit_update_status(platform::AppEventSink& events, const UpdateStatus& status);

}  // namespace corvane::updates
