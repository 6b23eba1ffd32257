/*
 * Checks that an optional pair of integers is written as a two-element array, and an absent one as
 * an explicit null.
 */
#include "json/int_pair_fields.hpp"

#include <gtest/gtest.h>

namespace corvane::json {
namespace {

TEST(IntPairFields, ArrayOfBothOrNull) {
    Value object = Value::object();
    ser_field_opt_int_pair(object, "maximize", IntPair{1, -5});
    ser_field_opt_int_pair(object, "none", std::nullopt);
    EXPECT_EQ(to_compact_text(object), R"({"maximize":[1,-5],"none":null})");
}

}  // namespace
}  // namespace corvane::json
