#pragma once
// At every start, each seeded setting the store lacks gets its first value: the environment's
// ADB_DEVICE or config.yaml for four keys, the built-in value for the others. Stored values never
// change.

#include "db/database.hpp"
#include "resources/config_file.hpp"

namespace corvane::lib {

// Seeds in the table's order. A failing read or write logs ERROR (target "app_lib") "Could not
// seed settings: {error}" and stops there; the keys written so far stay.
void seed_settings(db::Database& database, const resources::ConfigMap& config);

}  // namespace corvane::lib
