#pragma once
// A prepared statement that finalizes itself, with binding and typed column reads.
//
// Column reads are strict: a text column accepts only SQLite TEXT and an integer column only
// INTEGER within the target type, so a stray value written outside the program fails its row
// instead of being converted silently.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "common/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::db {

class Statement {
public:
    // Prepares one statement; a failure gives db_error_text of the connection.
    static common::Result<Statement> prepare(sqlite3* connection, std::string_view sql);

    Statement(Statement&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as in the SQL text (?1, ?2, ...).
    common::Result<void> bind_text(int index, std::string_view text);
    common::Result<void> bind_integer(int index, std::int64_t value);
    common::Result<void> bind_real(int index, double value);
    common::Result<void> bind_null(int index);

    // One step: true when a row is ready to read, false when the statement has finished.
    common::Result<bool> step();
    // Steps until the statement has finished, for statements whose rows are not read.
    common::Result<void> run();

    // Columns are numbered from 0 in the order the query selects them.
    common::Result<std::string> text(int column) const;
    common::Result<std::optional<std::string>> optional_text(int column) const;
    common::Result<std::int64_t> int64(int column) const;
    common::Result<std::optional<std::int64_t>> optional_int64(int column) const;
    // REAL, or an INTEGER taken as a double.
    common::Result<std::optional<double>> optional_real(int column) const;

    template <std::integral I>
    common::Result<I> integer(int column) const {
        auto value = int64(column);
        if (!value)
            return common::fail(std::move(value).error());
        if (!std::in_range<I>(*value))
            return common::fail(out_of_range_text(column, *value));
        return static_cast<I>(*value);
    }

    template <std::integral I>
    common::Result<std::optional<I>> optional_integer(int column) const {
        auto value = optional_int64(column);
        if (!value)
            return common::fail(std::move(value).error());
        if (!value->has_value())
            return std::optional<I>();
        if (!std::in_range<I>(**value))
            return common::fail(out_of_range_text(column, **value));
        return std::optional<I>(static_cast<I>(**value));
    }

    sqlite3_stmt* handle() const { return handle_; }
    sqlite3* connection() const;

private:
    explicit Statement(sqlite3_stmt* handle) : handle_(handle) {}
    std::string out_of_range_text(int column, std::int64_t value) const;

    sqlite3_stmt* handle_;
};

// Runs a text of one or more statements whose rows are not needed (PRAGMAs, the schema batch,
// BEGIN/COMMIT). Statements before a failing one stay applied.
common::Result<void> exec(sqlite3* connection, std::string_view sql);

}  // namespace corvane::db
