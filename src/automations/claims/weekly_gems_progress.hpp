#pragma once
// The weekly gems' two stored records per device: how far the week's website claim and its
// in-game delivery got (so an input that may already have claimed the gift is never sent again),
// and the browser popup task a visit left open. Their JSON forms both ways, and the keeper that
// loads them per device and rewrites them by the flow's rules.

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

enum class WeeklyCheckpoint { none, attempted, confirmed };
enum class Delivery { none, pending, attempted, complete, unverified };

struct WeeklyGemsProgress {
    std::optional<std::int64_t> period;  // the store week the record belongs to
    WeeklyCheckpoint checkpoint = WeeklyCheckpoint::none;
    std::optional<std::int64_t> amount;
    Delivery delivery = Delivery::none;
    std::optional<std::int64_t> confirmed_at;  // Unix seconds

    friend bool operator==(const WeeklyGemsProgress&, const WeeklyGemsProgress&) = default;
};

struct WeeklyPopup {
    std::int32_t root_task = 0;
    std::string package;

    friend bool operator==(const WeeklyPopup&, const WeeklyPopup&) = default;
};

// Where the weekly visit stands.
enum class WeeklyVisitPhase { idle, game_store, website, verifying, restoring_focus, returning };

std::string_view weekly_checkpoint_name(WeeklyCheckpoint checkpoint);
std::string_view delivery_name(Delivery delivery);
// A name to its variant; an unknown one fails with "unknown variant `{name}`, expected one of
// `none`, `attempted`, `confirmed`".
common::Result<WeeklyCheckpoint> weekly_checkpoint_variant(std::string_view name);
// A string naming the variant, or an object of one member naming it with a null value.
common::Result<WeeklyCheckpoint> weekly_checkpoint_from_value(const json::Value& value);
common::Result<Delivery> delivery_from_value(const json::Value& value);
// The enumeration readers the records use (the same rules).
common::Result<WeeklyCheckpoint> read_weekly_checkpoint(const json::Value& value);
common::Result<Delivery> read_delivery(const json::Value& value);

void ser_field_weekly_checkpoint(json::Value& object, std::string_view key,
                                 WeeklyCheckpoint checkpoint);
void ser_field_delivery(json::Value& object, std::string_view key, Delivery delivery);

// All five keys, absent numbers as null.
json::Value write_weekly_gems_progress(const WeeklyGemsProgress& progress);
json::Value write_weekly_popup(const WeeklyPopup& popup);
// checkpoint required; period and amount may be absent or null (elements of the array form);
// a missing delivery reads as pending, a missing confirmed_at as absent.
common::Result<WeeklyGemsProgress> weekly_gems_progress_from_value(const json::Value& value);
common::Result<WeeklyPopup> weekly_popup_from_value(const json::Value& value);

// The record part of the weekly gems automation: the records of the one device they were last
// loaded for.
class WeeklyProgressKeeper {
public:
    bool loaded_for(std::string_view device) const;
    const WeeklyGemsProgress& progress() const { return progress_; }
    const std::optional<WeeklyPopup>& popup() const { return popup_; }
    // After a reset: the next step loads again. The stored records stay.
    void forget();

    // The popup first (a failure or an unreadable value leaves none, silently), then the
    // progress: none stored gives the empty record; a store error gives its text and an
    // unreadable record "Invalid weekly claim checkpoint", and then nothing is remembered.
    common::Result<void> load(ClaimStore& store, const std::string& device);

    // Writes the record; only once stored does it become the progress.
    common::Result<void> store_weekly_progress(ClaimStore& store, const std::string& device,
                                               const WeeklyGemsProgress& progress);
    // The record that follows the progress for a new checkpoint in the visit's phase and week.
    common::Result<void> record_weekly_checkpoint(ClaimStore& store, const std::string& device,
                                                  WeeklyCheckpoint checkpoint,
                                                  std::optional<std::int64_t> amount,
                                                  WeeklyVisitPhase phase,
                                                  std::optional<std::int64_t> cached_period,
                                                  common::WallTime now_wall);
    // The same for the receipt: the `confirmed` record and its claim row in one transaction.
    common::Result<db::ClaimRecord> record_weekly_checkpoint_with_claim(
        ClaimStore& store, const std::string& device, std::optional<std::int64_t> amount,
        WeeklyVisitPhase phase, std::optional<std::int64_t> cached_period,
        const json::Value& claim_event, common::WallTime now_wall);
    // The progress with `delivery` replaced.
    common::Result<void> set_weekly_delivery(ClaimStore& store, const std::string& device,
                                             Delivery delivery);
    // Writes the popup (null for none) when it differs from the one held; a failed write is a
    // WARN and the held popup still becomes `popup`.
    void record_browser_popup(ClaimStore& store, const std::string& device,
                              const std::optional<WeeklyPopup>& popup);

private:
    WeeklyGemsProgress next_checkpoint_record(WeeklyCheckpoint checkpoint,
                                              std::optional<std::int64_t> amount,
                                              WeeklyVisitPhase phase,
                                              std::optional<std::int64_t> cached_period,
                                              common::WallTime now_wall) const;

    WeeklyGemsProgress progress_;
    std::optional<WeeklyPopup> popup_;
    std::optional<std::string> device_;
};

}  // namespace corvane::automations
