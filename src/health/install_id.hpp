#pragma once
// The installation's random id that every daily health report carries: read from the setting
// "health_install_id", made (a random UUID version 4) and stored when it is missing or not a text.

#include <string>

#include "common/random_id.hpp"
#include "db/database.hpp"

namespace corvane::health {

// The stored id when the setting holds a JSON text (used as it stands, the empty text too);
// otherwise a new id, stored for the next report (a failed store is ignored). Runs under one
// process-wide mutex, so reports built at the same moment agree on the new id. When the random
// source fails no weaker source stands in: the empty text is given and nothing is stored.
std::string health_install_id(db::Database& database,
                              const common::RandomByteSource& source = common::fill_random_bytes);

}  // namespace corvane::health
