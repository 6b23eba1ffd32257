#include "adb/device_facts.hpp"

#include "adb/device_facts_text.hpp"
#include "adb/device_shell.hpp"
#include "adb/run_adb.hpp"
#include "adb/utf8_prefix.hpp"

namespace corvane::adb {
namespace {

constexpr std::uint64_t fact_seconds = 5;
constexpr std::uint64_t property_seconds = 2;

}  // namespace

json::Value screen_info(std::string_view serial) {
    const AdbOutput output = run_adb(serial, {"shell", "wm", "size"}, fact_seconds);
    const auto size = output.success ? read_wm_size(output.stdout) : std::nullopt;
    if (!size)
        return json::Value{{"ok", false}, {"error", "Screen info unavailable"}};
    return json::Value{{"ok", true}, {"width", size->width}, {"height", size->height}};
}

std::optional<double> screen_density(std::string_view serial) {
    const AdbOutput output = run_adb(serial, {"shell", "wm", "density"}, fact_seconds);
    if (!output.success)
        return std::nullopt;
    const auto dpi = read_wm_density(output.stdout);
    if (!dpi)
        return std::nullopt;
    return *dpi / 160.0;
}

std::optional<double> device_uptime(std::string_view serial) {
    const AdbOutput output = run_adb(serial, {"shell", "cat", "/proc/uptime"}, fact_seconds);
    if (!output.success)
        return std::nullopt;
    return read_uptime(output.stdout);
}

std::optional<std::string> read_device_prop(std::string_view serial, std::string_view name) {
    const AdbOutput output =
        run_adb(serial, {"shell", "getprop", quote_for_device_shell(name)}, property_seconds);
    if (!output.success || output.stdout.empty())
        return std::nullopt;
    return std::string(first_characters(output.stdout, 128));
}

DeviceInfo device_info(std::string_view serial) {
    DeviceInfo info;
    info.model = read_device_prop(serial, "ro.product.model");
    info.android_release = read_device_prop(serial, "ro.build.version.release");
    return info;
}

}  // namespace corvane::adb
