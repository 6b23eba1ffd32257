/*
 * Turns the guild chest intent into JSON and back, and decides when it may resume and when it is
 * released. Loading runs from the store through the Progress record into the keeper's memory;
 * saving runs the other way and changes memory only after the store took the write. The release
 * takes two steps: a release time is fixed when the intent is decided, and later it is compared
 * with the clock and a fresh countdown. The time sums saturate, so extreme stored values cannot
 * wrap around.
 */
#include "automations/claims/guild_progress.hpp"

#include <chrono>
#include <limits>
#include <utility>

#include "automations/claims/claim_frame.hpp"
#include "common/log.hpp"
#include "common/saturating.hpp"
#include "json/field_writers.hpp"
#include "json/record_reader.hpp"

namespace corvane::automations {
namespace {

constexpr const char* log_target = "app_lib::automations::claim_guild_rewards";
// An intent at most this old and not abandoned resumes its verification after a load.
constexpr std::int64_t resume_limit_secs = 60;
// Counts twice: it is added to the release time when the intent is decided, and again when that
// time is compared with a new countdown, so a change here moves both.
constexpr std::int64_t reset_margin_secs = 3600;
// One day longer than the weekly cycle, so a reset falls inside it whatever day the tap was made.
constexpr std::int64_t fallback_days = 8;
constexpr std::int64_t fallback_release_secs = fallback_days * 86400;
// Without a countdown an intent is released this long after its release time.
constexpr std::int64_t unread_countdown_grace_secs = 86400;

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The field order is that of the array form, so reordering changes which stored arrays can be
// read.
const json::RecordDescriptor<GuildPending>& pending_descriptor() {
    static const json::RecordDescriptor<GuildPending> descriptor(
        "Pending", {
                       json::field("milestone", &GuildPending::milestone),
                       json::field("sent_at", &GuildPending::sent_at),
                       json::field("skip_sent", &GuildPending::skip_sent),
                       json::field("reset_upper", &GuildPending::reset_upper),
                       json::field("abandoned", &GuildPending::abandoned).defaulted(false),
                   });
    return descriptor;
}

const json::RecordDescriptor<GuildProgress>& progress_descriptor() {
    static const json::RecordDescriptor<GuildProgress> descriptor(
        "Progress",
        {
            json::field("pending", &GuildProgress::pending, pending_descriptor().shape()),
        });
    return descriptor;
}

using common::saturating_add;
using common::saturating_sub;

// A plain cast would turn a countdown above the signed maximum negative and move the release into
// the past; here it stops at the maximum.
std::int64_t held_to_i64(std::uint64_t value) {
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(value > most ? most : value);
}

std::int64_t release_time(const GuildPending& pending) {
    return pending.reset_upper.value_or(saturating_add(pending.sent_at, fallback_release_secs));
}

}  // namespace

json::Value write_guild_pending(const GuildPending& pending) {
    json::Value object = json::Value::object();
    json::write_json_field_u32(object, "milestone", pending.milestone);
    json::write_json_field_i64(object, "sent_at", pending.sent_at);
    json::write_json_field_bool(object, "skip_sent", pending.skip_sent);
    json::write_json_field_opt_i64(object, "reset_upper", pending.reset_upper);
    json::write_json_field_bool(object, "abandoned", pending.abandoned);
    return object;
}

void ser_field_guild_pending(json::Value& object, std::string_view key,
                             const std::optional<GuildPending>& pending) {
    json::write_json_field_value(object, key,
                                 pending ? write_guild_pending(*pending) : json::Value(nullptr));
}

json::Value write_guild_progress(const GuildProgress& progress) {
    json::Value object = json::Value::object();
    ser_field_guild_pending(object, "pending", progress.pending);
    return object;
}

common::Result<GuildProgress> guild_progress_from_value(const json::Value& value) {
    return json::read_record(progress_descriptor(), value);
}

common::Result<GuildPending> guild_pending_from_value(const json::Value& value) {
    return json::read_record(pending_descriptor(), value);
}

std::int64_t guild_unix_seconds(common::WallTime now) {
    return std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
}

std::int64_t guild_reset_upper(std::int64_t now, std::optional<std::uint64_t> reset_in_secs,
                               std::uint32_t milestone) {
    // With now 1000000 and a countdown of 7200 the result is 1010800; without a countdown it is
    // 1691200, the same time release_time works out for an intent that has no reset_upper.
    if (reset_in_secs)
        return saturating_add(saturating_add(now, held_to_i64(*reset_in_secs)), reset_margin_secs);
    common::logger(log_target)
        ->warn(
            "[claim_guild_rewards] Guild reset countdown unreadable; chest {} release falls "
            "back to {} days after the tap",
            milestone, fallback_days);
    return saturating_add(now, fallback_release_secs);
}

bool guild_reset_window_passed(const GuildPending& pending,
                               std::optional<std::uint64_t> reset_in_secs, std::int64_t now) {
    const std::int64_t release = release_time(pending);
    if (!reset_in_secs)
        return saturating_sub(now, release) > unread_countdown_grace_secs;
    if (release >= now)
        return false;
    // The countdown must point to a later reset than the one the intent waited for. With release
    // 1103600 and now 1103601, a countdown of 601199 reaches 1704800, past 1107200, and releases;
    // one of 3000 reaches only 1106601 and still holds the intent.
    return saturating_add(release, reset_margin_secs) <
           saturating_add(now, held_to_i64(*reset_in_secs));
}

common::Result<bool> GuildProgressKeeper::load(ClaimStore& store, std::string_view device,
                                               std::int64_t now) {
    auto stored = store.read(progress_key(claim_guild_rewards_id, device));
    if (!stored)
        return common::fail(std::move(stored).error());
    GuildProgress progress;
    if (*stored) {
        auto read = guild_progress_from_value(**stored);
        if (!read)
            return common::fail("Invalid Guild reward checkpoint: " + read.error());
        progress = std::move(*read);
    }
    // Reached only after both failure exits, so an error keeps the old intent. The intent is taken
    // even when the result is false, and pending() then shows an old or abandoned one.
    pending_ = progress.pending;
    return pending_ && !pending_->abandoned &&
           saturating_sub(now, pending_->sent_at) <= resume_limit_secs;
}

common::Result<void> GuildProgressKeeper::persist(ClaimStore& store, std::string_view device,
                                                  std::optional<GuildPending> pending) {
    if (auto written = store.write(progress_key(claim_guild_rewards_id, device),
                                   write_guild_progress(GuildProgress{pending}));
        !written) {
        return written;
    }
    // Moved only now because the write above needed its own copy. An empty pending is stored as
    // null, which clears the intent in the record as well as in memory.
    pending_ = std::move(pending);
    return {};
}

common::Result<void> GuildProgressKeeper::mark_abandoned(ClaimStore& store,
                                                         std::string_view device) {
    if (!pending_)
        return {};
    // Works on a copy, so a failed write leaves the in-memory intent not abandoned, in step with
    // the stored one.
    GuildPending abandoned = *pending_;
    abandoned.abandoned = true;
    return persist(store, device, abandoned);
}

}  // namespace corvane::automations
