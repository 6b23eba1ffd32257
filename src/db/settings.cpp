/*
 * Reads and writes the settings table, turning JSON values into compact text on the way in and
 * parsing them on the way out. Each public function does its database work in a callback given to
 * run_locked, which supplies the connection. Both setters go through upsert_setting, so single and
 * grouped writes store the same text form. enabled_automations depends on that form, since it
 * compares the stored text itself instead of parsing it.
 */
#include "db/settings.hpp"

#include <utility>

#include "db/run_locked.hpp"
#include "db/setting_rows.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace corvane::db {

namespace {

constexpr std::string_view kEnginePrefix = "engine.";
constexpr std::string_view kAutomationPrefix = "automation.";
constexpr std::string_view kEnabledSuffix = ".enabled";

// Corrupt stored text reads as null, without a log line.
json::Value parse_stored(std::string_view text) {
    auto parsed = json::parse_json_value(text);
    return parsed ? std::move(*parsed) : json::Value(nullptr);
}

// A stored value that is not text (a BLOB written by another program) reads as null too.
json::Value stored_value(const Statement& row, int column) {
    // Statement::text fails for any type but TEXT, so SQL NULL and numbers take the null path as
    // well.
    auto text = row.text(column);
    return text ? parse_stored(*text) : json::Value(nullptr);
}

}  // namespace

common::Result<std::optional<json::Value>> get_setting(Database& database, std::string_view key) {
    using Outcome = common::Result<std::optional<json::Value>>;
    return detail::run_locked(database, [&](sqlite3* connection) -> Outcome {
        auto statement =
            Statement::prepare(connection, "SELECT value_json FROM settings WHERE key = ?1");
        if (!statement)
            return common::fail(std::move(statement).error());
        if (auto bound = statement->bind_text(1, key); !bound)
            return common::fail(bound.error());
        auto stepped = statement->step();
        if (!stepped)
            return common::fail(std::move(stepped).error());
        // No row gives an empty optional, which callers can tell apart from a stored JSON null.
        if (!*stepped)
            return std::optional<json::Value>();
        return std::optional<json::Value>(stored_value(*statement, 0));
    });
}

common::Result<void> set_setting(Database& database, std::string_view key,
                                 const json::Value& value) {
    return detail::run_locked(database, [&](sqlite3* connection) {
        return detail::upsert_setting(connection, key, value);
    });
}

common::Result<void> set_settings(Database& database, const SettingsPatch& patch) {
    return detail::run_locked(database, [&](sqlite3* connection) {
        // The transaction wraps the whole loop on one connection; an empty patch writes nothing
        // and succeeds.
        return detail::in_transaction(connection, [&]() -> common::Result<void> {
            for (const auto& [key, value] : patch) {
                // Returning the failure stops the loop at once and hands the error to
                // in_transaction, so later entries are not tried.
                if (auto stored = detail::upsert_setting(connection, key, value); !stored)
                    return stored;
            }
            return {};
        });
    });
}

common::Result<json::Value> list_settings(Database& database) {
    return detail::run_locked(database, [&](sqlite3* connection) -> common::Result<json::Value> {
        // There is no ORDER BY, so the order of keys in the result is up to the JSON object.
        auto statement = Statement::prepare(connection, "SELECT key, value_json FROM settings");
        if (!statement)
            return common::fail(std::move(statement).error());
        json::Value listed = json::Value::object();
        for (;;) {
            auto stepped = statement->step();
            if (!stepped)
                return common::fail(std::move(stepped).error());
            if (!*stepped)
                return listed;
            auto key = statement->text(0);
            // The trailing dot matters: "engine.desired_running" is skipped, while a key such as
            // "engine_x" is listed. A row with a readable key but a value that is not text is
            // still listed, as null.
            if (!key || key->starts_with(kEnginePrefix))
                continue;
            listed[*key] = stored_value(*statement, 1);
        }
    });
}

common::Result<std::vector<std::string>> enabled_automations(Database& database) {
    using Outcome = common::Result<std::vector<std::string>>;
    return detail::run_locked(database, [&](sqlite3* connection) -> Outcome {
        // LIKE ignores ASCII case; the exact-case check below drops keys in other letter case.
        auto statement =
            Statement::prepare(connection,
                               "SELECT key FROM settings WHERE key LIKE 'automation.%.enabled' "
                               "AND value_json = 'true' ORDER BY key");
        if (!statement)
            return common::fail(std::move(statement).error());
        std::vector<std::string> names;
        for (;;) {
            auto stepped = statement->step();
            if (!stepped)
                return common::fail(std::move(stepped).error());
            if (!*stepped)
                return names;
            auto key = statement->text(0);
            // A key that is not text fails the whole call here, whereas list_settings skips such a
            // row.
            if (!key)
                return common::fail(std::move(key).error());
            // The length test keeps the subtraction below from wrapping. "automation.enabled" has
            // 18 bytes and both the prefix (11) and the suffix (8), because they share the dot;
            // the minimum of 19 rules it out.
            if (key->size() < kAutomationPrefix.size() + kEnabledSuffix.size() ||
                !key->starts_with(kAutomationPrefix) || !key->ends_with(kEnabledSuffix)) {
                continue;
            }
            // For "automation.static_gem.enabled", 29 bytes long, this takes 29 - 11 - 8 = 10
            // bytes from offset 11, giving "static_gem".
            names.push_back(
                key->substr(kAutomationPrefix.size(),
                            key->size() - kAutomationPrefix.size() - kEnabledSuffix.size()));
        }
    });
}

namespace detail {

// Opens no transaction of its own, so it can run inside one held by the caller. On an existing key
// only value_json changes; the row itself stays.
common::Result<void> upsert_setting(sqlite3* connection, std::string_view key,
                                    const json::Value& value) {
    const std::string text = json::to_compact_text(value);
    auto statement = Statement::prepare(connection,
                                        "INSERT INTO settings (key, value_json) VALUES (?1, ?2) "
                                        "ON CONFLICT(key) DO UPDATE SET value_json = "
                                        "excluded.value_json");
    if (!statement)
        return common::fail(std::move(statement).error());
    if (auto bound = statement->bind_text(1, key); !bound)
        return bound;
    if (auto bound = statement->bind_text(2, text); !bound)
        return bound;
    // Preparing and binding change nothing in the table; the write happens when the statement is
    // stepped.
    return statement->run();
}

}  // namespace detail

}  // namespace corvane::db
