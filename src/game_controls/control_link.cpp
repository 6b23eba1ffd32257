/*
 * Passes each device call on to the adb function of the same name and reads the time from the
 * clock it was given. It stores no device or epoch, so callers supply them with every call that
 * needs them.
 */
#include "game_controls/control_link.hpp"

#include <utility>

#include "adb/input_commands.hpp"
#include "adb/input_coordinator.hpp"
#include "adb/screen_capture.hpp"

namespace corvane::game_controls {

// Shares ownership of the clock, which must not be null because now() dereferences it.
DeviceGameControlLink::DeviceGameControlLink(std::shared_ptr<common::Clock> clock)
    : clock_(std::move(clock)) {}

std::uint64_t DeviceGameControlLink::current_input_epoch() {
    return adb::current_input_epoch();
}

common::Result<std::string> DeviceGameControlLink::capture_png(std::string_view device) {
    return adb::capture_png(device);
}

json::Value DeviceGameControlLink::execute_gesture(std::string_view device, std::uint64_t epoch,
                                                   const adb::InputAction& action, bool dry_run) {
    return adb::execute_gesture(device, epoch, action, dry_run);
}

json::Value DeviceGameControlLink::adb_tap(std::string_view device, std::int32_t x, std::int32_t y,
                                           bool dry_run) {
    return adb::adb_tap(device, x, y, dry_run);
}

common::MonoTime DeviceGameControlLink::now() {
    return clock_->now_mono();
}

}  // namespace corvane::game_controls
