/*
 * Passes an automation's gestures on to the input coordinator under the epoch of the frame that
 * led to them, and hands its answer back as it came.
 */
#include "automations/input_port.hpp"

namespace corvane::automations {

CoordinatorInputPort::CoordinatorInputPort(adb::InputCoordinator& coordinator)
    : coordinator_(coordinator) {}

std::uint64_t CoordinatorInputPort::current_input_epoch() {
    return coordinator_.current_input_epoch();
}

json::Value CoordinatorInputPort::execute_gesture(std::string_view serial,
                                                  std::uint64_t expected_epoch,
                                                  const adb::InputAction& action, bool dry_run) {
    return coordinator_.execute_gesture(serial, expected_epoch, action, dry_run);
}

// The result borrows the device name and the frame from the step context, so it must not outlive
// them.
InputContext input_context(const StepContext& context) {
    return InputContext{context.adb_device, context.frame, context.dry_run};
}

json::Value send_automation_input(InputPort& port, const InputContext& context,
                                  const adb::InputAction& action) {
    return port.execute_gesture(context.adb_device, context.frame.input_epoch, action,
                                context.dry_run);
}

}  // namespace corvane::automations
