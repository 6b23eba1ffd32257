#pragma once
// The daily gems automation on a fake clock, a scripted port and the in-memory claim store, the
// port's gestures and the store's writes in one log, stepped as the engine steps it on frames of
// 1080 × 2400.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automations/claims/claim_daily_gems.hpp"
#include "support/automations/claim_doubles.hpp"
#include "support/game_state/claim_builders.hpp"
#include "support/test_frame.hpp"

namespace corvane::test {

inline const std::string kDailyKey = "automation.claim_daily_gems.progress.SIM123";

struct DailyGems {
    DailyGems() {
        port->log = store->log;
        store->clock = clock;
        stepper.height = 2400;
        daily->set_enabled(true);
    }

    std::int64_t unix_now() const {
        return std::chrono::floor<std::chrono::seconds>(clock->now_wall().time_since_epoch())
            .count();
    }

    // A stored record, its intent `intent_age` seconds before now (none: a null intent).
    void seed(std::string_view checkpoint, std::optional<std::int64_t> intent_age,
              std::optional<std::int64_t> gem_amount = std::nullopt,
              std::optional<std::int64_t> next_available_at = std::nullopt) {
        json::Value record = json::Value::object();
        record["checkpoint"] = std::string(checkpoint);
        record["gem_amount"] = gem_amount ? json::Value(*gem_amount) : json::Value(nullptr);
        record["next_available_at"] =
            next_available_at ? json::Value(*next_available_at) : json::Value(nullptr);
        record["intent_at"] =
            intent_age ? json::Value(unix_now() - *intent_age) : json::Value(nullptr);
        store->values[kDailyKey] = record;
    }

    automations::StepEvent step(const game_state::GameState& state) { return stepper.step(state); }

    // One frame per state, the clock moved on by `between` after each.
    std::vector<json::Value> run(const std::vector<game_state::GameState>& states,
                                 common::Duration between = std::chrono::milliseconds(2500)) {
        return stepper.run(states, between);
    }

    // A frame `age` old when stepped, captured under `epoch` (the port's current one when none).
    automations::StepEvent step_aged(game_state::GameState state, common::Duration age,
                                     std::optional<std::uint64_t> epoch = std::nullopt) {
        TestFrameSpec spec;
        spec.device = stepper.device;
        spec.width = 1080;
        spec.height = 2400;
        spec.input_epoch = epoch.value_or(port->current_input_epoch());
        spec.captured_at = clock->now_mono() - age;
        const auto frame = make_test_frame(spec);
        state.frame = game_state::FrameGeometry{1, ++stepper.frames, spec.width, spec.height};
        state.captured_at = frame->captured_at;
        if (state.visibility == game_state::AppVisibility::unknown)
            state.visibility = game_state::AppVisibility::foreground;
        return daily->tick(automations::StepContext{*frame, state, stepper.device, false});
    }

    std::string state() const { return daily->frame().state; }
    std::string note() const { return daily->frame().note; }
    automations::DailyPhase phase() const { return daily->phase(); }
    std::string stored() const {
        const auto found = store->values.find(kDailyKey);
        return found == store->values.end() ? "" : json::to_compact_text(found->second);
    }
    std::string checkpoint() const {
        const auto found = store->values.find(kDailyKey);
        return found == store->values.end() ? "" : found->second["checkpoint"].get<std::string>();
    }
    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        for (const auto& call : port->calls)
            out.push_back(adb::input_action_text(call.action));
        return out;
    }

    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    std::shared_ptr<ScriptedInputPort> port = std::make_shared<ScriptedInputPort>();
    std::shared_ptr<RecordingClaimStore> store = std::make_shared<RecordingClaimStore>();
    std::unique_ptr<automations::ClaimDailyGems> daily =
        automations::make_claim_daily_gems(clock, port, store);
    ClaimStepper stepper{*daily, clock, *port};
};

inline std::vector<std::string> event_kinds(const std::vector<json::Value>& events) {
    std::vector<std::string> out;
    for (const auto& event : events)
        out.push_back(event["event"].get<std::string>());
    return out;
}

// The store's list without the offer, at a layout of its own.
inline game_state::GameState store_list(std::optional<std::uint64_t> layout,
                                        bool viewport = false) {
    daily_gems::StoreScreen store = store_inside(false);
    store.store_layout = layout;
    if (!viewport)
        store.store_viewport.reset();
    return with_store(store);
}

}  // namespace corvane::test
