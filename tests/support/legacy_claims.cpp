/*
 * Builds claims tables and rows by joining SQL text and running it on the caller's connection. The
 * table's column choice and a row's with_amount have to agree, since an INSERT that names
 * gem_amount fails where the column is missing.
 */
#include "support/legacy_claims.hpp"

namespace corvane::test {

std::string legacy_claims_table_sql(LegacyAmountColumn amount) {
    std::string sql =
        "CREATE TABLE claims (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT, "
        "automation_name TEXT NOT NULL, gem_type TEXT NOT NULL, template TEXT, x INTEGER, "
        "y INTEGER, confidence REAL, dry_run INTEGER NOT NULL DEFAULT 0";
    if (amount == LegacyAmountColumn::nullable)
        sql += ", gem_amount INTEGER";
    return sql + ")";
}

void create_legacy_claims_table(const SqlConnection& sql, LegacyAmountColumn amount) {
    sql.exec(legacy_claims_table_sql(amount));
}

void insert_legacy_claim(const SqlConnection& sql, const LegacyClaim& claim, bool with_amount) {
    std::string columns = "id, timestamp, automation_name, gem_type, template, dry_run";
    // Values go in as they are, so text must bring its own quotes; a NULL id lets SQLite assign
    // the next one.
    std::string values = claim.id + ", " + claim.timestamp + ", " + claim.automation_name + ", " +
                         claim.gem_type + ", " + claim.template_name + ", " + claim.dry_run;
    if (with_amount) {
        columns += ", gem_amount";
        values += ", " + claim.gem_amount;
    }
    sql.exec("INSERT INTO claims (" + columns + ") VALUES (" + values + ")");
}

}  // namespace corvane::test
