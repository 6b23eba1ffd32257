#pragma once
// The daily missions' stored progress: the one reward tap whose proof is awaited (a daily claim
// with the completed count it was decided on, or a weekly milestone and whether its splash's skip
// was sent) and when the record was written; its JSON form both ways, with the intent tagged by
// "kind", the store and read of one device's record, and the two age rules built on it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "automations/claims/claim_store.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::automations {

// The intents of the missions claim; the event medals keep records of their own.
namespace missions_intent {

struct Daily {
    std::uint32_t before = 0;  // the completed count shown when the claim was decided
    friend bool operator==(const Daily&, const Daily&) = default;
};

struct Weekly {
    std::uint32_t milestone = 0;
    bool skip_sent = false;  // the splash's skip was tapped for it
    friend bool operator==(const Weekly&, const Weekly&) = default;
};

}  // namespace missions_intent

using MissionsPending = std::variant<missions_intent::Daily, missions_intent::Weekly>;

struct MissionsProgress {
    std::optional<MissionsPending> pending;
    std::int64_t intent_at = 0;  // Unix seconds of the last write
    friend bool operator==(const MissionsProgress&, const MissionsProgress&) = default;
};

// {"before","kind":"daily"} or {"kind":"weekly","milestone","skip_sent"}.
json::Value pending_json(const MissionsPending& pending);
// Null when absent, else pending_json.
void ser_field_missions_pending(json::Value& object, std::string_view key,
                                const std::optional<MissionsPending>& pending);
// {"intent_at","pending"}
json::Value missions_progress_json(const MissionsProgress& progress);

// The tagged intent: null is none; an object whose "kind" (anywhere among its keys) names the
// variant, the other keys its fields; or an array of the tag and the fields in order.
common::Result<std::optional<MissionsPending>> missions_pending_from_value(
    const json::Value& value);
// The object form (unknown keys skipped, "pending" missing or null: no intent) or the array form
// [pending, intent_at]; the reader's message on failure.
common::Result<MissionsProgress> missions_progress_from_value(const json::Value& value);

// Whole Unix seconds of the wall clock.
std::int64_t missions_unix_seconds(common::WallTime now);
// now − intent_at in whole seconds, held to the 64-bit range; negative for a future intent.
std::int64_t intent_age_secs(const MissionsProgress& progress, common::WallTime now);
// A stored intent older than 20 s is not resumed at load.
bool intent_expired_at_load(const MissionsProgress& progress, common::WallTime now);
// The milestone of a weekly intent whose skip was not sent, at most 60 s old; else none.
std::optional<std::uint32_t> recent_weekly_milestone(const MissionsProgress& progress,
                                                     common::WallTime now);

// The device's record: none stored gives {no intent, 0}; a failed read the store's text; a value
// that is no record "Invalid missions checkpoint: " and the reader's message.
common::Result<MissionsProgress> load_missions_progress(ClaimStore& store, std::string_view device);
// Writes {pending, now} under the device's key; only once it is stored does `memory` take it.
// A failure gives the store's text and leaves `memory` as it was.
common::Result<void> store_missions_progress(ClaimStore& store, std::string_view device,
                                             std::optional<MissionsPending> pending,
                                             common::WallTime now, MissionsProgress& memory);

}  // namespace corvane::automations
