#pragma once
// A test automation whose every answer is set by the test, as a fixed value or a per-call
// sequence (the last element repeats), and which records every call with its arguments in
// order. Never registered outside tests.
//
// In detail: ScriptedAutomation (every answer settable per call, every call recorded with its
// arguments, a tick callback, and a journal that several automations can share to show the order of
// their calls) with make_test_frame; sized_automations.hpp (the fourteen with settings schemas of
// the real size, for the engine's benchmarks); loop_parts.hpp (the main loop's handles over fresh
// trackers and workers that are mailboxes only, for passes run one at a time by tests and
// benchmarks). The engine tests' ScriptedRegistry (tests/engine/engine_fixture.hpp) makes each id
// scripted unless the test gives it a builder in builders, so real automations run among scripted
// ones (automation(id) finds either kind).

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automations/automation.hpp"
#include "json/value.hpp"

namespace corvane::test {

// A fixed answer, or one answer per call with the last repeated.
template <class T>
class Answers {
public:
    Answers() : values_{T{}} {}
    Answers(T value) : values_{std::move(value)} {}
    static Answers sequence(std::vector<T> values) {
        Answers answers;
        if (!values.empty())
            answers.values_ = std::move(values);
        return answers;
    }
    T next() {
        const T& value = values_[std::min(calls_, values_.size() - 1)];
        ++calls_;
        return value;
    }

private:
    std::vector<T> values_;
    std::size_t calls_ = 0;
};

// One recorded call: the operation's name and its arguments as JSON (null when it has none).
struct RecordedCall {
    std::string operation;
    json::Value arguments;
};

class ScriptedAutomation final : public automations::Automation {
public:
    // The description comes from the registry table (empty for an id not in it).
    explicit ScriptedAutomation(std::string id);

    std::string_view id() const override;
    std::string_view description() const override;
    bool enabled() const override;
    bool busy() override;
    std::optional<common::Duration> frame_interval() override;
    bool confirming() override;
    bool game_out_of_view() override;
    bool browser_visit_active() override;
    bool runs_in_battle() override;
    std::optional<automations::RecognitionRequest> recognition_request() override;
    void observe(automations::GemObservation observation) override;
    void discard_evidence(const automations::Frame& frame, std::string_view reason) override;
    bool wants_to_run() override;
    bool holds_claims() override;
    void set_enabled(bool enabled) override;
    json::Value settings_schema() override;
    void apply_settings(const json::Value& settings) override;
    automations::StepEvent tick(const automations::StepContext& context) override;
    void set_ocr_status(const std::optional<std::string>& status) override;
    automations::StepEvent poll_idle() override;
    automations::StepEvent on_capture_lost(const std::string& adb_device, bool dry_run) override;
    void reset() override;
    json::Value status_snapshot() override;

    // Every call so far, in order; id, description and enabled included.
    const std::vector<RecordedCall>& calls() const { return calls_; }
    // The operation names of calls(), in order.
    std::vector<std::string> operations() const;
    // The frames ticked, in order.
    const std::vector<const automations::Frame*>& ticked_frames() const { return ticked_frames_; }
    // Observations handed over, in order.
    const std::vector<automations::GemObservation>& observations() const { return observations_; }

    Answers<bool> busy_answers;
    Answers<bool> confirming_answers;
    Answers<bool> game_out_of_view_answers;
    Answers<bool> browser_visit_answers;
    Answers<bool> runs_in_battle_answers;
    Answers<bool> wants_to_run_answers;
    Answers<bool> holds_claims_answers;
    Answers<std::optional<common::Duration>> frame_interval_answers;
    Answers<std::optional<automations::RecognitionRequest>> request_answers;
    Answers<automations::StepEvent> tick_events;
    Answers<automations::StepEvent> poll_idle_events;
    Answers<automations::StepEvent> capture_lost_events;
    // Runs inside every tick with its context, before its answer (a tick that sends input, or a
    // test that keeps the GameState it was handed).
    std::function<void(const automations::StepContext&)> on_tick;
    // Answers every tick in place of tick_events when set (an answer that depends on the frame).
    std::function<automations::StepEvent(const automations::StepContext&)> tick_answer;
    // Runs after every call is recorded, on the caller's thread (a test on another thread watches
    // the engine's calls through it).
    std::function<void(const RecordedCall&)> on_call;
    json::Value status = json::Value::object();
    json::Value schema = json::Value::array();
    // When set (one journal shared by several automations), "{id} {operation}" of every call but
    // id, description and enabled, in the order the calls came.
    std::shared_ptr<std::vector<std::string>> journal;

private:
    void record(std::string operation, json::Value arguments = nullptr) const;

    std::string id_;
    std::string description_;
    bool enabled_ = false;
    mutable std::vector<RecordedCall> calls_;
    std::vector<const automations::Frame*> ticked_frames_;
    std::vector<automations::GemObservation> observations_;
};

}  // namespace corvane::test
