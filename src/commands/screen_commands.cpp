/*
 * Answers the page's requests for the screen size and for a single screenshot, each on the device
 * configured at the time of the call.
 */
#include "commands/screen_commands.hpp"

#include "adb/device_facts.hpp"
#include "adb/screen_capture.hpp"
#include "commands/configured.hpp"
#include "common/base64.hpp"
#include "lib/application.hpp"

namespace corvane::commands {
namespace {

json::Value screen_frame(const std::string& device) {
    const auto png = adb::capture_png(device);
    // A failed capture is a reply with "ok" false, not a rejected call, so the page reads the
    // outcome from "ok" in both cases.
    if (!png)
        return json::Value{{"ok", false}, {"error", "Screen capture failed"}};
    return json::Value{{"ok", true}, {"format", "png"}, {"frame", common::encode_base64(*png)}};
}

}  // namespace

void attach_screen_commands(std::vector<CommandRow>& table) {
    attach(table, "get_screen_info", [](const CommandInput& input) -> common::Result<json::Value> {
        return adb::screen_info(read_configured_device(*input.app->services.db));
    });
    attach(table, "get_screen_frame", [](const CommandInput& input) -> common::Result<json::Value> {
        return screen_frame(read_configured_device(*input.app->services.db));
    });
}

}  // namespace corvane::commands
