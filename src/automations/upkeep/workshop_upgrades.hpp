#pragma once
// workshop_upgrades: the automation that buys the selected workshop upgrades category by
// category during a battle. This file holds the object with its settings, status and the
// operations that buy nothing; the step that buys is workshop_flow, the choice of the upgrade
// workshop_selection, the category and the scrolling workshop_scroll, the card layout
// workshop_layout. Log target "app_lib::automations::workshop_upgrades".

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automations/automation.hpp"
#include "automations/input_port.hpp"
#include "automations/upkeep/workshop_buyer_filters.hpp"
#include "automations/upkeep/workshop_lists.hpp"
#include "automations/upkeep/workshop_records.hpp"
#include "common/clock.hpp"
#include "game_state/frame_geometry.hpp"
#include "game_state/game_state.hpp"
#include "json/value.hpp"

namespace corvane::automations {

inline constexpr std::string_view workshop_upgrades_log_target =
    "app_lib::automations::workshop_upgrades";

// Longest selection text a setting may hold, in UTF-8 bytes.
inline constexpr std::size_t max_upgrade_list_bytes = 4096;
// A pending purchase younger than this keeps the buyer busy; from then on it is given up.
inline constexpr common::Duration purchase_confirm_timeout = std::chrono::seconds(8);
// An unconfirmed or refused purchase is not retried on an unchanged row before this.
inline constexpr common::Duration purchase_retry_delay = std::chrono::seconds(30);

class WorkshopUpgrades final : public Automation {
public:
    WorkshopUpgrades(std::shared_ptr<common::Clock> clock, std::shared_ptr<InputPort> port);

    std::string_view id() const override;
    std::string_view description() const override;
    bool enabled() const override { return switched_on; }
    bool busy() override;
    std::optional<common::Duration> frame_interval() override;
    // The flow starts afresh; note emptied; "waiting_for_battle" or "disabled".
    void set_enabled(bool enabled) override;
    json::Value settings_schema() override;
    // Each key on its own; a value of the wrong type or out of range is ignored. The flow starts
    // afresh after every patch.
    void apply_settings(const json::Value& settings) override;
    // One step of the purchase flow (workshop_flow).
    StepEvent tick(const StepContext& context) override;
    // Logs each new "Workshop OCR unavailable:" text once; an absent text clears it silently.
    void set_ocr_status(const std::optional<std::string>& status) override;
    // A purchase pending for 8 s or more is given up with its recovery event.
    StepEvent poll_idle() override;
    // Any pending purchase is discarded; "waiting_for_capture"; never an event.
    StepEvent on_capture_lost(const std::string& adb_device, bool dry_run) override;
    // The flow starts afresh; "waiting_for_battle" even while off; the note stays.
    void reset() override;
    json::Value status_snapshot() override;

    // The clock's instant.
    common::MonoTime now() const { return clock->now_mono(); }

    bool switched_on = false;
    std::array<bool, 3> category_enabled{};    // attack, defense, utility
    std::array<std::string, 3> upgrade_lists;  // at most 4096 bytes each
    std::array<PriorityMap, 3> priorities;     // name key -> 2..10
    double switch_interval_secs = 60.0;        // 10..3600
    double action_interval_secs = 1.0;         // 0.5..30
    std::int32_t swipe_duration_ms = 350;      // 100..1000
    std::string state = "disabled";
    std::string note;
    bool note_is_recovery = false;
    std::optional<std::string> ocr_error;
    std::uint64_t purchases = 0;
    std::optional<std::string> last_purchase;
    std::uint64_t recoveries = 0;
    std::uint64_t catalog_size = 0;
    std::optional<PendingPurchase> pending_purchase;
    std::optional<ScrollState> scroll;
    std::map<workshop::Category, ScrollState> saved_scroll_states;
    std::uint64_t category_index = 0;
    std::optional<common::MonoTime> category_since;
    std::optional<std::uint64_t> expected_epoch;
    std::optional<game_state::FrameGeometry> last_frame;  // the last frame the flow acted on
    std::optional<std::uint64_t> last_workshop_generation;
    std::optional<common::MonoTime> next_action_at;
    std::optional<common::MonoTime> cash_wait_since;
    std::uint64_t buys_in_a_row = 0;
    RememberedRows failed_rows;
    RetryList retry_until;

    std::shared_ptr<common::Clock> clock;
    std::shared_ptr<InputPort> port;  // the purchase flow's inputs
};

// The category of index 0..2.
workshop::Category workshop_category(std::size_t index);

// Forgets the run: OCR error, scroll states, pending purchase, timers, epochs, the retry list.
// Keeps the counters, the last purchase, the category index, the state and the note.
void clear_workshop_flow(WorkshopUpgrades& buyer);
// Drops the pending purchase and records a recovery with `message` as the note.
void discard_attempt(WorkshopUpgrades& buyer, std::string_view message);
// Gives up the pending purchase (there must be one): its row goes on the retry list for 30 s.
json::Value retry_unconfirmed_purchase(WorkshopUpgrades& buyer);
// The category's selection text split into names.
std::vector<std::string> selected_upgrade_names(const WorkshopUpgrades& buyer, std::size_t index);

std::unique_ptr<WorkshopUpgrades> new_workshop_upgrades(std::shared_ptr<common::Clock> clock,
                                                        std::shared_ptr<InputPort> port);

// The registry's buyer: the engine's clock and input port are held by the factory that calls it.
std::unique_ptr<Automation> make_workshop_upgrades(std::shared_ptr<common::Clock> clock,
                                                   std::shared_ptr<InputPort> port);

}  // namespace corvane::automations
