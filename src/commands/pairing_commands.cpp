/*
 * Runs a pairing as a fixed chain: check the request, pair, store the address, connect, reset the
 * profile. Each step starts only when those before it let it, except that a failed connection
 * still leads to the reset. Refused requests and failed stores reject the call, while a failed
 * pairing or connection comes back as an ordinary reply object.
 */
#include "commands/pairing_commands.hpp"

#include <string>

#include "adb/devices.hpp"
#include "adb/pairing.hpp"
#include "adb/serial.hpp"
#include "common/unicode.hpp"
#include "db/setting_rules.hpp"
#include "db/settings.hpp"
#include "lib/application.hpp"

namespace corvane::commands {
namespace {

// The address form alone lets through a device address that every later use refuses: one
// starting with "-", one with a control character, one too long for the setting. Such an address
// would be stored and then fail at every command and every settings save.
bool storable_device_address(std::string_view device_address) {
    if (!adb::validate_device_serial(device_address))
        return false;
    // The setting rule judges the trimmed text because that is the form pair_wireless_device
    // stores; surrounding spaces alone do not count against its length.
    const std::string trimmed(common::trim_white_space(device_address));
    return db::validate_setting("adb_device", json::Value(trimmed)).has_value();
}

// Builds the page's reply from the connection's object. A key the connection lacks becomes null
// instead of failing the lookup.
json::Value connected_reply(const std::string& device, const json::Value& connection) {
    const auto member = [&](const char* key) {
        const auto found = connection.find(key);
        return found == connection.end() ? json::Value() : *found;
    };
    json::Value error;
    // Anything but a true "ok", a missing one included, gives an error text. With "error":
    // "timeout" it reads "Pairing succeeded; connection failed. timeout"; without a string there,
    // the hint to reconnect takes its place. On success "error" stays null.
    if (member("ok") != json::Value(true)) {
        const json::Value reason = member("error");
        error =
            "Pairing succeeded; connection failed. " +
            (reason.is_string() ? reason.get<std::string>() : std::string("Try Reconnect ADB."));
    }
    json::Value reply = json::Value::object();
    reply["configured_device"] = device;
    reply["connected"] = member("connected");
    reply["error"] = std::move(error);
    reply["ok"] = member("ok");
    reply["paired"] = true;
    return reply;
}

}  // namespace

common::Result<json::Value> pair_wireless_device(db::Database& database,
                                                 game_profile::GameProfileService& profiles,
                                                 std::string_view pairing_address,
                                                 std::string_view device_address,
                                                 std::string_view pairing_code) {
    if (auto checked = adb::validate_pairing_request(pairing_address, device_address, pairing_code);
        !checked)
        return common::fail(std::move(checked).error());
    // Comes before pairing, so an address that could not be stored is refused before adb uses up
    // the code.
    if (!storable_device_address(device_address))
        return common::fail(std::string(adb::pairing_addresses_message));

    json::Value paired = adb::pair_device(common::trim_white_space(pairing_address),
                                          common::trim_white_space(pairing_code));
    // A missing "ok" counts as not paired. The object returns as a normal result, and the stored
    // device and the profile stay as they were.
    if (paired.value("ok", json::Value()) != json::Value(true))
        return paired;

    const std::string device(common::trim_white_space(device_address));
    // Stored before connecting, so the address stays configured when the connection fails and a
    // later reconnect can use it.
    if (auto stored = db::set_setting(database, "adb_device", json::Value(device)); !stored)
        return common::fail(std::move(stored).error());
    const json::Value connection = adb::connect_device(device, false);
    json::Value reply = connected_reply(device, connection);
    // Paired: the profile starts over for the stored address, connected or not.
    game_profile::reset_profile_device(profiles);
    return reply;
}

void attach_pairing_commands(std::vector<CommandRow>& table) {
    attach(table, "pair_wireless_device",
           [](const CommandInput& input) -> common::Result<json::Value> {
               return pair_wireless_device(*input.app->services.db, *input.app->services.profiles,
                                           input.args.text("pairingAddress"),
                                           input.args.text("deviceAddress"),
                                           input.args.text("pairingCode"));
           },
           {ArgumentKind::text, ArgumentKind::text, ArgumentKind::text});
}

}  // namespace corvane::commands
