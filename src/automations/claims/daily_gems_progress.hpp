#pragma once
// The daily gems' stored progress: how far the day's free offer has gone (what was last decided on
// in the store, when, the amount the store showed, when the store said the offer is back), its
// JSON form both ways, and the keeper that loads it per device, writes it before every tap whose
// outcome matters, and schedules the next store check from the store's own countdown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automations/claims/claim_store.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"
#include "db/claims.hpp"
#include "json/value.hpp"

namespace corvane::automations {

enum class DailyCheckpoint { none, free_tapped, reward_tapped, consumed };

struct DailyGemsProgress {
    DailyCheckpoint checkpoint = DailyCheckpoint::none;
    std::optional<std::int64_t> gem_amount;
    std::optional<std::int64_t> next_available_at;  // Unix seconds
    std::optional<std::int64_t> intent_at;          // Unix seconds

    friend bool operator==(const DailyGemsProgress&, const DailyGemsProgress&) = default;
};

std::string_view daily_checkpoint_name(DailyCheckpoint checkpoint);
// The variant of a name; an unknown one fails with "unknown variant `{name}`, expected one of
// `none`, `free_tapped`, `reward_tapped`, `consumed`".
common::Result<DailyCheckpoint> daily_gems_checkpoint_variant(std::string_view name);
// A name, or an object of one member naming it with a null value.
common::Result<DailyCheckpoint> read_daily_progress_value(const json::Value& value);

void ser_field_gems_checkpoint(json::Value& object, std::string_view key,
                               DailyCheckpoint checkpoint);
// All four keys always, absent numbers as null.
json::Value write_daily_gems_progress(const DailyGemsProgress& progress);
// The object form (unknown keys skipped) or the array form [checkpoint, gem_amount,
// next_available_at?, intent_at?]; the reader's message on failure.
common::Result<DailyGemsProgress> daily_gems_progress_from_value(const json::Value& value);

// Where the daily visit stands.
enum class DailyPhase {
    idle,
    checking_free_offer,
    awaiting_daily_reward,
    verifying_daily_reward,
    returning_to_game,
};
std::string_view daily_phase_name(DailyPhase phase);

// What a load leaves the visit with; the note is empty unless a stored intent was too old.
struct DailyLoad {
    DailyPhase phase = DailyPhase::idle;
    std::string note;
};

// The progress part of the daily gems automation: the record of the one device it was last loaded
// for. Now is the wall clock's whole Unix seconds; differences saturate.
class DailyProgressKeeper {
public:
    // Whether the record is loaded for exactly this device text.
    bool loaded_for(std::string_view device) const;
    const DailyGemsProgress& progress() const { return progress_; }
    // After a reset: the next step loads again. The stored record stays.
    void forget();

    // Reads the device's record (none stored: the empty one). A failed read gives the store's
    // text and an unreadable record "Invalid daily checkpoint: {error}"; then nothing is
    // remembered, so the next load reads again.
    common::Result<DailyLoad> load(ClaimStore& store, const std::string& device,
                                   common::WallTime now_wall);

    // Writes the record that follows from `checkpoint` and the store's values; it becomes the
    // progress only once stored. A failure leaves both the stored and the in-memory record.
    common::Result<void> persist(ClaimStore& store, const std::string& device,
                                 DailyCheckpoint checkpoint, std::optional<std::int64_t> gem_amount,
                                 std::optional<std::uint64_t> available_in_secs,
                                 common::WallTime now_wall);
    // Stores `previous` again, after an input that certainly never reached the device was refused
    // past its checkpoint; it becomes the progress only once stored.
    common::Result<void> restore(ClaimStore& store, const std::string& device,
                                 const DailyGemsProgress& previous);
    // The `consumed` record of a seen receipt and its claim row in one transaction, or neither.
    common::Result<db::ClaimRecord> persist_consumed_with_claim(
        ClaimStore& store, const std::string& device, std::optional<std::int64_t> gem_amount,
        std::optional<std::uint64_t> available_in_secs, const json::Value& claim_event,
        common::WallTime now_wall);

    // The next store check from a known availability time later than now: the monotonic now plus
    // the time left, at most 172800 s; none when there is no such time.
    std::optional<common::MonoTime> next_check_from_availability(common::WallTime now_wall,
                                                                 common::MonoTime now_mono) const;

private:
    DailyGemsProgress next_record(DailyCheckpoint checkpoint,
                                  std::optional<std::int64_t> gem_amount,
                                  std::optional<std::uint64_t> available_in_secs,
                                  std::int64_t now) const;

    DailyGemsProgress progress_;
    std::optional<std::string> device_;
};

}  // namespace corvane::automations
