/*
 * Keeps what is known of one device's weekly claim and of a browser popup left open, and turns
 * both into JSON records and back. Reading goes through static descriptors and writing through
 * field writers, so the two must name the same fields. load fills the keeper and has to succeed
 * before its progress can be relied on for a device. Later progress goes to the store first and to
 * memory once written; the popup is kept in memory even when its write fails.
 */
#include "automations/claims/weekly_gems_progress.hpp"

#include <chrono>
#include <utility>

#include "automations/claims/claim_frame.hpp"
#include "common/log.hpp"
#include "json/field_writers.hpp"
#include "json/record_reader.hpp"

namespace corvane::automations {
namespace {

constexpr const char* log_target = "app_lib::automations::claim_weekly_gems";
constexpr std::string_view invalid_checkpoint = "Invalid weekly claim checkpoint";

// The names carry no enumerators beside them, so they must stand in the order the enum declares.
// They are also the words in stored records: renaming one makes older records unreadable, and load
// then fails.
const json::EnumDescriptor<WeeklyCheckpoint>& checkpoint_descriptor() {
    static const json::EnumDescriptor<WeeklyCheckpoint> descriptor(
        {"none", "attempted", "confirmed"});
    return descriptor;
}

const json::EnumDescriptor<Delivery>& delivery_descriptor() {
    static const json::EnumDescriptor<Delivery> descriptor(
        {"none", "pending", "attempted", "complete", "unverified"});
    return descriptor;
}

// confirmed_at may be missing from a record; it then reads as empty, and await_delivery stamps the
// present time.
const json::RecordDescriptor<WeeklyGemsProgress>& progress_descriptor() {
    static const json::RecordDescriptor<WeeklyGemsProgress> descriptor(
        "Progress",
        {
            json::field("period", &WeeklyGemsProgress::period),
            json::field("checkpoint", &WeeklyGemsProgress::checkpoint,
                        checkpoint_descriptor().shape()),
            json::field("amount", &WeeklyGemsProgress::amount),
            // An older record without a delivery was written before one was kept: pending.
            json::field("delivery", &WeeklyGemsProgress::delivery, delivery_descriptor().shape())
                .defaulted(Delivery::pending),
            json::field("confirmed_at", &WeeklyGemsProgress::confirmed_at).defaulted(std::nullopt),
        });
    return descriptor;
}

const json::RecordDescriptor<WeeklyPopup>& popup_descriptor() {
    static const json::RecordDescriptor<WeeklyPopup> descriptor(
        "Popup", {
                     json::field("root_task", &WeeklyPopup::root_task),
                     json::field("package", &WeeklyPopup::package),
                 });
    return descriptor;
}

std::int64_t unix_seconds(common::WallTime now) {
    return std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
}

}  // namespace

std::string_view weekly_checkpoint_name(WeeklyCheckpoint checkpoint) {
    return checkpoint_descriptor().name(checkpoint);
}

std::string_view delivery_name(Delivery delivery) {
    return delivery_descriptor().name(delivery);
}

common::Result<WeeklyCheckpoint> weekly_checkpoint_variant(std::string_view name) {
    return weekly_checkpoint_from_value(json::json_string_from_str(name));
}

common::Result<WeeklyCheckpoint> weekly_checkpoint_from_value(const json::Value& value) {
    return json::read_one<WeeklyCheckpoint>(value, checkpoint_descriptor().shape());
}

common::Result<Delivery> delivery_from_value(const json::Value& value) {
    return json::read_one<Delivery>(value, delivery_descriptor().shape());
}

common::Result<WeeklyCheckpoint> read_weekly_checkpoint(const json::Value& value) {
    return weekly_checkpoint_from_value(value);
}

common::Result<Delivery> read_delivery(const json::Value& value) {
    return delivery_from_value(value);
}

void ser_field_weekly_checkpoint(json::Value& object, std::string_view key,
                                 WeeklyCheckpoint checkpoint) {
    json::write_json_field_unit_enum(object, key, checkpoint_descriptor(), checkpoint);
}

void ser_field_delivery(json::Value& object, std::string_view key, Delivery delivery) {
    json::write_json_field_unit_enum(object, key, delivery_descriptor(), delivery);
}

json::Value write_weekly_gems_progress(const WeeklyGemsProgress& progress) {
    json::Value object = json::Value::object();
    json::write_json_field_opt_i64(object, "period", progress.period);
    ser_field_weekly_checkpoint(object, "checkpoint", progress.checkpoint);
    json::write_json_field_opt_i64(object, "amount", progress.amount);
    ser_field_delivery(object, "delivery", progress.delivery);
    json::write_json_field_opt_i64(object, "confirmed_at", progress.confirmed_at);
    return object;
}

json::Value write_weekly_popup(const WeeklyPopup& popup) {
    json::Value object = json::Value::object();
    json::write_json_field_i32(object, "root_task", popup.root_task);
    json::write_json_field_text(object, "package", popup.package);
    return object;
}

common::Result<WeeklyGemsProgress> weekly_gems_progress_from_value(const json::Value& value) {
    return json::read_record(progress_descriptor(), value);
}

common::Result<WeeklyPopup> weekly_popup_from_value(const json::Value& value) {
    return json::read_record(popup_descriptor(), value);
}

bool WeeklyProgressKeeper::loaded_for(std::string_view device) const {
    return device_ && *device_ == device;
}

// Clears just the device, which makes loaded_for answer false; progress and popup stay in memory
// until load replaces them.
void WeeklyProgressKeeper::forget() {
    device_.reset();
}

// The two records are treated differently. An unreadable popup is taken as none, since losing it
// costs no more than a window left open. An unreadable claim record fails the load, because
// reading it as empty could allow a second claim. Where no claim record exists, progress starts
// from its defaults.
common::Result<void> WeeklyProgressKeeper::load(ClaimStore& store, const std::string& device) {
    popup_.reset();
    if (auto stored = store.read(weekly_popup_key(device)); stored && *stored) {
        if (auto popup = weekly_popup_from_value(**stored))
            popup_ = std::move(*popup);
    }
    auto stored = store.read(progress_key(claim_weekly_gems_id, device));
    if (!stored)
        return common::fail(std::move(stored).error());
    WeeklyGemsProgress progress;
    // A stored null is no record the program writes: a text that is not JSON reads so, and it may
    // have held an attempt, so it blocks like any unreadable record.
    if (*stored) {
        auto read = weekly_gems_progress_from_value(**stored);
        if (!read)
            return common::fail(std::string(invalid_checkpoint));
        progress = *read;
    }
    progress_ = progress;
    // Set last, so a load that fails on the claim record does not mark the device as loaded.
    device_ = device;
    return {};
}

// On a failed write progress_ keeps its old value, so memory does not claim a step that the store
// would not know after a restart.
common::Result<void> WeeklyProgressKeeper::store_weekly_progress(
    ClaimStore& store, const std::string& device, const WeeklyGemsProgress& progress) {
    if (auto written = store.write(progress_key(claim_weekly_gems_id, device),
                                   write_weekly_gems_progress(progress));
        !written) {
        return written;
    }
    progress_ = progress;
    return {};
}

// Builds the record without storing it. An attempt in week 12 with amount 80 gives attempted, 80
// and delivery none; a receipt in the verifying phase without an amount then gives confirmed, 80,
// pending and the present time. Had the stored record been from week 11, its amount would not
// carry over and the new one would stay empty.
WeeklyGemsProgress WeeklyProgressKeeper::next_checkpoint_record(
    WeeklyCheckpoint checkpoint, std::optional<std::int64_t> amount, WeeklyVisitPhase phase,
    std::optional<std::int64_t> cached_period, common::WallTime now_wall) const {
    const WeeklyGemsProgress& p = progress_;
    WeeklyGemsProgress next;
    next.period = cached_period;
    if (amount)
        next.amount = amount;
    else if (p.period == cached_period)  // the same week, or both unknown
        next.amount = p.amount;
    next.checkpoint = checkpoint;
    if (checkpoint == WeeklyCheckpoint::attempted) {
        next.delivery = Delivery::none;
        next.confirmed_at.reset();
        return next;
    }
    // The phase tells how the claim was confirmed. Found already claimed on the website, there is
    // no reward to await; after this flow's own tap there is, hence pending. Other phases leave
    // the delivery as it stood.
    if (phase == WeeklyVisitPhase::website)
        next.delivery = Delivery::none;
    else if (phase == WeeklyVisitPhase::verifying)
        next.delivery = Delivery::pending;
    else
        next.delivery = p.delivery;
    // Confirming an already confirmed record keeps its first time, so the wait in await_delivery
    // is not restarted. An attempted record has no time, so its confirmation gets the present
    // second.
    next.confirmed_at = p.checkpoint == WeeklyCheckpoint::confirmed && p.confirmed_at
                            ? p.confirmed_at
                            : std::optional(unix_seconds(now_wall));
    return next;
}

common::Result<void> WeeklyProgressKeeper::record_weekly_checkpoint(
    ClaimStore& store, const std::string& device, WeeklyCheckpoint checkpoint,
    std::optional<std::int64_t> amount, WeeklyVisitPhase phase,
    std::optional<std::int64_t> cached_period, common::WallTime now_wall) {
    return store_weekly_progress(
        store, device, next_checkpoint_record(checkpoint, amount, phase, cached_period, now_wall));
}

// The claim event travels with the progress in one store call, giving one result for both:
// progress_ changes on success, and confirm_receipt builds its event from the returned record.
common::Result<db::ClaimRecord> WeeklyProgressKeeper::record_weekly_checkpoint_with_claim(
    ClaimStore& store, const std::string& device, std::optional<std::int64_t> amount,
    WeeklyVisitPhase phase, std::optional<std::int64_t> cached_period,
    const json::Value& claim_event, common::WallTime now_wall) {
    WeeklyGemsProgress next =
        next_checkpoint_record(WeeklyCheckpoint::confirmed, amount, phase, cached_period, now_wall);
    auto stored = store.write_with_claim(progress_key(claim_weekly_gems_id, device),
                                         write_weekly_gems_progress(next), claim_event);
    if (stored)
        progress_ = next;
    return stored;
}

// Starts from the whole current record, so week, checkpoint, amount and confirmation time survive.
// Whether the change is allowed is not tested here; callers decide that.
common::Result<void> WeeklyProgressKeeper::set_weekly_delivery(ClaimStore& store,
                                                               const std::string& device,
                                                               Delivery delivery) {
    WeeklyGemsProgress next = progress_;
    next.delivery = delivery;
    return store_weekly_progress(store, device, next);
}

void WeeklyProgressKeeper::record_browser_popup(ClaimStore& store, const std::string& device,
                                                const std::optional<WeeklyPopup>& popup) {
    // weekly_browser_step reports the popup on every look that shows one, so without this test
    // each such look would write.
    if (popup == popup_)
        return;
    // Clearing writes a null in place of the popup; load takes a value that does not read as a
    // popup as none.
    auto written = store.write(weekly_popup_key(device),
                               popup ? write_weekly_popup(*popup) : json::Value(nullptr));
    // A failed write is logged and no more: the popup is still kept in memory, so this run can
    // close it, though a restart may not know of it.
    if (!written)
        common::logger(log_target)
            ->warn("[claim_weekly_gems] Could not record browser popup task: {}", written.error());
    popup_ = popup;
}

}  // namespace corvane::automations
