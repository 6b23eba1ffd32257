#pragma once
// The configured device, game package and dry-run switch as the command bodies read them, afresh
// on every call.

#include <string>

#include "db/database.hpp"

namespace corvane::commands {

// `adb_device` trimmed at both ends when it holds a string; else (absent, another type, a failed
// read, which is not logged) the empty text.
std::string read_configured_device(db::Database& database);

// `app_package` exactly as stored when it holds a string (an empty one included); else
// "com.TechTreeGames.TheTower".
std::string read_configured_package(db::Database& database);

// True only when `dry_run` holds the JSON boolean true; absent, any other value (the text "true"
// included) and a failed read mean a real run.
bool read_dry_run(db::Database& database);

}  // namespace corvane::commands
