#pragma once
// Pairing a phone over wireless debugging from the page: the request checked, adb paired with
// the code on its standard input, the device address stored as the configured device and
// connected, and the game profile started over for it. Neither the code nor anything that holds it
// is logged.

#include <string_view>
#include <vector>

#include "commands/command_table.hpp"
#include "common/result.hpp"
#include "db/database.hpp"
#include "game_profile/service.hpp"
#include "json/value.hpp"

namespace corvane::commands {

// The reply of a pairing that ran (the link's own object when it did not pair), or the message
// that rejects the call: a refused request (nothing run or stored) or a failed store of
// `adb_device` (after pairing, before any connection). A pairing that succeeded resets the profile
// service for the stored address before the reply.
common::Result<json::Value> pair_wireless_device(db::Database& database,
                                                 game_profile::GameProfileService& profiles,
                                                 std::string_view pairing_address,
                                                 std::string_view device_address,
                                                 std::string_view pairing_code);

// Fills the body of pair_wireless_device.
void attach_pairing_commands(std::vector<CommandRow>& table);

}  // namespace corvane::commands
