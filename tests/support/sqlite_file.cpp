/*
 * Runs plain SQL through the SQLite C API and turns its error codes into exceptions. SqlConnection
 * works on a borrowed handle, while SqliteFile opens its own, hands it to the base and closes it
 * on destruction.
 */
#include "support/sqlite_file.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace corvane::test {

SqliteFile::SqliteFile(const std::filesystem::path& path) : SqlConnection(nullptr) {
    if (sqlite3_open_v2(path.c_str(), &handle_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle that carries the message. The text is copied
        // before the close, which is needed here because the destructor does not run when a
        // constructor throws.
        std::string text = handle_ != nullptr ? sqlite3_errmsg(handle_) : "out of memory";
        sqlite3_close(handle_);
        throw std::runtime_error("could not open " + path.string() + ": " + text);
    }
    // A statement that meets another connection's lock retries for up to 5 seconds before it
    // reports busy.
    sqlite3_busy_timeout(handle_, 5000);
}

void record_statements(sqlite3* connection, std::vector<std::string>* statements) {
    if (statements == nullptr) {
        sqlite3_trace_v2(connection, 0, nullptr, nullptr);
        return;
    }
    // SQLite keeps the bare pointer, so the vector must outlive the tracing.
    sqlite3_trace_v2(
        connection, SQLITE_TRACE_STMT,
        [](unsigned, void* seen, void*, void* sql) {
            static_cast<std::vector<std::string>*>(seen)->emplace_back(
                static_cast<const char*>(sql));
            return 0;
        },
        statements);
}

SqliteFile::~SqliteFile() {
    sqlite3_close_v2(handle_);
}

void SqlConnection::exec(std::string_view sql) const {
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    const std::string terminated(sql);
    char* error = nullptr;
    if (sqlite3_exec(handle_, terminated.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string text = error != nullptr ? error : sqlite3_errmsg(handle_);
        sqlite3_free(error);
        throw std::runtime_error(text + " in: " + terminated);
    }
}

std::vector<std::vector<std::string>> SqlConnection::rows(std::string_view sql) const {
    sqlite3_stmt* statement = nullptr;
    // The length is passed, so no terminator is needed. Only the first statement in the text is
    // compiled.
    if (sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &statement,
                           nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string(sqlite3_errmsg(handle_)) + " in: " + std::string(sql));
    }
    std::vector<std::vector<std::string>> result;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            // The type is read first because fetching the value may convert it. The byte count
            // comes after the fetch and keeps zero bytes inside a value.
            const int type = sqlite3_column_type(statement, column);
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
            const std::string value(
                bytes == nullptr ? "" : bytes,
                static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
            if (type == SQLITE_NULL) {
                row.emplace_back("NULL");
            } else if (type == SQLITE_BLOB) {
                row.push_back("BLOB:" + value);
            } else {
                row.push_back(value);
            }
        }
        result.push_back(std::move(row));
    }
    // The statement is released before the check, so a failed step does not leak it.
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(handle_));
    return result;
}

std::optional<std::string> SqlConnection::value(std::string_view sql) const {
    auto all = rows(sql);
    // A NULL in the first column comes back as the text "NULL", not as nullopt.
    if (all.empty() || all.front().empty())
        return std::nullopt;
    return all.front().front();
}

}  // namespace corvane::test
