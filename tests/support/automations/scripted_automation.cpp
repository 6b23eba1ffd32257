/*
 * Answers calls from values the test has set and keeps a record of each call. Apart from
 * poll_idle, a method records before it answers, so an on_call callback runs ahead of the answer
 * and can still change it. Each scripted question has a sequence of its own, so asking one does
 * not advance another.
 */
#include "support/automations/scripted_automation.hpp"

#include "automations/registry_table.hpp"

namespace corvane::test {

namespace {

json::Value event_or_null(const automations::StepEvent& event) {
    return event ? *event : json::Value(nullptr);
}

}  // namespace

// id_ is declared before description_, so the lookup reads the member already filled, not the
// parameter that was moved from.
ScriptedAutomation::ScriptedAutomation(std::string id)
    : id_(std::move(id)), description_(automations::registry_description(id_).value_or("")) {}

std::string_view ScriptedAutomation::id() const {
    record("id");
    return id_;
}

std::string_view ScriptedAutomation::description() const {
    record("description");
    return description_;
}

bool ScriptedAutomation::enabled() const {
    record("enabled");
    return enabled_;
}

bool ScriptedAutomation::busy() {
    record("busy");
    // With the sequence true, false the first call answers true and every later one false.
    return busy_answers.next();
}

std::optional<common::Duration> ScriptedAutomation::frame_interval() {
    record("frame_interval");
    return frame_interval_answers.next();
}

bool ScriptedAutomation::confirming() {
    record("confirming");
    return confirming_answers.next();
}

bool ScriptedAutomation::game_out_of_view() {
    record("game_out_of_view");
    return game_out_of_view_answers.next();
}

bool ScriptedAutomation::browser_visit_active() {
    record("browser_visit_active");
    return browser_visit_answers.next();
}

bool ScriptedAutomation::runs_in_battle() {
    record("runs_in_battle");
    return runs_in_battle_answers.next();
}

std::optional<automations::RecognitionRequest> ScriptedAutomation::recognition_request() {
    record("recognition_request");
    return request_answers.next();
}

void ScriptedAutomation::observe(automations::GemObservation observation) {
    // The status goes into the record before the observation is moved away.
    record("observe", json::Value(observation.status));
    observations_.push_back(std::move(observation));
}

void ScriptedAutomation::discard_evidence(const automations::Frame&, std::string_view reason) {
    record("discard_evidence", json::Value(std::string(reason)));
}

bool ScriptedAutomation::wants_to_run() {
    record("wants_to_run");
    return wants_to_run_answers.next();
}

bool ScriptedAutomation::holds_claims() {
    record("holds_claims");
    return holds_claims_answers.next();
}

void ScriptedAutomation::set_enabled(bool enabled) {
    record("set_enabled", json::Value(enabled));
    enabled_ = enabled;
}

json::Value ScriptedAutomation::settings_schema() {
    record("settings_schema");
    return schema;
}

// The settings are only recorded; schema and status stay as the test set them.
void ScriptedAutomation::apply_settings(const json::Value& settings) {
    record("apply_settings", settings);
}

automations::StepEvent ScriptedAutomation::tick(const automations::StepContext& context) {
    record("tick", json::Value{{"adb_device", context.adb_device},
                               {"dry_run", context.dry_run},
                               {"input_epoch", context.frame.input_epoch}});
    // Addresses, not copies: they tell which frame was ticked and may be read through only while
    // that frame lives.
    ticked_frames_.push_back(&context.frame);
    if (on_tick)
        on_tick(context);
    // While tick_answer is set, tick_events does not advance and keeps its place.
    if (tick_answer)
        return tick_answer(context);
    return tick_events.next();
}

void ScriptedAutomation::set_ocr_status(const std::optional<std::string>& status) {
    record("set_ocr_status", status ? json::Value(*status) : json::Value(nullptr));
}

automations::StepEvent ScriptedAutomation::poll_idle() {
    // Taken before recording, so that the record can carry the event itself.
    automations::StepEvent event = poll_idle_events.next();
    record("poll_idle", event_or_null(event));
    return event;
}

automations::StepEvent ScriptedAutomation::on_capture_lost(const std::string& adb_device,
                                                           bool dry_run) {
    record("on_capture_lost", json::Value{{"adb_device", adb_device}, {"dry_run", dry_run}});
    return capture_lost_events.next();
}

// enabled_, the recorded calls and the places in the answer sequences all survive a reset.
void ScriptedAutomation::reset() {
    record("reset");
}

json::Value ScriptedAutomation::status_snapshot() {
    record("status_snapshot");
    return status;
}

std::vector<std::string> ScriptedAutomation::operations() const {
    std::vector<std::string> names;
    for (const auto& call : calls_)
        names.push_back(call.operation);
    return names;
}

void ScriptedAutomation::record(std::string operation, json::Value arguments) const {
    // Built before operation is moved from below; a tick of claim_daily_gems gives
    // "claim_daily_gems tick".
    if (journal && operation != "id" && operation != "description" && operation != "enabled")
        journal->push_back(id_ + " " + operation);
    calls_.push_back(RecordedCall{std::move(operation), std::move(arguments)});
    // The reference lasts only until the next recorded call, which may reallocate calls_.
    if (on_call)
        on_call(calls_.back());
}

}  // namespace corvane::test
