#pragma once
// claim_weekly_gems: collects the free weekly gift of the game maker's web store. The in-game
// store's website card opens the store's page in the device's browser, where the gift is claimed
// (in preview only verified); then the game is brought back and its reward screen collected. Every
// claim is tied to the store's week and checkpointed before its tap, so an input that may have
// claimed the gift is never sent twice. The game's screens: weekly_game_steps.cpp; the browser's:
// weekly_browser_steps.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "adb/browser_tasks_parse.hpp"
#include "adb/input_action.hpp"
#include "automations/automation.hpp"
#include "automations/claims/claim_frame.hpp"
#include "automations/claims/claim_store.hpp"
#include "automations/claims/weekly_gems_progress.hpp"
#include "automations/input_port.hpp"
#include "browser/page_records.hpp"
#include "common/clock.hpp"
#include "json/value.hpp"

namespace corvane::automations {

// The week id of the web store, or none while it is not known; never waits.
using WeeklyPeriodQuery = std::function<std::optional<std::int64_t>()>;

// The device commands the visit runs besides gestures.
struct WeeklyDeviceOps {
    std::function<std::vector<adb::FreeformTask>(std::string_view serial)> freeform_window_bounds;
    std::function<json::Value(std::string_view serial, std::int32_t task_id, bool dry_run)>
        close_browser_task;
    std::function<json::Value(std::string_view serial, std::string_view package, bool dry_run)>
        launch_game;
};

// The adb functions of those names.
WeeklyDeviceOps production_weekly_device_ops();

// What one step may send, with the label reported as its `action` and the phase it leads to.
struct WeeklyAction {
    struct Gesture {
        adb::InputAction input;
    };
    struct RestoreFocus {
        std::optional<std::int32_t> popup_task;
    };
    struct ClosePopup {
        WeeklyPopup popup;
    };

    std::string label;
    std::variant<Gesture, RestoreFocus, ClosePopup> kind;
    WeeklyVisitPhase next_phase = WeeklyVisitPhase::idle;
};

// The visit's own fields besides the claim frame's.
struct WeeklyVisit {
    WeeklyVisitPhase phase = WeeklyVisitPhase::idle;
    std::optional<std::int64_t> cached_period;  // the week this visit works for
    std::optional<std::uint64_t> store_layout_seen;
    std::optional<std::uint64_t> layout_at_scroll;
    std::uint32_t forward_scrolls = 0;
    bool scan_reversed = false;
    std::optional<std::int32_t> popup_task;  // the browser popup seen in this visit
    std::optional<common::MonoTime> last_observation_at;
    std::optional<common::MonoTime> gift_card_since;
    std::optional<common::MonoTime> store_open_since;
    std::uint32_t maximize_attempts = 0;
    std::uint32_t toolbar_reveals = 0;
    bool preview_ready = false;
    bool navigated = false;  // the landing page's link to the free gift was followed
};

class ClaimWeeklyGems final : public Automation {
public:
    ClaimWeeklyGems(std::shared_ptr<common::Clock> clock, std::shared_ptr<InputPort> port,
                    std::shared_ptr<ClaimStore> store, WeeklyPeriodQuery period,
                    WeeklyDeviceOps device);

    std::string_view id() const override;
    std::string_view description() const override;
    bool enabled() const override { return frame.enabled; }
    bool busy() override;
    bool game_out_of_view() override;
    bool browser_visit_active() override;
    bool wants_to_run() override;
    void set_enabled(bool enabled) override;
    json::Value settings_schema() override;
    void apply_settings(const json::Value& settings) override;
    StepEvent tick(const StepContext& context) override;
    StepEvent on_capture_lost(const std::string& adb_device, bool dry_run) override;
    void reset() override;
    json::Value status_snapshot() override;

    bool preview_only() const;

    // The state a step works on; public for the handlers and for tests.
    ClaimFrame frame;  // `swipes` counts the visit's scrolls
    WeeklyVisit visit;
    WeeklyProgressKeeper records;

