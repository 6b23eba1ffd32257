/*
 * Reads three settings from the database and puts a fixed value in place of one that is absent,
 * unreadable or of the wrong type, so callers have no error to handle.
 */
#include "commands/configured.hpp"

#include "common/unicode.hpp"
#include "db/settings.hpp"

namespace corvane::commands {
namespace {

std::optional<std::string> stored_text(db::Database& database, std::string_view key) {
    auto read = db::get_setting(database, key);
    // The order matters: failed read, absent key, other JSON type. Each test makes the next
    // dereference valid.
    if (!read || !read->has_value() || !(*read)->is_string())
        return std::nullopt;
    return (*read)->get<std::string>();
}

}  // namespace

std::string read_configured_device(db::Database& database) {
    auto text = stored_text(database, "adb_device");
    return text ? std::string(common::trim_white_space(*text)) : std::string();
}

std::string read_configured_package(db::Database& database) {
    return stored_text(database, "app_package").value_or("com.TechTreeGames.TheTower");
}

bool read_dry_run(db::Database& database) {
    auto read = db::get_setting(database, "dry_run");
    return read && read->has_value() && (*read)->is_boolean() && (*read)->get<bool>();
}

}  // namespace corvane::commands
