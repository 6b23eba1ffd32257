/*
 * Turns the daily offer's stored record into a phase to resume in, and each decision of the visit
 * into the next record. A load checks the device's JSON against the descriptors and maps its
 * checkpoint to a phase; persist and persist_consumed_with_claim derive a new record from
 * progress_ through next_record, while restore takes a whole record as given. progress_ changes
 * only after the store accepted the write. The load for a device has to come first, because the
 * writers take the key from their device argument but the carried-over fields from progress_.
 */
#include "automations/claims/daily_gems_progress.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <utility>

#include "automations/claims/claim_frame.hpp"
#include "common/saturating.hpp"
#include "json/field_writers.hpp"
#include "json/record_reader.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

// The store's countdown is never trusted beyond two days.
constexpr std::int64_t longest_wait_secs = 172800;
// A stored intent older than this no longer acts on a reward popup.
constexpr std::int64_t resume_limit_secs = 90;
constexpr std::string_view too_old_note =
    "Previous daily attempt is too old to act on a reward popup";

// The names follow the enum's order and are the text kept in stored records, so renaming one makes
// records already written with it unreadable. Being a function-local static, it is built on first
// use and is ready when progress_descriptor needs its shape.
const json::EnumDescriptor<DailyCheckpoint>& checkpoint_descriptor() {
    static const json::EnumDescriptor<DailyCheckpoint> descriptor(
        {"none", "free_tapped", "reward_tapped", "consumed"});
    return descriptor;
}

// The field order is also the order of the array form, so a new field belongs at the end. The two
// defaulted times may be missing from a stored record and then read as none.
const json::RecordDescriptor<DailyGemsProgress>& progress_descriptor() {
    static const json::RecordDescriptor<DailyGemsProgress> descriptor(
        "Progress",
        {
            json::field("checkpoint", &DailyGemsProgress::checkpoint,
                        checkpoint_descriptor().shape()),
            json::field("gem_amount", &DailyGemsProgress::gem_amount),
            json::field("next_available_at", &DailyGemsProgress::next_available_at)
                .defaulted(std::nullopt),
            json::field("intent_at", &DailyGemsProgress::intent_at).defaulted(std::nullopt),
        });
    return descriptor;
}

// Floor rounds toward the past even before 1970: 12.9 s gives 12 and -0.5 s gives -1, where a
// plain cast would give 0.
std::int64_t unix_seconds(common::WallTime now) {
    return std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
}

using common::saturating_add;
using common::saturating_sub;

// Only the two tapped checkpoints leave something to resume. After none or consumed no tap is
// pending, so the visit starts from idle.
DailyPhase phase_of(DailyCheckpoint checkpoint) {
    switch (checkpoint) {
        case DailyCheckpoint::free_tapped:
            return DailyPhase::awaiting_daily_reward;
        case DailyCheckpoint::reward_tapped:
            return DailyPhase::verifying_daily_reward;
        default:
            return DailyPhase::idle;
    }
}

}  // namespace

std::string_view daily_checkpoint_name(DailyCheckpoint checkpoint) {
    return checkpoint_descriptor().name(checkpoint);
}

// Wraps the name as a JSON string so that it passes through the same reader, and fails with the
// same text, as a stored checkpoint.
common::Result<DailyCheckpoint> daily_gems_checkpoint_variant(std::string_view name) {
    return read_daily_progress_value(json::json_string_from_str(name));
}

common::Result<DailyCheckpoint> read_daily_progress_value(const json::Value& value) {
    return json::read_one<DailyCheckpoint>(value, checkpoint_descriptor().shape());
}

void ser_field_gems_checkpoint(json::Value& object, std::string_view key,
                               DailyCheckpoint checkpoint) {
    json::write_json_field_unit_enum(object, key, checkpoint_descriptor(), checkpoint);
}

json::Value write_daily_gems_progress(const DailyGemsProgress& progress) {
    json::Value object = json::Value::object();
    ser_field_gems_checkpoint(object, "checkpoint", progress.checkpoint);
    json::write_json_field_opt_i64(object, "gem_amount", progress.gem_amount);
    json::write_json_field_opt_i64(object, "next_available_at", progress.next_available_at);
    json::write_json_field_opt_i64(object, "intent_at", progress.intent_at);
    return object;
}

common::Result<DailyGemsProgress> daily_gems_progress_from_value(const json::Value& value) {
    return json::read_record(progress_descriptor(), value);
}

// The array is indexed by the enum's value, so both must keep the same order; at() throws for a
// value past the last name.
std::string_view daily_phase_name(DailyPhase phase) {
    static constexpr std::array<std::string_view, 5> names{
        "idle", "checking_free_offer", "awaiting_daily_reward", "verifying_daily_reward",
        "returning_to_game"};
    return names.at(static_cast<std::size_t>(phase));
}

bool DailyProgressKeeper::loaded_for(std::string_view device) const {
    return device_ && *device_ == device;
}

// Only the device is dropped: progress() still answers the old record until the next load replaces
// it.
void DailyProgressKeeper::forget() {
    device_.reset();
}

