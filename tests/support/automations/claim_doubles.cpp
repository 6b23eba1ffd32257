/*
 * Drives an automation through scripted game states and keeps what it stores in memory. The store
 * logs reads and writes in the order they come, failed ones included, and fails those a test has
 * picked out beforehand. The stepper turns each state into a frame stamped with the fake clock's
 * time and the port's input epoch, then ticks the automation; only run() moves the clock.
 */
#include "support/automations/claim_doubles.hpp"

#include <utility>

#include "common/time_format.hpp"
#include "support/test_frame.hpp"

namespace corvane::test {
namespace {

std::string text_member(const json::Value& object, std::string_view key) {
    const auto found = object.find(std::string(key));
    return found != object.end() && found->is_string() ? found->get<std::string>() : "unknown";
}

}  // namespace

void RecordingClaimStore::fail_reads_of(std::string key, std::string error) {
    failing_reads_[std::move(key)] = std::move(error);
}

void RecordingClaimStore::fail_writes_to(std::string key, std::string error) {
    failing_writes_[std::move(key)] = std::move(error);
}

void RecordingClaimStore::fail_write_number(std::size_t number, std::string error) {
    // Counts from the writes already made: after 3 writes, number 1 fails the 4th. 0 names a write
    // already counted, so it fails none to come.
    failing_numbers_[writes + number] = std::move(error);
}

// The write count, the stored values, the claims and the log stay as they are.
void RecordingClaimStore::clear_failures() {
    failing_reads_.clear();
    failing_writes_.clear();
    failing_numbers_.clear();
}

// Both kinds of write pass through here once, and failed attempts count too. A failure set by
// number goes before one set by key; the keyed one repeats until cleared.
std::optional<std::string> RecordingClaimStore::write_failure(std::string_view key) {
    ++writes;
    if (auto numbered = failing_numbers_.find(writes); numbered != failing_numbers_.end())
        return numbered->second;
    if (auto keyed = failing_writes_.find(key); keyed != failing_writes_.end())
        return keyed->second;
    return std::nullopt;
}

common::Result<std::optional<json::Value>> RecordingClaimStore::read(std::string_view key) {
    if (auto failing = failing_reads_.find(key); failing != failing_reads_.end()) {
        log->push_back("read " + std::string(key) + " failed");
        return common::fail(failing->second);
    }
    log->push_back("read " + std::string(key));
    if (auto found = values.find(key); found != values.end())
        return std::optional<json::Value>(found->second);
    // A key that was never written is a successful read of nothing, distinct from a failed read.
    return std::optional<json::Value>();
}

common::Result<void> RecordingClaimStore::write(std::string_view key, const json::Value& value) {
    if (auto failure = write_failure(key)) {
        log->push_back("write " + std::string(key) + " failed");
        return common::fail(*failure);
    }
    log->push_back("write " + std::string(key));
    values.insert_or_assign(std::string(key), value);
    return {};
}

common::Result<db::ClaimRecord> RecordingClaimStore::write_with_claim(
    std::string_view key, const json::Value& value, const json::Value& claim_event) {
    // Checked before anything is stored, so a failure leaves both the old value and the list of
    // claims untouched.
    if (auto failure = write_failure(key)) {
        log->push_back("write " + std::string(key) + " with claim failed");
        return common::fail(*failure);
    }
    log->push_back("write " + std::string(key) + " with claim");
    values.insert_or_assign(std::string(key), value);
    db::ClaimRecord record;
    // Taken before the record is added, so ids run from 1: with two claims held, the next gets 3.
    record.id = static_cast<std::int64_t>(claims.size()) + 1;
    record.timestamp = clock ? common::format_utc_millis(clock->now_wall()) : std::string();
    record.automation_name = text_member(claim_event, "automation");
    record.gem_type = text_member(claim_event, "gem_type");
    if (auto name = claim_event.find("template"); name != claim_event.end() && name->is_string())
        record.template_name = name->get<std::string>();
    if (auto dry = claim_event.find("dry_run"); dry != claim_event.end() && dry->is_boolean())
        record.dry_run = dry->get<bool>();
    // A fraction or a string leaves the field at its initial value.
    if (auto amount = claim_event.find("gem_amount");
        amount != claim_event.end() && amount->is_number_integer())
        record.gem_amount = json::as_signed(*amount).value_or(0);
    claims.push_back(record);
    return record;
}

ClaimStepper::ClaimStepper(automations::Automation& automation,
                           std::shared_ptr<common::FakeClock> clock, ScriptedInputPort& port,
                           std::string device_text)
    : device(std::move(device_text)),
      automation_(automation),
      clock_(std::move(clock)),
      port_(port) {}

automations::StepEvent ClaimStepper::step(game_state::GameState state) {
    // Counted before the check below, so a step that skips the automation still uses up a frame
    // number.
    ++frames;
    TestFrameSpec spec;
    spec.device = device;
    spec.input_epoch = port_.current_input_epoch();
    spec.captured_at = clock_->now_mono();
    spec.width = width;
    spec.height = height;
    const auto frame = make_test_frame(spec);
    // Overwrites what the test put in the state, so that state and frame agree on size and capture
    // time.
    state.frame = game_state::FrameGeometry{1, frames, spec.width, spec.height};
    state.captured_at = frame->captured_at;
    // A state that leaves visibility unknown counts as foreground, so the automation never sees
    // unknown here.
    if (state.visibility == game_state::AppVisibility::unknown)
        state.visibility = game_state::AppVisibility::foreground;
    if (!automation_.enabled() || !automation_.wants_to_run())
        return std::nullopt;
    return automation_.tick(automations::StepContext{*frame, state, device, dry_run});
}

std::vector<json::Value> ClaimStepper::run(const std::vector<game_state::GameState>& states,
                                           common::Duration between) {
    std::vector<json::Value> events;
    for (const auto& state : states) {
        // Steps without an event leave no entry, so positions in the result need not match those
        // in the states.
        if (auto event = step(state))
            events.push_back(std::move(*event));
        // Also runs after the last state: three states 2 s apart are captured at 0, 2 and 4 s from
        // the start, and the clock ends at 6 s.
        clock_->advance(between);
    }
    return events;
}

}  // namespace corvane::test
