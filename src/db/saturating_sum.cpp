/*
 * Gives the connection an SQL aggregate that keeps an integer total and a floating-point one side
 * by side. SQLite calls the step function for each row and the final function once per group, and
 * holds the state between them. Which total is returned is decided only at the end, since a
 * non-integer may arrive in the last row.
 */
#include "db/saturating_sum.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <limits>

#include "db/error.hpp"

namespace corvane::db {

namespace {

// The exact integer total is `sum + carry * 2^64`: `sum` wraps and `carry` counts the wraps.
struct SumState {
    std::int64_t sum;
    std::int64_t carry;
    double real_total;
    bool seen_value;
    bool seen_non_integer;
};

void sum_step(sqlite3_context* context, int, sqlite3_value** values) {
    // SQLite zero-fills the state on a group's first call, so the totals and flags need no
    // initialisation.
    auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, sizeof(SumState)));
    if (state == nullptr) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const int type = sqlite3_value_numeric_type(values[0]);
    if (type == SQLITE_NULL)
        return;
    state->seen_value = true;
    state->real_total += sqlite3_value_double(values[0]);
    if (type != SQLITE_INTEGER) {
        state->seen_non_integer = true;
        return;
    }
    const std::int64_t value = sqlite3_value_int64(values[0]);
    // The largest value plus 1 wraps `sum` to the smallest and sets `carry` to 1; adding -1 next
    // wraps it back and returns `carry` to 0, so a passing overflow does not distort the result.
    if (__builtin_add_overflow(state->sum, value, &state->sum))
        state->carry += value > 0 ? 1 : -1;
}

void sum_final(sqlite3_context* context) {
    // A size of 0 allocates nothing, so a group without rows gives null here.
    auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, 0));
    if (state == nullptr || !state->seen_value) {
        sqlite3_result_null(context);
    } else if (state->seen_non_integer) {
        sqlite3_result_double(context, state->real_total);
    } else if (state->carry > 0) {
        // Even with `sum` at its smallest, a carry of 1 puts the total at 2^63, one past the
        // largest value.
        sqlite3_result_int64(context, std::numeric_limits<std::int64_t>::max());
    } else if (state->carry < 0) {
        sqlite3_result_int64(context, std::numeric_limits<std::int64_t>::min());
    } else {
        sqlite3_result_int64(context, state->sum);
    }
}

}  // namespace

common::Result<void> register_saturating_sum(sqlite3* connection) {
    const int rc = sqlite3_create_function_v2(connection, "saturating_sum", 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                                              sum_step, sum_final, nullptr);
    if (rc != SQLITE_OK)
        return common::fail(db_error_text(connection));
    return {};
}

}  // namespace corvane::db
