#pragma once
// get_settings and patch_settings: the settings object, and a patch filtered, checked key by key
// and stored whole or not at all. A patch naming adb_device then connects the configured device
// and makes the game profile start over for it.

#include <functional>
#include <string_view>

#include "commands/command_table.hpp"
#include "common/result.hpp"
#include "db/database.hpp"
#include "json/value.hpp"

namespace corvane::commands {

// Filters the patch, refuses it at the first key validate_setting refuses, stores the rest in one
// transaction and gives the settings object read back; or the refusal or the store's text.
common::Result<json::Value> apply_settings_patch(db::Database& database,
                                                 json::Value::object_t patch);

// Hands the bodies of get_settings and patch_settings to `attach`.
void attach_settings_commands(const std::function<void(std::string_view, CommandBody)>& attach);

}  // namespace corvane::commands
