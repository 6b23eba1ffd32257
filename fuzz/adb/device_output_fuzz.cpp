// Feeds one input to every reader of device command output: the device list, "wm size", the
// package list and UI bounds attributes. None may crash or read out of bounds, whatever adb says.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "adb/device_list.hpp"
#include "adb/package_list_parse.hpp"
#include "adb/ui_hierarchy_parse.hpp"
#include "adb/wm_size_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& device : corvane::adb::parse_device_list(text)) {
        (void)corvane::adb::to_json(device).dump(-1, ' ', false,
                                                 nlohmann::json::error_handler_t::replace);
    }
    (void)corvane::adb::parse_wm_size(text);
    (void)corvane::adb::size_parts(text);
    (void)corvane::adb::installed_packages(text);
    (void)corvane::adb::bounds_numbers(text);
    (void)corvane::adb::is_network_serial(text);
    return 0;
}
