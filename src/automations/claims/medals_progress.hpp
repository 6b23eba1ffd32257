#pragma once
// The event medals' stored claim intent: the quest claim that was tapped and is not proven yet,
// its JSON form both ways, and its one write through the claim store. These are the event
// automation's own records, apart from the missions automation's types of the same names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automations/claims/claim_store.hpp"
#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::automations {

struct MedalsPending {
    std::string key;  // the quest row's key as the event observer read it
    std::uint32_t tier = 0;
    std::uint32_t tiers = 0;
    std::uint64_t medals = 0;             // what the claim control offered
    std::optional<std::uint64_t> before;  // the medal total shown at the tap; none when unread
    std::int64_t sent_at = 0;             // Unix seconds

    friend bool operator==(const MedalsPending&, const MedalsPending&) = default;
};

struct MedalsProgress {
    std::optional<MedalsPending> pending;

    friend bool operator==(const MedalsProgress&, const MedalsProgress&) = default;
};

// {"before","key","medals","sent_at","tier","tiers"}, `before` null when absent.
json::Value medals_pending_json(const MedalsPending& pending);
// Null for none, else the object of medals_pending_json.
void ser_field_medals_pending(json::Value& object, std::string_view key,
                              const std::optional<MedalsPending>& pending);
// {"pending"}
json::Value medals_progress_json(const MedalsProgress& progress);

// The object form (other keys skipped; a missing or null "pending" is no claim) or the array form
// of one element; the reader's message on failure.
common::Result<MedalsProgress> medals_progress_from_value(const json::Value& value);
// The object form (a missing "before" is absent) or the array form of six elements.
common::Result<MedalsPending> medals_pending_from_value(const json::Value& value);

// Writes the record under the device's progress key; the store's text on failure.
common::Result<void> store_medals_progress(ClaimStore& store, std::string_view device,
                                           const MedalsProgress& progress);

// How a loaded claim stands against the wall clock: 0 to 20 s after its tap it may still show its
// effect; earlier (the clock moved back) or later it has expired. Differences saturate.
enum class PendingAge { resumable, expired };
PendingAge medals_pending_age(const MedalsPending& pending, std::int64_t now_unix_secs);

}  // namespace corvane::automations
