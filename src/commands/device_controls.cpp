/*
 * Describes the device panel's fixed actions and runs the one whose key the page sends. Both
 * commands read the configured device and package from the database on each call, so a changed
 * setting takes effect at the next call. execute_device_control picks a function of the adb layer
 * by comparing the key and returns that function's JSON reply.
 */
#include "commands/device_controls.hpp"

#include "adb/app_control.hpp"
#include "adb/app_state.hpp"
#include "adb/device_status.hpp"
#include "adb/devices.hpp"
#include "commands/configured.hpp"
#include "db/settings.hpp"
#include "lib/application.hpp"

namespace corvane::commands {
namespace {

struct DeviceControl {
    const char* key;
    const char* label;
    const char* icon;  // one emoji, UTF-8
    const char* description;
};

// Each key is repeated as a comparison in execute_device_control. An entry added only here would
// be listed on the panel but answered with the unknown-action error.
constexpr DeviceControl controls[] = {
    {"adb_reconnect", "Reconnect", "\xF0\x9F\x94\x8C",
     "Reconnect a network device or re-check USB/emulator availability"},
    {"launch_app", "Launch game", "\xF0\x9F\x9A\x80",
     "Open the game and bring it to the foreground"},
    {"force_stop_app", "Force stop game", "\xE2\x9B\x94", "Force-stop the game"},
    {"device_status", "Device status", "\xF0\x9F\x93\xA1", "Check ADB device connectivity"},
    {"find_package", "Find package", "\xF0\x9F\x94\x8D",
     "Search installed packages for the game's name"},
};

// Exactly the four bytes "gles"; any other value is the ordinary launch.
bool forces_gles(db::Database& database) {
    auto read = db::get_setting(database, "game_graphics_backend");
    return read && read->has_value() && (*read)->is_string() &&
           (*read)->get<std::string>() == "gles";
}

// The package's last name part ("TheTower" for com.TechTreeGames.TheTower); the whole package
// when it has no "."; empty when it ends in one.
std::string package_search_text(const std::string& package) {
    // For com.TechTreeGames.TheTower the last dot is at index 17, so the text from index 18 on is
    // returned. With a dot at the very end, dot + 1 equals the length, which substr accepts and
    // answers with an empty string.
    const auto dot = package.rfind('.');
    return dot == std::string::npos ? package : package.substr(dot + 1);
}

}  // namespace

json::Value list_device_controls(db::Database& database) {
    // Both settings are read once before the loop, so all entries of one reply name the same
    // device and package.
    const std::string device = read_configured_device(database);
    const std::string package = read_configured_package(database);
    json::Value list = json::Value::array();
    for (const auto& control : controls) {
        list.push_back(json::Value{{"key", control.key},
                                   {"label", control.label},
                                   {"icon", control.icon},
                                   {"description", control.description},
                                   {"configured_device", device},
                                   {"app_package", package}});
    }
    return list;
}

json::Value execute_device_control(db::Database& database, const std::string& action) {
    const std::string device = read_configured_device(database);
    const std::string package = read_configured_package(database);
    if (action == "adb_reconnect")
        return adb::connect_device(device, true);
    if (action == "launch_app") {
        const bool dry_run = read_dry_run(database);
        return adb::launch_game_gles(device, package, dry_run, forces_gles(database));
    }
    if (action == "force_stop_app") {
        // The panel's force stop is meant to work while automation runs dry: it always stops.
        return adb::force_stop_game(device, package, false);
    }
    if (action == "device_status")
        return adb::device_status(device);
    // The search uses the short last part of the name, so the full configured package is added to
    // the reply for comparison with what was found.
    if (action == "find_package") {
        auto reply = adb::find_packages(device, package_search_text(package));
        reply["configured_package"] = package;
        return reply;
    }
    return json::Value{{"ok", false}, {"error", "Unknown device action: " + action}};
}

void attach_device_controls(std::vector<CommandRow>& table) {
    attach(table, "list_device_controls",
           [](const CommandInput& input) -> common::Result<json::Value> {
               return list_device_controls(*input.app->services.db);
           });
    // The row declares action as a plain value; the text kind passed at the end matches the
    // args.text call in the body.
    attach(table, "execute_device_control",
           [](const CommandInput& input) -> common::Result<json::Value> {
               return execute_device_control(*input.app->services.db, input.args.text("action"));
           },
           {ArgumentKind::text});
}

}  // namespace corvane::commands
