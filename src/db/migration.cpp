#include "db/migration.hpp"

namespace corvane::db {

// Nothing to migrate yet: the current schema is the only one this build knows.
common::Result<void> migrate_claim_rewards(sqlite3* /*connection*/,
                                           const std::filesystem::path& /*path*/,
                                           const common::Clock& /*clock*/,
                                           const std::string& /*vfs_name*/) {
    return {};
}

}  // namespace corvane::db
