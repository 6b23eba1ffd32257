/*
 * Holds the workshop buyer's settings and running state and presents them as an automation. Each
 * tick is handed to workshop_step, which works on this same object, while the code here handles
 * what happens around it: settings, status, lost capture and purchases that were never confirmed.
 * A purchase waits in pending_purchase until it is confirmed, thrown away by discard_attempt, or
 * turned into a timed retry by retry_unconfirmed_purchase. Enabling, resetting and applying
 * settings all go through clear_workshop_flow, so each starts the flow afresh.
 */
#include "automations/upkeep/workshop_upgrades.hpp"

#include <chrono>
#include <cmath>
#include <utility>

#include "automations/descriptors.hpp"
#include "automations/registry_table.hpp"
#include "automations/setting_values.hpp"
#include "automations/upkeep/workshop_flow.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "json/field_writers.hpp"
#include "workshop/catalog.hpp"

namespace corvane::automations {

namespace {

using namespace std::chrono_literals;

// The index into this array is also the index into category_enabled, upgrade_lists and priorities,
// so all four must keep the same order.
constexpr std::array<workshop::Category, 3> categories{
    workshop::Category::attack, workshop::Category::defense, workshop::Category::utility};

constexpr std::string_view capture_lost_message =
    "Capture unavailable; waiting for fresh Battle and upgrade observations";

// The index must be below 3; unlike workshop_category, this does not wrap it.
std::string category_text(std::size_t index) {
    return std::string(workshop::category_name(categories[index]));
}

// JSON has no way to write infinity or NaN, so those become null.
json::Value real_or_null(double value) {
    return std::isfinite(value) ? json::json_double(value) : json::Value(nullptr);
}

json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

// The catalog's names with a priority, written as the catalog writes them.
json::Value priority_object(const PriorityMap& priorities, workshop::Category category) {
    json::Value object = json::Value::object();
    for (const auto& name : workshop::workshop_catalog_names(category)) {
        const auto found = priorities.find(common::name_key(name));
        // A name without an entry is left out rather than written as 1, and map entries outside
        // the catalog do not appear.
        if (found != priorities.end())
            object[name] = json::json_unsigned(found->second);
    }
    return object;
}

// The value is the list as one text, just as it is stored; selected_upgrade_names splits it when
// it is needed.
json::Value upgrade_list_setting(std::size_t index, const WorkshopUpgrades& buyer) {
    json::Value entry = json::Value::object();
    json::write_json_field_str(entry, "key", category_text(index) + "_upgrades");
    json::write_json_field_str(entry, "label", "Upgrades to buy");
    json::write_json_field_str(entry, "type", "text_list");
    json::write_json_field_str(entry, "value", buyer.upgrade_lists[index]);
    entry["options"] = upgrade_options(workshop::workshop_catalog_names(categories[index]));
    return entry;
}

json::Value priorities_setting(std::size_t index, const WorkshopUpgrades& buyer) {
    json::Value entry = json::Value::object();
    json::write_json_field_str(entry, "key", category_text(index) + "_priorities");
    json::write_json_field_str(entry, "label", "Upgrade priorities");
    json::write_json_field_str(entry, "type", "upgrade_priorities");
    entry["value"] = priority_object(buyer.priorities[index], categories[index]);
    entry["min"] = json::json_unsigned(1);
    entry["max"] = json::json_unsigned(10);
    entry["options"] = upgrade_options(workshop::workshop_catalog_names(categories[index]));
    return entry;
}

// Null means that this end of the list has no snapshot, while an empty array means a snapshot
// without items.
json::Value snapshot_names(const std::optional<LayoutSnapshot>& snapshot) {
    if (!snapshot)
        return nullptr;
    json::Value names = json::Value::array();
    for (const auto& item : snapshot->items)
        names.push_back(item.name);
    return names;
}

// Both bounds are allowed, and a number outside them is dropped rather than clamped: 5 for a range
// of 10 to 3600 gives no value, so the caller keeps its old one.
std::optional<double> number_in(const json::Value& settings, std::string_view key, double lo,
                                double hi) {
    const auto number = setting_number(settings, key);
    if (!number || *number < lo || *number > hi)
        return std::nullopt;
    return number;
}

}  // namespace

// Wraps around, so a running index cycles through the categories: 3 is attack again and 4 is
// defense.
workshop::Category workshop_category(std::size_t index) {
    return categories[index % 3];
}

WorkshopUpgrades::WorkshopUpgrades(std::shared_ptr<common::Clock> clock_in,
                                   std::shared_ptr<InputPort> port_in)
    : clock(std::move(clock_in)), port(std::move(port_in)) {}

std::string_view WorkshopUpgrades::id() const {
    return workshop_upgrades_id;
}

// The registry must hold a description under this id, since the result is dereferenced directly.
std::string_view WorkshopUpgrades::description() const {
    return *registry_description(workshop_upgrades_id);
}

// Busy ends at exactly the timeout, the same moment poll_idle starts to treat the purchase as
// unconfirmed, so the two never overlap.
bool WorkshopUpgrades::busy() {
    return pending_purchase && now() - pending_purchase->sent_at < purchase_confirm_timeout;
}

std::optional<common::Duration> WorkshopUpgrades::frame_interval() {
    return 500ms;
}

// Switching either way drops the flow, so no pending purchase or failed row survives. The note is
// cleared separately because clear_workshop_flow leaves it alone; the purchase and recovery
// counters carry on.
void WorkshopUpgrades::set_enabled(bool enabled) {
    switched_on = enabled;
    clear_workshop_flow(*this);
    note.clear();
    note_is_recovery = false;
    state = enabled ? "waiting_for_battle" : "disabled";
}

// Lists three general settings and then three for each category, twelve in all. The limits shown
// here are written out again in apply_settings, so a change to one needs the other.
json::Value WorkshopUpgrades::settings_schema() {
    json::Value schema = json::Value::array();
    schema.push_back(number_setting("switch_interval_secs", "Switch category every (s)",
                                    real_or_null(switch_interval_secs), json::json_unsigned(10),
                                    json::json_unsigned(3600), json::json_unsigned(1)));
    schema.push_back(number_setting("action_interval_secs", "Delay between actions (s)",
                                    real_or_null(action_interval_secs), json::json_double(0.5),
                                    json::json_unsigned(30), json::json_double(0.5)));
    schema.push_back(number_setting("swipe_duration_ms", "Scroll duration (ms)",
                                    json::json_signed(swipe_duration_ms), json::json_unsigned(100),
                                    json::json_unsigned(1000), json::json_unsigned(1)));
    // The keys are built from the category name and a suffix, and apply_settings must look up the
    // same spelling.
    for (std::size_t index = 0; index < 3; ++index) {
        schema.push_back(bool_setting(category_text(index) + "_enabled",
                                      "Enable " + category_text(index), category_enabled[index]));
        schema.push_back(upgrade_list_setting(index, *this));
        schema.push_back(priorities_setting(index, *this));
    }
    return schema;
}

// Each setting is taken on its own: one that is missing, of the wrong type or out of range keeps
// its old value and does not stop the others.
void WorkshopUpgrades::apply_settings(const json::Value& settings) {
    if (const auto secs = number_in(settings, "switch_interval_secs", 10.0, 3600.0))
        switch_interval_secs = *secs;
    if (const auto secs = number_in(settings, "action_interval_secs", 0.5, 30.0))
        action_interval_secs = *secs;
    // The range check comes before the cast, so the value fits in 32 bits.
    if (const auto ms = setting_integer(settings, "swipe_duration_ms");
        ms && *ms >= 100 && *ms <= 1000)
        swipe_duration_ms = static_cast<std::int32_t>(*ms);
    // Looking up keys with find makes sense only on an object; other JSON skips all category
    // settings.
    if (settings.is_object()) {
        for (std::size_t index = 0; index < 3; ++index) {
            const std::string name = category_text(index);
            if (const auto found = settings.find(name + "_enabled");
                found != settings.end() && found->is_boolean())
                category_enabled[index] = found->get<bool>();
            // A list over the size limit is ignored as a whole, not cut short. The size is read
            // through a reference, so an oversized text is not copied first.
            if (const auto found = settings.find(name + "_upgrades");
                found != settings.end() && found->is_string() &&
                found->get_ref<const std::string&>().size() <= max_upgrade_list_bytes)
                upgrade_lists[index] = found->get<std::string>();
            // A map that is accepted replaces the old one entirely, so names missing from it fall
            // back to priority 1. A rejected one leaves the old map in place.
            if (const auto found = settings.find(name + "_priorities"); found != settings.end())
                if (auto map = workshop_priority_map(*found, categories[index]))
                    priorities[index] = std::move(*map);
        }
    }
    // Runs even if nothing changed. Pending purchases, failed rows and scroll memory were gathered
    // under the old settings and are dropped with them.
    clear_workshop_flow(*this);
}

StepEvent WorkshopUpgrades::tick(const StepContext& context) {
    return workshop_step(*this, context);
}

// An unchanged status returns at once, so the same error repeated over many calls is logged once.
void WorkshopUpgrades::set_ocr_status(const std::optional<std::string>& status) {
    if (status == ocr_error)
        return;
    if (!status) {
        ocr_error.reset();
        return;
    }
    common::logger(workshop_upgrades_log_target)->warn("{}", *status);
    ocr_error = *status;
}

// Turns an overdue purchase into a retry from the clock alone, so it needs no new frame to get
// there.
StepEvent WorkshopUpgrades::poll_idle() {
    if (pending_purchase && now() - pending_purchase->sent_at >= purchase_confirm_timeout)
        return retry_unconfirmed_purchase(*this);
    return no_event();
}

// A pending purchase is thrown away, not marked as failed, so the upgrade gets no retry delay. The
// state must be set last because discard_attempt writes its own.
StepEvent WorkshopUpgrades::on_capture_lost(const std::string&, bool) {
    ocr_error.reset();
    if (pending_purchase)
        discard_attempt(*this, capture_lost_message);
    state = "waiting_for_capture";
    return no_event();
}

// The note, the counters and the switch itself stay as they are.
void WorkshopUpgrades::reset() {
    clear_workshop_flow(*this);
    state = "waiting_for_battle";
}

json::Value WorkshopUpgrades::status_snapshot() {
    json::Value status = json::Value::object();
    status["state"] = state;
    // An OCR error hides the note while it lasts; the note itself is kept and shows again
    // afterwards.
    status["note"] = ocr_error ? *ocr_error : note;
    status["ocr_error"] = optional_text(ocr_error);
    status["paused"] = false;
    status["purchases"] = json::json_unsigned(purchases);
    status["last_purchase"] = optional_text(last_purchase);
    // The live scroll state names the category first, and a pending purchase only when there is
    // none.
    if (scroll)
        status["category"] = std::string(workshop::category_name(scroll->category));
    else if (pending_purchase)
        status["category"] = std::string(workshop::category_name(pending_purchase->category));
    else
        status["category"] = nullptr;
    status["scanned_upgrades"] = json::json_unsigned(catalog_size);
    status["recoveries"] = json::json_unsigned(recoveries);
    if (scroll) {
        json::Value memory = json::Value::object();
        memory["direction"] = scroll_direction_name(scroll->direction);
        memory["top"] = snapshot_names(scroll->top);
        memory["bottom"] = snapshot_names(scroll->bottom);
        status["scroll_memory"] = std::move(memory);
    } else {
        status["scroll_memory"] = nullptr;
    }
    return status;
}

// Forgets everything tied to the current run, but not the state text, the note, the counters or
// catalog_size; callers set those themselves where needed. A new field that belongs to a run
// should be reset here too.
void clear_workshop_flow(WorkshopUpgrades& buyer) {
    buyer.ocr_error.reset();
    buyer.scroll.reset();
    buyer.saved_scroll_states.clear();
    buyer.pending_purchase.reset();
    buyer.next_action_at.reset();
    buyer.expected_epoch.reset();
    buyer.last_frame.reset();
    buyer.category_since.reset();
    buyer.failed_rows.clear();
    buyer.retry_until.clear();
    buyer.cash_wait_since.reset();
    buyer.last_workshop_generation.reset();
    buyer.buys_in_a_row = 0;
}

// Gives up on the pending purchase and counts a recovery. failed_rows and retry_until are left
// untouched, so the same upgrade may be tried again at once.
void discard_attempt(WorkshopUpgrades& buyer, std::string_view message) {
    buyer.pending_purchase.reset();
    buyer.expected_epoch.reset();
    buyer.buys_in_a_row = 0;
    ++buyer.recoveries;
    buyer.note = std::string(message);
    buyer.note_is_recovery = true;
    buyer.state = "recovering_screen";
}

// Needs a pending purchase, which it reads without checking; poll_idle makes sure of that before
// calling.
json::Value retry_unconfirmed_purchase(WorkshopUpgrades& buyer) {
    // Moved out before the reset, since the key, the reason and the event below still need its
    // row.
    PendingPurchase pending = std::move(*buyer.pending_purchase);
    buyer.pending_purchase.reset();
    const UpgradeKey key{pending.category, common::name_key(pending.row.name)};
    // Both entries share one key: failed_rows keeps the row's look for row_is_candidate to compare
    // with, and retry_until holds the time that the pruning works from.
    buyer.retry_until[key] = buyer.now() + purchase_retry_delay;
    buyer.failed_rows[key] = pending.row;
    // The 30 seconds in this text and in the event below are written out, not taken from
    // purchase_retry_delay, so a change to that constant must be carried over to both.
    const std::string reason = "Purchase not confirmed for " + pending.row.name +
                               "; continuing and retrying in 30 seconds";
    buyer.expected_epoch.reset();
    buyer.buys_in_a_row = 0;
    // The reason travels only in the returned event. Unlike discard_attempt, this leaves the note
    // empty and does not count a recovery.
    buyer.note.clear();
    buyer.note_is_recovery = false;
    buyer.state = "waiting_for_purchase_retry";

    json::Value event = json::Value::object();
    event["event"] = "workshop_recovery";
    event["automation"] = std::string(workshop_upgrades_id);
    event["reason"] = reason;
    event["routine"] = true;
    event["category"] = std::string(workshop::category_name(pending.category));
    event["upgrade"] = pending.row.name;
    event["retry_after_secs"] = json::json_unsigned(30);
    return event;
}

// The text is split anew on each call, so changed settings take effect at once. The index wraps as
// in workshop_category.
std::vector<std::string> selected_upgrade_names(const WorkshopUpgrades& buyer, std::size_t index) {
    return split_upgrade_list(buyer.upgrade_lists[index % 3]);
}

// Keeps the concrete type for callers that need the buyer's own members; make_workshop_upgrades
// returns the same object as a plain Automation.
std::unique_ptr<WorkshopUpgrades> new_workshop_upgrades(std::shared_ptr<common::Clock> clock,
                                                        std::shared_ptr<InputPort> port) {
    return std::make_unique<WorkshopUpgrades>(std::move(clock), std::move(port));
}

std::unique_ptr<Automation> make_workshop_upgrades(std::shared_ptr<common::Clock> clock,
                                                   std::shared_ptr<InputPort> port) {
    return new_workshop_upgrades(std::move(clock), std::move(port));
}

}  // namespace corvane::automations
