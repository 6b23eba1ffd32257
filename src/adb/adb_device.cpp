/*
 * Builds the JSON form of a device record, writing an explicit null when adb gave no model.
 */
#include "adb/adb_device.hpp"

namespace corvane::adb {

json::Value to_json(const AdbDevice& device) {
    return json::Value{{"model", device.model ? json::Value(*device.model) : json::Value(nullptr)},
                       {"serial", device.serial},
                       {"state", device.state},
                       {"transport", device.transport}};
}

}  // namespace corvane::adb
