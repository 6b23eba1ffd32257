/*
 * Runs short adb shell commands against one device and turns what they print into facts. Each
 * reader pairs run_adb_locked and a time limit in seconds with a parser that sees only text, and a
 * failed command ends as an absent value or a failure object. detect_emulator combines these
 * readers into one record, which probe_device_facts hands to a callback. Nothing is remembered
 * between calls, so every call asks the device again.
 */
#include "adb/device_facts.hpp"

#include "adb/device_facts_text.hpp"
#include "adb/device_list.hpp"
#include "adb/device_shell.hpp"
#include "adb/input_coordinator.hpp"
#include "common/text_case.hpp"
#include "common/unicode.hpp"

namespace corvane::adb {
namespace {

constexpr std::uint64_t fact_seconds = 5;
constexpr std::uint64_t property_seconds = 2;

// A screen_info number as a pixel count; anything that is not a non-negative integer counts as 0.
std::uint32_t pixel_count(const json::Value& value) {
    // The sign test comes before the cast, which would turn -1 into 4294967295.
    return value.is_number_integer() && value.get<std::int64_t>() >= 0
               ? static_cast<std::uint32_t>(value.get<std::int64_t>())
               : 0;
}

// The fallback when the property dump names no emulator. Both "auto" (an empty serial) and
// "emulator" end as "other".
std::string kind_of_transport(std::string_view serial) {
    const std::string transport = transport_label(serial);
    if (transport == "usb")
        return "usb_phone";
    if (transport == "tcp")
        return "network_device";
    return "other";
}

}  // namespace

json::Value screen_info(std::string_view serial) {
    const AdbOutput output = run_adb_locked(serial, {"shell", "wm", "size"}, fact_seconds);
    const auto size = output.success ? read_wm_size(output.stdout) : std::nullopt;
    if (!size)
        return json::Value{{"ok", false}, {"error", "Screen info unavailable"}};
    return json::Value{{"ok", true}, {"width", size->width}, {"height", size->height}};
}

std::optional<double> screen_density(std::string_view serial) {
    const AdbOutput output = run_adb_locked(serial, {"shell", "wm", "density"}, fact_seconds);
    if (!output.success)
        return std::nullopt;
    const auto dpi = read_wm_density(output.stdout);
    if (!dpi)
        return std::nullopt;
    return *dpi / 160.0;
}

std::optional<double> device_uptime(std::string_view serial) {
    const AdbOutput output = run_adb_locked(serial, {"shell", "cat", "/proc/uptime"}, fact_seconds);
    if (!output.success)
        return std::nullopt;
    return read_uptime(output.stdout);
}

std::optional<std::string> read_device_prop(std::string_view serial, std::string_view name) {
    const AdbOutput output = run_adb_locked(
        serial, {"shell", "getprop", quote_for_device_shell(name)}, property_seconds);
    // getprop succeeds with a blank answer for a property that is not set, so success alone does
    // not prove a value.
    if (!output.success || output.stdout.empty())
        return std::nullopt;
    return std::string(common::first_characters(output.stdout, 128));
}

DeviceInfo device_info(std::string_view serial) {
    DeviceInfo info;
    // Two separate commands with a limit each, so one field can be absent while the other is set.
    info.model = read_device_prop(serial, "ro.product.model");
    info.android_release = read_device_prop(serial, "ro.build.version.release");
    return info;
}

std::string transport_label(std::string_view serial) {
    // The empty case must be caught here, because serial_transport would call an empty serial
    // "usb".
    return serial.empty() ? "auto" : serial_transport(serial);
}

DeviceFacts detect_emulator(std::string_view serial, std::string_view package) {
    const AdbOutput properties = run_adb_locked(serial, {"shell", "getprop"}, fact_seconds);
    // Lowered once because the markers are lower case. A failed command leaves an empty dump,
    // which matches no marker, so the kind then comes from the serial.
    const std::string dump = properties.success ? common::ascii_lower(properties.stdout) : "";

    DeviceFacts facts;
    const json::Value screen = screen_info(serial);
    if (screen.value("ok", false))
        facts.screen = DeviceScreen{pixel_count(screen["width"]), pixel_count(screen["height"])};

    const AdbOutput package_dump = run_adb_locked(
        serial, {"shell", "dumpsys", "package", quote_for_device_shell(package)}, fact_seconds);

    // The dump outranks the serial: an emulator reached through host:port would otherwise count as
    // a network device.
    facts.kind = emulator_kind_of_dump(dump).value_or(kind_of_transport(serial));
    // screen_density divided by 160 and density_dpi multiplies again: 440 dpi becomes 2.75 and
    // then 440.
    if (const auto density = screen_density(serial))
        facts.density = density_dpi(*density);
    if (package_dump.success)
        facts.game_version = read_version_name(package_dump.stdout);
    return facts;
}

void probe_device_facts(std::string serial, std::string package, const DeviceFactsSink& sink) {
    const DeviceFacts facts = detect_emulator(serial, package);
    // The sink is called even when every command failed, with mostly absent facts. Calling an
    // empty std::function would throw, hence the test.
    if (sink)
        sink(facts);
}

}  // namespace corvane::adb
