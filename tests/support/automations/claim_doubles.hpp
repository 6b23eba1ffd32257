#pragma once
// Doubles of the claim automations' surroundings: an in-memory claim store whose failures the test
// scripts, and a stepper that steps an automation as the engine does, one new frame at a time on a
// fake clock. The store's writes and the port's gestures can share one ordered log, so a test
// reads "write, then input" in the order they happened.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automations/automation.hpp"
#include "automations/claims/claim_store.hpp"
#include "common/clock.hpp"
#include "game_state/game_state.hpp"
#include "json/value.hpp"
#include "support/automations/scripted_input_port.hpp"

namespace corvane::test {

using SharedLog = std::shared_ptr<std::vector<std::string>>;

class RecordingClaimStore final : public automations::ClaimStore {
public:
    // Reads and writes of `key` fail with `error` until cleared.
    void fail_reads_of(std::string key, std::string error);
    void fail_writes_to(std::string key, std::string error);
    // The `number`-th write from now on (1 is the next one; write and write_with_claim both
    // count) fails with `error`.
    void fail_write_number(std::size_t number, std::string error);
    void clear_failures();

    common::Result<std::optional<json::Value>> read(std::string_view key) override;
    common::Result<void> write(std::string_view key, const json::Value& value) override;
    // The claim row as the database would hold it: id counted from 1, automation, gem_type,
    // template and gem_amount (0 when absent) from the event, the timestamp from `clock` when
    // given.
    common::Result<db::ClaimRecord> write_with_claim(std::string_view key, const json::Value& value,
                                                     const json::Value& claim_event) override;

    std::map<std::string, json::Value, std::less<>> values;
    std::vector<db::ClaimRecord> claims;
    std::size_t writes = 0;  // attempted, failed ones included
    // "read {key}", "write {key}" and "write {key} with claim", failed ones with " failed".
    SharedLog log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<common::Clock> clock;

private:
    std::optional<std::string> write_failure(std::string_view key);

    std::map<std::string, std::string, std::less<>> failing_reads_;
    std::map<std::string, std::string, std::less<>> failing_writes_;
    std::map<std::size_t, std::string> failing_numbers_;
};

// Steps one automation as the engine does: each step is a new captured frame (generation 1, the
// sequence and the capture instant from a counter and the clock's now), stamped with the epoch the
// port answers, with the test's game state bound to that frame. A disabled automation, or one that
// does not want to run, is not stepped.
class ClaimStepper {
public:
    ClaimStepper(automations::Automation& automation, std::shared_ptr<common::FakeClock> clock,
                 ScriptedInputPort& port, std::string device = "SIM123");

    // One frame; the state's frame, capture instant and (when unknown) visibility are filled in.
    automations::StepEvent step(game_state::GameState state);
    // One frame per state, the clock moved on by `between` after each; the events in order.
    std::vector<json::Value> run(const std::vector<game_state::GameState>& states,
                                 common::Duration between);

    bool dry_run = false;
    std::string device;
    std::uint64_t frames = 0;
    std::int32_t width = 1080;  // the frames' size
    std::int32_t height = 2340;

private:
    automations::Automation& automation_;
    std::shared_ptr<common::FakeClock> clock_;
    ScriptedInputPort& port_;
};

}  // namespace corvane::test