    std::shared_ptr<common::Clock> clock;
    std::shared_ptr<InputPort> port;
    std::shared_ptr<ClaimStore> store;
    WeeklyPeriodQuery period;
    WeeklyDeviceOps device;
};

// What a handler works with in one step.
struct WeeklyStep {
    const StepContext& context;
    std::optional<std::int64_t> period;  // the week id the tick chose
    common::MonoTime now;
    WeeklyVisitPhase start_phase = WeeklyVisitPhase::idle;
    bool game_in_view = false;
    const browser::BrowserPage* page = nullptr;  // the observation of the browser phases
    std::uint64_t observation_epoch = 0;
};

// One step after the tick chose the period: the gate, then the phase's handler.
StepEvent weekly_step(ClaimWeeklyGems& weekly, const StepContext& context,
                      std::optional<std::int64_t> period, common::MonoTime now);

// The tap guard's sighting of `label` on `box`; true from the second in a row.
bool weekly_stable_target(ClaimWeeklyGems& weekly, std::string_view label,
                          const common::Bounds& box);

// Runs the action on the device (never in a dry run) and answers its reply: the gesture's
// reply; for a focus restore {"error","ok","screen_epoch"}; for a popup close the task removal's
// reply, or {"closed":false,"ok":true} when no such popup of another package is open.
json::Value perform_weekly_action(ClaimWeeklyGems& weekly, const WeeklyStep& step,
                                  const WeeklyAction& action);

// Sends the action and applies its reply to the visit (or, in a dry run, only reports it), and
// answers the "weekly_gems_action" event; the device's reply goes to `reply_out` when one was
// sent.
json::Value send_weekly_action(ClaimWeeklyGems& weekly, const WeeklyStep& step,
                               const WeeklyAction& action, json::Value* reply_out = nullptr);

// A tap at the target's centre.
WeeklyAction weekly_tap(std::string label, const common::Bounds& box, WeeklyVisitPhase next);
WeeklyAction weekly_swipe(std::string label, adb::Swipe swipe, WeeklyVisitPhase next);

// Toward the game: restoring_focus from a browser phase of a visit younger than 150 s, returning
// otherwise; answers the "weekly_gems_recovery" event.
json::Value recover_weekly_visit(ClaimWeeklyGems& weekly, std::string_view reason,
                                 common::MonoTime now);

// Back to idle with the visit's fields cleared and the next check set.
void end_weekly_visit(ClaimWeeklyGems& weekly, common::MonoTime now);

// The handlers of the game's screens and of the browser.
StepEvent weekly_idle_step(ClaimWeeklyGems& weekly, const WeeklyStep& step);
StepEvent weekly_game_store_step(ClaimWeeklyGems& weekly, const WeeklyStep& step);
StepEvent weekly_returning_step(ClaimWeeklyGems& weekly, const WeeklyStep& step);
StepEvent weekly_browser_step(ClaimWeeklyGems& weekly, const WeeklyStep& step);
StepEvent weekly_restoring_focus_step(ClaimWeeklyGems& weekly, const WeeklyStep& step);

// The store page shows its gift card: the weekly text, or an "Already owned" or "Claim Free
// Gift" control of the web content lying wholly inside the page's viewport.
bool gift_card_visible(const browser::BrowserPage& page);

std::unique_ptr<ClaimWeeklyGems> new_claim_weekly_gems(std::shared_ptr<common::Clock> clock,
                                                       std::shared_ptr<InputPort> port,
                                                       std::shared_ptr<ClaimStore> store,
                                                       WeeklyPeriodQuery period,
                                                       WeeklyDeviceOps device);

// The registry's entry.
std::unique_ptr<Automation> make_claim_weekly_gems(std::shared_ptr<common::Clock> clock,
                                                   std::shared_ptr<InputPort> port,
                                                   std::shared_ptr<ClaimStore> store,
                                                   WeeklyPeriodQuery period,
                                                   WeeklyDeviceOps device);

}  // namespace corvane::automations
