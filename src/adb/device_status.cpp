/*
 * Builds the JSON status in two layers. device_status lists the devices once and hands that same
 * list to add_choice, so the device table and the chosen device cannot disagree within one reply.
 * A failed listing still yields a reply, with empty arrays and the error text, and the screen and
 * capture parts are added on both paths.
 */
#include "adb/device_status.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adb/device_facts.hpp"
#include "adb/devices.hpp"
#include "common/unicode.hpp"

namespace corvane::adb {
namespace {

// selected_device, transport, device_state, message and connected for a listing that was read.
void add_choice(json::Value& status, const std::string& configured,
                const std::vector<AdbDevice>& devices) {
    const auto chosen = choose_device(configured, devices);
    // choose_device fails only for an empty configured serial, so the fallback here is an empty
    // string that normally matches no listed device.
    const std::string selected = chosen ? *chosen : configured;
    const std::string transport = transport_label(selected);
    status["selected_device"] = chosen ? json::Value(*chosen) : json::Value(nullptr);
    status["transport"] = transport;
    status["connected"] = false;

    const auto listed = std::ranges::find(devices, selected, &AdbDevice::serial);
    if (listed == devices.end()) {
        // A configured serial is chosen without being looked up, so it can be chosen and still be
        // missing; the advice then explains its absence. With nothing configured and two phones
        // listed, the message is the chooser's own sentence.
        status["device_state"] = "missing";
        status["message"] = chosen ? device_state_advice(selected, devices) : chosen.error();
    } else if (!chosen) {
        status["device_state"] = listed->state;
        status["message"] = chosen.error();
    } else if (listed->state == "device") {
        status["device_state"] = "device";
        status["message"] = fmt::format("Connected to {} ({})", selected, transport);
        status["connected"] = true;
    } else {
        status["device_state"] = listed->state;
        status["message"] = device_state_advice(selected, devices);
    }
}

}  // namespace

json::Value device_status(std::string_view configured_serial, CaptureStatusSlot& captures) {
    const std::string configured(common::trim_white_space(configured_serial));
    json::Value status = json::Value::object();
    status["configured_device"] = configured;

    const auto listed = discover_devices();
    if (listed) {
        json::Value ready = json::Value::array();
        json::Value devices = json::Value::array();
        for (const auto& device : *listed) {
            // An offline or unauthorized device stays out of the ready serials but still appears
            // in the full device array.
            if (device.state == "device")
                ready.push_back(device.serial);
            devices.push_back(to_json(device));
        }
        status["ok"] = true;
        status["connected_devices"] = std::move(ready);
        status["devices"] = std::move(devices);
        add_choice(status, configured, *listed);
    } else {
        status["ok"] = false;
        status["connected"] = false;
        status["connected_devices"] = json::Value::array();
        status["devices"] = json::Value::array();
        status["error"] = listed.error();
    }

    // Screen and capture go by the configured serial, not by the automatically chosen one.
    status["screen"] = screen_info(configured);
    // A poisoned slot or another device's status leaves the key out.
    if (const auto entry = captures.read(); entry && *entry && (*entry)->device == configured)
        status["capture"] = (*entry)->status;
    return status;
}

json::Value device_status(std::string_view configured_serial) {
    return device_status(configured_serial, process_capture_status());
}

}  // namespace corvane::adb
