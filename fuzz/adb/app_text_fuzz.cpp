// Feeds one input to every reader of app-state and app-control output: focus and package lines,
// the keyguard scan, the ps-line test and the launcher component picks.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "adb/app_control_parse.hpp"
#include "adb/app_state_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace corvane::adb;
    (void)is_package_name(text);
    (void)package_from_line(text);
    (void)foreground_package_in_dump(text);
    (void)keyguard_in_dump(text);
    // The first line is taken as the package so the ps test also sees odd packages.
    const std::string_view package = text.substr(0, text.find('\n'));
    (void)ps_line_is_package(text, package);
    (void)ps_lists_package(text, package);
    (void)launch_component(text);
    (void)gles_launch_component(text, package);
    (void)run_reports_error(text, package);
    return 0;
}
