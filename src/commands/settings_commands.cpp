/*
 * Reads the settings and applies patches to them. A patch is filtered, validated in full and only
 * then stored, and the reply is read back from the database. When the patch names the device, two
 * follow-ups run after the store, and neither changes the reply.
 */
#include "commands/settings_commands.hpp"

#include <string>
#include <utility>

#include "adb/devices.hpp"
#include "common/log.hpp"
#include "common/unicode.hpp"
#include "db/setting_rules.hpp"
#include "db/settings.hpp"
#include "game_profile/service.hpp"
#include "lib/application.hpp"

namespace corvane::commands {

namespace {

// Connects the device the stored settings now name (trimmed; the serial check and the one adb
// argument are connect_device's). A failure only warns: the settings are saved.
void connect_configured_device(const json::Value& settings) {
    std::string device;
    if (const auto found = settings.find("adb_device");
        found != settings.end() && found->is_string()) {
        device = std::string(common::trim_white_space(found->get_ref<const std::string&>()));
    }
    // Without a string under "adb_device" the name is empty, and connect_device still gets the
    // call and decides the outcome.
    const json::Value outcome = adb::connect_device(device, false);
    const auto ok = outcome.find("ok");
    // Tests the type before get<bool>, which throws on a non-boolean; a missing or odd "ok" falls
    // through to the warning.
    if (ok != outcome.end() && ok->is_boolean() && ok->get<bool>())
        return;
    const auto error = outcome.find("error");
    const std::string why = error != outcome.end() && error->is_string()
                                ? error->get<std::string>()
                                : std::string("ADB device unavailable");
    common::logger("app_lib::commands")->warn("Settings saved; device connection failed: {}", why);
}

}  // namespace

common::Result<json::Value> apply_settings_patch(db::Database& database,
                                                 json::Value::object_t patch) {
    const auto kept = db::filter_settings(std::move(patch));
    // Checks all keys before storing any, so with one good and one refused key nothing is written.
    for (const auto& [key, value] : kept) {
        if (auto checked = db::validate_setting(key, value); !checked)
            return common::fail(std::move(checked).error());
    }
    if (auto stored = db::set_settings(database, kept); !stored)
        return common::fail(std::move(stored).error());
    return db::list_settings(database);
}

void attach_settings_commands(const std::function<void(std::string_view, CommandBody)>& attach) {
    attach("get_settings",
           [](const CommandInput& input) { return db::list_settings(*input.app->services.db); });
    attach("patch_settings", [](const CommandInput& input) -> common::Result<json::Value> {
        const auto& patch = input.args.map("settings");
        // Looks at the patch as sent, so naming the device counts even when its value stays the
        // same.
        const bool names_device = patch.count("adb_device") != 0;
        auto settings = apply_settings_patch(*input.app->services.db, patch);
        // A rejected patch stored nothing, so there is no new device to connect or reset for.
        if (!settings || !names_device)
            return settings;
        connect_configured_device(*settings);
        // The profile starts over for the device now configured, even an unchanged one.
        game_profile::reset_profile_device(*input.app->services.profiles);
        return settings;
    });
}

}  // namespace corvane::commands
