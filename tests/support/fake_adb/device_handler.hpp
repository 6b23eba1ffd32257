#pragma once
// The simulated device as a handler behind the rule table: it answers the device commands that
// the device link sends (for its serial, or without "-s") from the scenario's "device" and keeps
// the current screen and whether the device is attached in its state section, "device".

#include <memory>

#include "device_scenario.hpp"
#include "handler.hpp"

namespace fake_adb {

std::unique_ptr<Handler> make_device_handler(DeviceScenario device);

}  // namespace fake_adb
