/*
 * Finds the device to use by running adb's listing and applying one selection rule to the parsed
 * entries. choose_device does not check a configured serial against the list, so resolve_device,
 * default_device and connect_device follow it with listed_and_ready before reporting success. When
 * a device is not usable, device_state_advice turns its state and kind of serial into the sentence
 * shown to the user. The adb commands go through run_adb_locked, but none of them is an input or
 * app command, so they neither wait for the input coordinator nor move its epoch.
 */
#include "adb/devices.hpp"

#include <fmt/format.h>

#include "adb/connect_output.hpp"
#include "adb/device_list.hpp"
#include "adb/input_coordinator.hpp"
#include "adb/log_target.hpp"
#include "adb/serial.hpp"
#include "common/log.hpp"
#include "common/unicode.hpp"

namespace corvane::adb {

namespace {

// Limits in seconds for each adb call. A full reconnect lists, disconnects, connects and lists
// again, so its limits add up to 5 + 5 + 10 + 5 = 25 s.
constexpr std::uint64_t list_seconds = 5;
constexpr std::uint64_t disconnect_seconds = 5;
constexpr std::uint64_t connect_seconds = 10;

// The result points into `devices`, so it is valid only while that vector lives unchanged; null
// means the serial is not listed.
const AdbDevice* find_listed(std::string_view serial, const std::vector<AdbDevice>& devices) {
    for (const auto& device : devices) {
        if (device.serial == serial)
            return &device;
    }
    return nullptr;
}

// Being listed is not enough: an entry in state "offline" or "unauthorized" gives false here.
bool listed_and_ready(std::string_view serial, const std::vector<AdbDevice>& devices) {
    const auto* device = find_listed(serial, devices);
    return device != nullptr && device->state == "device";
}

// The serial is empty because the listing concerns every device rather than one.
AdbOutput list_devices() {
    return run_adb_locked("", {"devices", "-l"}, list_seconds);
}

}  // namespace

common::Result<std::vector<AdbDevice>> discover_devices() {
    const auto out = list_devices();
    const auto log = common::logger(log_target);
    if (!out.success) {
        // Stdout stands in when stderr is empty, so the reason is not lost if the command reported
        // it there.
        auto text = fmt::format("Could not list ADB devices: {}",
                                out.stderr.empty() ? out.stdout : out.stderr);
        log->warn("ADB discovery failed: {}", text);
        return common::fail(std::move(text));
    }
    auto devices = parse_device_list(out.stdout);
    // The level is tested first so that the summary lines are not built when they would be
    // dropped.
    if (log->should_log(spdlog::level::info)) {
        log->info("ADB discovery: {} transport(s): {}", devices.size(),
                  fmt::join(device_summary_lines(devices), ", "));
    }
    return devices;
}

common::Result<std::string> choose_device(std::string_view configured,
                                          const std::vector<AdbDevice>& devices) {
    // Emptiness is the sole test here, so a caller must trim first: a serial of blanks would
    // otherwise count as configured. The serial is returned even when it is not in `devices`.
    if (!configured.empty())
        return std::string(configured);
    const auto ready = attached_devices(devices);
    if (ready.empty() && devices.empty()) {
        return common::fail(
            "No ADB devices found. Connect a USB device with debugging enabled, or enter an "
            "IP:port in ADB Device "
            "settings.");
    }
    // A single unusable device gets advice about its own state, which helps more than a general
    // message.
    if (ready.empty() && devices.size() == 1)
        return common::fail(device_state_advice(devices.front().serial, devices));
    // Both sizes must be 1: one ready phone beside one offline phone is still ambiguous, and the
    // user is asked to choose.
    if (ready.size() == 1 && devices.size() == 1)
        return ready.front().serial;
    return common::fail(
        "Multiple ADB devices found. Set ADB Device to the USB serial or IP:port of the device you "
        "want to use.");
}

// The states with a known remedy come first. A listed device in any other state falls through to
// the same sentences as an unlisted one, which are picked by the kind of serial: network, then
// emulator, then USB as the default.
std::string device_state_advice(std::string_view serial, const std::vector<AdbDevice>& devices) {
    const bool network = is_network_serial(serial);
    if (const auto* device = find_listed(serial, devices)) {
        if (device->state == "offline") {
            return network ? fmt::format(
                                 "Network device {} is offline. Check wireless debugging and its "
                                 "address, then "
                                 "reconnect ADB.",
                                 serial)
                           : fmt::format(
                                 "Device {} is offline. Reconnect its data cable or restart the "
                                 "device, then "
                                 "check ADB again.",
                                 serial);
        }
        if (device->state == "unauthorized") {
            return fmt::format(
                "Device {} is unauthorized. Unlock the phone and accept the USB debugging "
                "authorization prompt.",
                serial);
        }
        if (device->state == "no permissions") {
            return fmt::format(
                "No USB permissions for {}. Check your Linux Android udev rules and reconnect the "
                "data cable.",
                serial);
        }
    }
    if (network) {
        return fmt::format(
            "Network device {} is unavailable. Check its address, network connection, and ADB "
            "debugging settings.",
            serial);
    }
    if (serial_transport(serial) == "emulator") {
        return fmt::format(
            "Emulator {} is unavailable. Start the emulator with ADB enabled, then check again.",
            serial);
    }
    return fmt::format(
        "USB device {} is not connected or not authorized. Check the data cable, enable USB "
        "debugging, and accept the "
        "authorization prompt on the phone.",
        serial);
}

common::Result<std::string> resolve_device(std::string_view configured) {
    auto devices = discover_devices();
    if (!devices)
        return common::fail(devices.error());
    // Trimming makes a setting of blanks act like an empty one, which selects the only device.
    auto chosen = choose_device(common::trim_white_space(configured), *devices);
    if (!chosen)
        return chosen;
    // This check is what rejects a configured serial that is unplugged or not ready, since
    // choose_device lets it through.
    if (listed_and_ready(*chosen, *devices))
        return chosen;
    return common::fail(device_state_advice(*chosen, *devices));
}

// Calls list_devices directly because discover_devices would log a warning or a summary. Every
// failure, from a failed listing to an ambiguous choice, becomes an empty optional.
std::optional<std::string> default_device() {
    const auto out = list_devices();
    if (!out.success)
        return std::nullopt;
    const auto devices = parse_device_list(out.stdout);
    auto chosen = choose_device("", devices);
    if (!chosen || !listed_and_ready(*chosen, devices))
        return std::nullopt;
    return *chosen;
}

json::Value connect_device(std::string_view serial, bool reconnect) {
    // Used for failures that occur before a device is settled, which is why these replies carry no
    // transport or device.
    const auto failure = [](const std::string& error) {
        return json::Value{{"ok", false}, {"connected", false}, {"error", error}};
    };
    const auto checked = validate_device_serial(serial);
    if (!checked)
        return failure(checked.error());
    const auto devices = discover_devices();
    if (!devices)
        return failure(devices.error());
    const auto chosen = choose_device(*checked, *devices);
    if (!chosen)
        return failure(chosen.error());

    const bool ready = listed_and_ready(*chosen, *devices);
    const auto transport = serial_transport(*chosen);
    // Leaves early for a USB device or emulator, whatever `reconnect` says, and for a network
    // device that is already ready unless a reconnect was asked for. Past this point the serial is
    // a network one. Message and error are both present here, and the one that does not apply is
    // null.
    if (!is_network_serial(*chosen) || (ready && !reconnect)) {
        return json::Value{
            {"ok", ready},
            {"connected", ready},
            {"transport", transport},
            {"device", *chosen},
            {"already_connected", ready},
            {"message", ready ? json::Value(fmt::format("Connected to {} ({})", *chosen, transport))
                              : json::Value()},
            {"error", ready ? json::Value() : json::Value(device_state_advice(*chosen, *devices))}};
    }

    // The result is dropped on purpose: a failed disconnect, for instance of a device that was not
    // connected, must not prevent the connect.
    if (reconnect)
        (void)run_adb_locked("", {"disconnect", *chosen}, disconnect_seconds);
    const auto connect = run_adb_locked("", {"connect", *chosen}, connect_seconds);
    // Success is judged by a fresh listing, not by the outcome of the connect command, whose text
    // is only passed on as output. The list read earlier predates the connect and cannot be
    // reused.
    const auto after = discover_devices();
    if (!after) {
        return json::Value{{"ok", false},
                           {"connected", false},
                           {"transport", transport},
                           {"device", *chosen},
                           {"error", after.error()}};
    }
    if (listed_and_ready(*chosen, *after)) {
        return json::Value{
            {"ok", true},
            {"connected", true},
            {"transport", transport},
            {"device", *chosen},
            {"message", fmt::format("{} to {}", reconnect ? "Reconnected" : "Connected", *chosen)},
            {"output", connect.stdout}};
    }
    // The advice is based on the new list, so a device that connected but awaits authorization
    // gets the authorization sentence.
    return json::Value{
        {"ok", false},
        {"connected", false},
        {"transport", transport},
        {"device", *chosen},
        {"error", device_state_advice(*chosen, *after)},
        {"output",
         fmt::format("{}", fmt::join(nonempty_outputs(connect.stdout, connect.stderr), "\n"))}};
}

}  // namespace corvane::adb
