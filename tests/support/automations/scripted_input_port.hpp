#pragma once
// An input port whose replies the test scripts, in order, and which records every gesture it was
// handed. A live reply with "ok" true carries "screen_epoch" and moves the port's epoch on, as the
// device link's does; foreign_input moves it as another input would. An optional log shared with
// other doubles orders the gestures among their calls.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "adb/input_action.hpp"
#include "adb/input_coordinator.hpp"
#include "automations/input_port.hpp"
#include "json/value.hpp"

namespace corvane::test {

struct PortCall {
    std::string serial;
    std::uint64_t epoch = 0;
    adb::InputAction action;
    bool dry_run = false;
};

class ScriptedInputPort final : public automations::InputPort {
public:
    std::uint64_t current_input_epoch() override;
    json::Value execute_gesture(std::string_view serial, std::uint64_t expected_epoch,
                                const adb::InputAction& action, bool dry_run) override;

    // The next replies, in order; once they are used up every gesture answers ok (a dry run
    // {"dry_run":true,"ok":true}).
    void reply(json::Value answer) { replies_.push_back(std::move(answer)); }
    // Another input reached the device: the epoch moves on.
    void foreign_input() { ++epoch; }

    std::vector<PortCall> calls;
    std::uint64_t epoch = 0;  // adb::no_input_epoch stands for a manual gesture
    // Given, every gesture is also logged as "input {action}" ("dry run {action}"), in one order
    // with what else shares the log (a claim store's writes).
    std::shared_ptr<std::vector<std::string>> log;

private:
    std::deque<json::Value> replies_;
};

}  // namespace corvane::test
