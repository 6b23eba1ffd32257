#pragma once
// Claims tables of older program versions, built with SQL, and rows the current program would
// never write (NULL or unreadable timestamps, negative amounts, a dry_run beyond 32 bits).

#include <string>

#include "support/sqlite_file.hpp"

namespace corvane::test {

enum class LegacyAmountColumn {
    missing,   // no gem_amount column at all
    nullable,  // gem_amount INTEGER, NULL allowed, no CHECK
};

// The claims table definition of that older version (without IF NOT EXISTS).
std::string legacy_claims_table_sql(LegacyAmountColumn amount);
void create_legacy_claims_table(const SqlConnection& sql, LegacyAmountColumn amount);

// One row; every field is an SQL literal, so a test can store NULL, 4294967296 or 'garbage'.
struct LegacyClaim {
    std::string id = "NULL";
    std::string timestamp = "'2026-08-25T10:00:00.000Z'";
    std::string automation_name = "'static_gem'";
    std::string gem_type = "'static'";
    std::string template_name = "NULL";
    std::string dry_run = "0";
    std::string gem_amount = "NULL";  // left out for a table without the column
};

void insert_legacy_claim(const SqlConnection& sql, const LegacyClaim& claim, bool with_amount);

}  // namespace corvane::test
