#pragma once
// Plain SQL for the store's tests: rows the program would never write, and a look at the file the
// way an outside program has it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace corvane::test {

// Runs SQL on a connection it does not own.
class SqlConnection {
public:
    explicit SqlConnection(sqlite3* handle) : handle_(handle) {}

    sqlite3* handle() const { return handle_; }

    // Runs statements; throws with SQLite's message when one fails.
    void exec(std::string_view sql) const;

    // Every row of a query, each value as text (NULL as "NULL", a BLOB as "BLOB:<bytes>").
    std::vector<std::vector<std::string>> rows(std::string_view sql) const;
    // The first column of the first row, or none without a row.
    std::optional<std::string> value(std::string_view sql) const;

protected:
    sqlite3* handle_ = nullptr;
};

// Appends the SQL text of every statement the connection starts to `statements` (nullptr stops).
void record_statements(sqlite3* connection, std::vector<std::string>* statements);

// A second connection of its own to a database file, with SQLite's default VFS.
class SqliteFile : public SqlConnection {
public:
    // Opens (creating when absent) `path`; throws when it cannot.
    explicit SqliteFile(const std::filesystem::path& path);
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;
};

}  // namespace corvane::test
