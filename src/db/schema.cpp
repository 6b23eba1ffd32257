#include "db/schema.hpp"

namespace corvane::db {

std::string schema_batch() {
    std::string batch;
    // The name is quoted as SQLite writes it when the rebuild renames its table to claims, so a
    // fresh table and a rebuilt one have the same stored definition, byte for byte.
    batch += "CREATE TABLE IF NOT EXISTS \"claims\" (";
    batch += kClaimsColumns;
    batch += ");\n";
    batch += kClaimsIndexes;
    batch +=
        "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, "
        "value_json TEXT NOT NULL DEFAULT '{}');\n";
    batch +=
        "CREATE TABLE IF NOT EXISTS health_days (day TEXT PRIMARY KEY, state_json TEXT NOT NULL, "
        "sent INTEGER NOT NULL DEFAULT 0);\n";
    return batch;
}

}  // namespace corvane::db
