/*
 * Wraps the SQLite statement calls so that failures come back as Result texts and the handle is
 * finalized by its owner. The usual path is prepare, bind, then step until it returns false,
 * reading columns after each step that returned true. Bindings belong before the first step, since
 * the class has no reset. A moved-from Statement holds a null handle and is fit only for
 * destruction or assignment. exec stands apart and runs plain SQL text without a Statement.
 */
#include "db/statement.hpp"

#include <limits>
#include <string>

#include <sqlite3.h>

#include "db/error.hpp"

namespace corvane::db {

namespace {

// SQL NULL has no case of its own and falls to the default.
std::string_view type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "INTEGER";
        case SQLITE_FLOAT:
            return "REAL";
        case SQLITE_TEXT:
            return "TEXT";
        case SQLITE_BLOB:
            return "BLOB";
        default:
            return "NULL";
    }
}

std::string column_label(sqlite3_stmt* handle, int column) {
    const char* name = sqlite3_column_name(handle, column);
    if (name == nullptr)
        return fmt::format("column {}", column);
    return fmt::format("column {} (`{}`)", column, name);
}

// A BLOB in the key column reads as "Unreadable database row: column 0 (`key`) holds BLOB where
// TEXT is expected".
std::string wrong_type_text(sqlite3_stmt* handle, int column, std::string_view expected,
                            int found) {
    return fmt::format("Unreadable database row: {} holds {} where {} is expected",
                       column_label(handle, column), type_name(found), expected);
}

}  // namespace

common::Result<Statement> Statement::prepare(sqlite3* connection, std::string_view sql) {
    // SQLite takes the length as an int, and a negative length means "read up to the terminator",
    // which a string_view need not have. The error text comes from the code because the connection
    // has not seen this failure.
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return common::fail(db_error_text(SQLITE_TOOBIG));
    }
    sqlite3_stmt* handle = nullptr;
    // The null last argument discards the position of any remaining text, so a second statement in
    // sql would be ignored.
    const int rc =
        sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &handle, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(handle);
        return common::fail(db_error_text(connection));
    }
    // SQLite reports success with a null handle for blank text or a lone comment. Failing here
    // means a successful prepare holds a real statement.
    if (handle == nullptr)
        return common::fail("Empty SQL statement");
    return Statement(handle);
}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this test, a self-move would finalize the handle and then keep it.
    if (this != &other) {
        sqlite3_finalize(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    // Finalizing a null handle does nothing, which covers moved-from objects.
    sqlite3_finalize(handle_);
}

sqlite3* Statement::connection() const {
    return sqlite3_db_handle(handle_);
}

common::Result<void> Statement::bind_text(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before the
    // first step. A view with a null data pointer is bound as SQL NULL, not as empty text.
    if (sqlite3_bind_text64(handle_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK) {
        return common::fail(db_error_text(connection()));
    }
    return {};
}

common::Result<void> Statement::bind_integer(int index, std::int64_t value) {
    if (sqlite3_bind_int64(handle_, index, value) != SQLITE_OK) {
        return common::fail(db_error_text(connection()));
    }
    return {};
}

common::Result<void> Statement::bind_real(int index, double value) {
    // SQLite stores a NaN as NULL.
    if (sqlite3_bind_double(handle_, index, value) != SQLITE_OK) {
        return common::fail(db_error_text(connection()));
    }
    return {};
}

common::Result<void> Statement::bind_null(int index) {
    if (sqlite3_bind_null(handle_, index) != SQLITE_OK) {
        return common::fail(db_error_text(connection()));
    }
    return {};
}

common::Result<bool> Statement::step() {
    switch (sqlite3_step(handle_)) {
        case SQLITE_ROW:
            return true;
        case SQLITE_DONE:
            // Stop stepping after false: another step would run the statement again from the
            // start.
            return false;
        // A busy database ends up here too; nothing is retried.
        default:
            return common::fail(db_error_text(connection()));
    }
}

common::Result<void> Statement::run() {
    for (;;) {
        auto stepped = step();
        if (!stepped)
            return common::fail(std::move(stepped).error());
        if (!*stepped)
            return {};
    }
}

common::Result<std::string> Statement::text(int column) const {
    // The type must be read before sqlite3_column_text, since a conversion there would leave the
    // reported type undefined.
    const int type = sqlite3_column_type(handle_, column);
    if (type != SQLITE_TEXT)
        return common::fail(wrong_type_text(handle_, column, "TEXT", type));
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
    // Asked for after the text, so the size belongs to the UTF-8 form; using it keeps embedded
    // zero bytes.
    const int size = sqlite3_column_bytes(handle_, column);
    if (bytes == nullptr)
        return std::string();
    return std::string(bytes, static_cast<std::size_t>(size));
}

common::Result<std::optional<std::string>> Statement::optional_text(int column) const {
    // NULL is handled before text(), which would report it as a wrong type.
    if (sqlite3_column_type(handle_, column) == SQLITE_NULL)
        return std::optional<std::string>();
    auto value = text(column);
    if (!value)
        return common::fail(std::move(value).error());
    return std::optional<std::string>(std::move(*value));
}

common::Result<std::int64_t> Statement::int64(int column) const {
    const int type = sqlite3_column_type(handle_, column);
    // A REAL such as 1.0 fails here instead of being cut to an integer.
    if (type != SQLITE_INTEGER) {
        return common::fail(wrong_type_text(handle_, column, "INTEGER", type));
    }
    return static_cast<std::int64_t>(sqlite3_column_int64(handle_, column));
}

common::Result<std::optional<std::int64_t>> Statement::optional_int64(int column) const {
    if (sqlite3_column_type(handle_, column) == SQLITE_NULL)
        return std::optional<std::int64_t>();
    auto value = int64(column);
    if (!value)
        return common::fail(std::move(value).error());
    return std::optional<std::int64_t>(*value);
}

common::Result<std::optional<double>> Statement::optional_real(int column) const {
    const int type = sqlite3_column_type(handle_, column);
    if (type == SQLITE_NULL)
        return std::optional<double>();
    // An INTEGER 3 is read as 3.0, while a TEXT "3" fails.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
        return common::fail(wrong_type_text(handle_, column, "REAL", type));
    return std::optional<double>(sqlite3_column_double(handle_, column));
}

// Serves the integer templates in the header: 300 read as an 8-bit type ends in "holds 300, out of
// range".
std::string Statement::out_of_range_text(int column, std::int64_t value) const {
    return fmt::format("Unreadable database row: {} holds {}, out of range",
                       column_label(handle_, column), value);
}

common::Result<void> exec(sqlite3* connection, std::string_view sql) {
    // sqlite3_exec needs a terminated text.
    const std::string terminated(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(connection, terminated.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK)
        return {};
    // The message belongs to SQLite, so it is copied before being freed; if there is none, the
    // result code supplies the text.
    std::string text = message != nullptr ? std::string(message) : db_error_text(rc);
    sqlite3_free(message);
    return common::fail(std::move(text));
}

}  // namespace corvane::db
