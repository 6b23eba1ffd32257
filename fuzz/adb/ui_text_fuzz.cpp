// Feeds one input to the readers of UI snapshots and task listings: the hierarchy XML, a bounds
// attribute and "am stack list".

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "adb/browser_tasks_parse.hpp"
#include "adb/ui_hierarchy_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace corvane::adb;
    (void)parse_ui_hierarchy(text);
    (void)parse_ui_bounds(text);
    (void)unescape_xml_attribute(text);
    (void)parse_freeform_tasks(text);
    return 0;
}
