#pragma once
// The one road of an automation's input to the device: the port answers the current input epoch
// and runs a gesture for the epoch of the frame it was decided on. The production port is the
// input coordinator the engine loop also reads; tests hand a scripted one.

#include <cstdint>
#include <string>
#include <string_view>

#include "adb/input_action.hpp"
#include "adb/input_coordinator.hpp"
#include "automations/automation.hpp"
#include "automations/frame.hpp"
#include "json/value.hpp"

namespace corvane::automations {

class InputPort {
public:
    virtual ~InputPort() = default;

    // adb::no_input_epoch while no input may be sent (a manual gesture, a poisoned coordinator).
    virtual std::uint64_t current_input_epoch() = 0;
    // The device link's answer: "ok", "error" and "screen_epoch", or "dry_run" and "input".
    virtual json::Value execute_gesture(std::string_view serial, std::uint64_t expected_epoch,
                                        const adb::InputAction& action, bool dry_run) = 0;
};

class CoordinatorInputPort final : public InputPort {
public:
    explicit CoordinatorInputPort(adb::InputCoordinator& coordinator);

    std::uint64_t current_input_epoch() override;
    json::Value execute_gesture(std::string_view serial, std::uint64_t expected_epoch,
                                const adb::InputAction& action, bool dry_run) override;

private:
    adb::InputCoordinator& coordinator_;
};

// What a step holds of its context for an input.
struct InputContext {
    const std::string& adb_device;
    const Frame& frame;  // only its input epoch is used
    bool dry_run = false;
};

InputContext input_context(const StepContext& context);

// The action for the frame's input epoch with the context's dry-run flag; the port's answer
// unchanged, with no check, retry or record of its own.
json::Value send_automation_input(InputPort& port, const InputContext& context,
                                  const adb::InputAction& action);

}  // namespace corvane::automations
