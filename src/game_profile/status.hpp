#pragma once
// What the profile page polls: the status record derived from the service's state, the refresh
// request, and the tool export behind the current snapshot.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "game_profile/export/profile_record.hpp"
#include "game_profile/export/tool_export_record.hpp"
#include "game_profile/service.hpp"
#include "json/value.hpp"

namespace corvane::game_profile {

// A snapshot older than this, in seconds, is stale.
inline constexpr std::int64_t kStaleAfterSeconds = 600;

struct GameProfileStatus {
    bool debug_mode = false;
    std::string selected_device;
    std::uint64_t generation = 0;
    bool refreshing = false;
    std::string status;  // "refreshing", "error", "ready" or "empty"
    std::optional<std::string> error;
    bool needs_tool_export = false;
    std::optional<std::string> last_attempt_at;
    std::optional<std::int64_t> age_seconds;
    bool stale = true;
    std::uint64_t refresh_interval_seconds = kRefreshInterval.count();
    std::shared_ptr<const GameProfile> profile;
};

// The record of the state after a sync with the device setting; the lock is held only to copy.
GameProfileStatus profile_status(GameProfileService& service);

// The twelve keys, absent values as null, the profile through write_profile.
json::Value write_profile_status(const GameProfileStatus& status);

// Requests a refresh unless one runs (or no worker does), wakes the worker, and answers the
// status.
GameProfileStatus request_profile_refresh(GameProfileService& service);

struct SnapshotToolExport {
    ToolExport meta;
    std::string text;
};

// The snapshot's tool export record and the cached export's text; none without a snapshot or a
// record; the cache's error text, or "The tool export is not UTF-8 text".
common::Result<std::optional<SnapshotToolExport>> read_snapshot_tool_export(
    GameProfileService& service);

}  // namespace corvane::game_profile
