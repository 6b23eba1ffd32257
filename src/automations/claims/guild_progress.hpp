#pragma once
// The guild chest intent: the chest claim stored before its tap (milestone, when it was decided,
// whether the reward popup's skip went out, when the guild's weekly reset releases it, whether
// the flow gave up proving it), its JSON form both ways, and the keeper that loads it per device,
// writes it before every chest and skip tap, marks it abandoned and releases it after the reset.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automations/claims/claim_store.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::automations {

struct GuildPending {
    std::uint32_t milestone = 0;
    std::int64_t sent_at = 0;  // Unix seconds
    bool skip_sent = false;
    std::optional<std::int64_t> reset_upper;  // Unix seconds; none reads as sent_at + 8 days
    bool abandoned = false;

    friend bool operator==(const GuildPending&, const GuildPending&) = default;
};

struct GuildProgress {
    std::optional<GuildPending> pending;

    friend bool operator==(const GuildProgress&, const GuildProgress&) = default;
};

// Every key always, an absent reset_upper as null.
json::Value write_guild_pending(const GuildPending& pending);
// The pending object, or null when there is none.
void ser_field_guild_pending(json::Value& object, std::string_view key,
                             const std::optional<GuildPending>& pending);
json::Value write_guild_progress(const GuildProgress& progress);

// The object form (unknown keys skipped, a missing pending or reset_upper absent, a missing
// abandoned false) or the array forms [pending] and [milestone, sent_at, skip_sent, reset_upper,
// abandoned?]; the reader's message on failure.
common::Result<GuildProgress> guild_progress_from_value(const json::Value& value);
common::Result<GuildPending> guild_pending_from_value(const json::Value& value);

// Whole Unix seconds of a wall time, the fraction dropped.
std::int64_t guild_unix_seconds(common::WallTime now);

// The release time of an intent decided at `now`: now + the countdown + 3600 while the guild
// screen shows its countdown, else now + 8 days with a warning in the log; saturating.
std::int64_t guild_reset_upper(std::int64_t now, std::optional<std::uint64_t> reset_in_secs,
                               std::uint32_t milestone);

// Whether the guild's weekly reset has passed since the intent was decided. With a countdown
// shown: the release time (reset_upper, or sent_at + 8 days) lies before now and the reset the
// countdown points to lies more than an hour past it. Without one: the release time lies more
// than a day in the past, so an unreadable countdown cannot hold the chests for good.
bool guild_reset_window_passed(const GuildPending& pending,
                               std::optional<std::uint64_t> reset_in_secs, std::int64_t now);

// The intent of the one device the record was last loaded for. The in-memory intent changes
// only after the store took the write.
class GuildProgressKeeper {
public:
    const std::optional<GuildPending>& pending() const { return pending_; }
    // After a reset: nothing in memory; the next load reads the record again.
    void forget() { pending_.reset(); }

    // Reads the device's record (none stored: no intent). A failed read gives the store's text,
    // an unreadable record "Invalid Guild reward checkpoint: {error}"; then the in-memory intent
    // is left as it was. True when the loaded intent is young enough (at most 60 s since
    // sent_at) and not abandoned, so its verification resumes.
    common::Result<bool> load(ClaimStore& store, std::string_view device, std::int64_t now);

    // Stores {pending} under the device's key; on success it becomes the in-memory intent.
    common::Result<void> persist(ClaimStore& store, std::string_view device,
                                 std::optional<GuildPending> pending);
    // The intent written again with abandoned true; nothing without an intent.
    common::Result<void> mark_abandoned(ClaimStore& store, std::string_view device);

private:
    std::optional<GuildPending> pending_;
};

}  // namespace corvane::automations