common::Result<DailyLoad> DailyProgressKeeper::load(ClaimStore& store, const std::string& device,
                                                    common::WallTime now_wall) {
    auto stored = store.read(progress_key(claim_daily_gems_id, device));
    if (!stored)
        return common::fail(std::move(stored).error());
    // With nothing stored under the key, this default record stands: checkpoint none, hence idle.
    DailyGemsProgress progress;
    if (*stored) {
        auto read = daily_gems_progress_from_value(**stored);
        if (!read)
            return common::fail("Invalid daily checkpoint: " + read.error());
        progress = *read;
    }
    // Set only after both the read and the parse succeeded, so a failed load leaves the earlier
    // device and its record paired.
    progress_ = progress;
    device_ = device;

    DailyLoad load;
    load.phase = phase_of(progress_.checkpoint);
    // A pending tap is resumed for up to 90 s: with intent_at 1000, a load at 1090 still resumes
    // and one at 1091 returns to the game. A missing intent_at counts as too old. Only the phase
    // changes here; the record keeps its checkpoint.
    if (load.phase != DailyPhase::idle &&
        (!progress_.intent_at ||
         saturating_sub(unix_seconds(now_wall), *progress_.intent_at) > resume_limit_secs)) {
        load.phase = DailyPhase::returning_to_game;
        load.note = std::string(too_old_note);
    }
    return load;
}

// Starts from a copy of progress_, so what a case leaves alone carries over. Example: free_tapped
// at 1000 with 50 gems gives amount 50, intent 1000, no availability; reward_tapped at 1010
// without an amount keeps 50 and moves the intent to 1010; consumed at 1020 with a 3600 s
// countdown sets availability to 4620 and keeps intent 1010.
DailyGemsProgress DailyProgressKeeper::next_record(DailyCheckpoint checkpoint,
                                                   std::optional<std::int64_t> gem_amount,
                                                   std::optional<std::uint64_t> available_in_secs,
                                                   std::int64_t now) const {
    DailyGemsProgress next = progress_;
    next.checkpoint = checkpoint;
    switch (checkpoint) {
        case DailyCheckpoint::free_tapped:
            // Assigned even when none, so that an earlier offer's amount doesn't stick to this
            // one.
            next.gem_amount = gem_amount;
            next.next_available_at.reset();
            next.intent_at = now;
            break;
        case DailyCheckpoint::reward_tapped:
            if (gem_amount)
                next.gem_amount = gem_amount;
            next.next_available_at.reset();
            next.intent_at = now;
            break;
        case DailyCheckpoint::consumed:
        case DailyCheckpoint::none:
            if (gem_amount)
                next.gem_amount = gem_amount;
            if (available_in_secs) {
                // The cap is applied while the value is still unsigned, so a huge countdown can't
                // turn negative in the cast: 200000 s at now 1000 becomes 173800.
                const auto wait = static_cast<std::int64_t>(
                    std::min<std::uint64_t>(*available_in_secs, longest_wait_secs));
                next.next_available_at = saturating_add(now, wait);
            }
            break;
    }
    return next;
}

common::Result<void> DailyProgressKeeper::persist(ClaimStore& store, const std::string& device,
                                                  DailyCheckpoint checkpoint,
                                                  std::optional<std::int64_t> gem_amount,
                                                  std::optional<std::uint64_t> available_in_secs,
                                                  common::WallTime now_wall) {
    DailyGemsProgress next =
        next_record(checkpoint, gem_amount, available_in_secs, unix_seconds(now_wall));
    if (auto written =
            store.write(progress_key(claim_daily_gems_id, device), write_daily_gems_progress(next));
        !written) {
        return written;
    }
    progress_ = next;
    return {};
}

// Writes the earlier record whole instead of going through next_record, which starts from the
// current progress_ and so could not bring back the countdown or intent that the tap's checkpoint
// replaced.
common::Result<void> DailyProgressKeeper::restore(ClaimStore& store, const std::string& device,
                                                  const DailyGemsProgress& previous) {
    if (auto written = store.write(progress_key(claim_daily_gems_id, device),
                                   write_daily_gems_progress(previous));
        !written) {
        return written;
    }
    progress_ = previous;
    return {};
}

common::Result<db::ClaimRecord> DailyProgressKeeper::persist_consumed_with_claim(
    ClaimStore& store, const std::string& device, std::optional<std::int64_t> gem_amount,
    std::optional<std::uint64_t> available_in_secs, const json::Value& claim_event,
    common::WallTime now_wall) {
    DailyGemsProgress next = next_record(DailyCheckpoint::consumed, gem_amount, available_in_secs,
                                         unix_seconds(now_wall));
    // The store gets the record and the claim event in one call; if it fails, progress_ keeps the
    // tapped checkpoint, matching what is still stored.
    auto stored = store.write_with_claim(progress_key(claim_daily_gems_id, device),
                                         write_daily_gems_progress(next), claim_event);
    if (stored)
        progress_ = next;
    return stored;
}

std::optional<common::MonoTime> DailyProgressKeeper::next_check_from_availability(
    common::WallTime now_wall, common::MonoTime now_mono) const {
    const std::int64_t now = unix_seconds(now_wall);
    if (!progress_.next_available_at || *progress_.next_available_at <= now)
        return std::nullopt;
    // Carries the wall-clock time over to the monotonic clock as a remaining duration:
    // availability 5000 at now 4400 gives a check 600 s from now_mono. The cap is applied again
    // because the stored time may lie further ahead than two days, for instance after the wall
    // clock was set back.
    const std::int64_t left =
        std::min(saturating_sub(*progress_.next_available_at, now), longest_wait_secs);
    return common::saturating_add(now_mono, std::chrono::seconds(left));
}

}  // namespace corvane::automations
