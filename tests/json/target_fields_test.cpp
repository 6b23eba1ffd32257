/*
 * Checks the JSON written for a target: its bounds and confidence, and the field helper that takes
 * an optional target.
 */
#include "json/target_fields.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "json/value.hpp"

namespace corvane::json {
namespace {

// Compares exact text, which pins key order and number form: a confidence of 1.0 must not shrink
// to 1.
TEST(TargetJson, BoundsFirstAndNullForANonFiniteConfidence) {
    const common::Target found{common::Bounds{10, -20, 30, 40}, 0.875};
    EXPECT_EQ(to_compact_text(target_json(found)),
              R"({"bounds":{"height":40,"width":30,"x":10,"y":-20},"confidence":0.875})");
    // JSON has no NaN, so it is written as null and the key stays.
    const common::Target unknown{common::Bounds{}, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(to_compact_text(target_json(unknown)),
              R"({"bounds":{"height":0,"width":0,"x":0,"y":0},"confidence":null})");
    const common::Target whole{common::Bounds{1, 2, 3, 4}, 1.0};
    EXPECT_EQ(to_compact_text(target_json(whole)),
              R"({"bounds":{"height":4,"width":3,"x":1,"y":2},"confidence":1.0})");
}

TEST(TargetJson, OptionalFieldWritesNullWhenAbsent) {
    Value object = Value::object();
    // An absent target still writes its key, so readers find claim with null.
    ser_field_opt_target(object, "claim", std::nullopt);
    ser_field_opt_target(object, "navigation", common::Target{common::Bounds{1, 2, 3, 4}, 1.0});
    EXPECT_EQ(to_compact_text(object),
              R"({"claim":null,"navigation":{"bounds":{"height":4,"width":3,"x":1,"y":2},)"
              R"("confidence":1.0}})");
}

}  // namespace
}  // namespace corvane::json
