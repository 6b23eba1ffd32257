/*
 * Builds JSON through the single-field writers and through a streaming text builder, then compares
 * the compact text byte for byte. The field writers store into a Value object, so its text has
 * sorted keys whatever the call order, while the builder emits keys in the order they are
 * announced. A record written field by field is also read back through its descriptor, which ties
 * writers and readers to the same rules for null and numbers. Each case builds its own object or
 * builder, so no state passes between them.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "json/bounds_fields.hpp"
#include "json/compact_text_builder.hpp"
#include "json/field_writers.hpp"
#include "json/probe_records.hpp"

namespace corvane::json {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

TEST(FieldWriters, EveryWriterPresentValues) {
    Value object = Value::object();
    write_json_field_u32(object, "u32", 4294967295u);
    // This is 2^64 - 1, which neither a signed 64-bit integer nor a double can hold exactly, so
    // any detour through those types would change the digits compared below.
    write_json_field_u64(object, "u64", 18446744073709551615u);
    write_json_field_i32(object, "i32", std::numeric_limits<std::int32_t>::min());
    write_json_field_i64(object, "i64", -5);
    // A whole-number double must keep its fraction in the text: 5.0 is expected as 5.0, not 5, so
    // it stays distinguishable from an integer.
    write_json_field_f64(object, "f64", 5.0);
    write_json_field_bool(object, "bool", true);
    write_json_field_str(object, "str", std::string_view("borrowed"));
    write_json_field_text(object, "text", std::string("owned"));
    write_json_field_text_list(object, "text_list", {"a", "b"});
    write_json_field_opt_u16(object, "opt_u16", std::uint16_t{65535});
    write_json_field_opt_u32(object, "opt_u32", 7u);
    write_json_field_opt_u64(object, "opt_u64", 8u);
    write_json_field_opt_i32(object, "opt_i32", -9);
    write_json_field_opt_i64(object, "opt_i64", 10);
    write_json_field_opt_f64(object, "opt_f64", 0.1);
    write_json_field_opt_bool(object, "opt_bool", false);
    write_json_field_opt_text(object, "opt_text", std::string("t"));
    EXPECT_EQ(to_compact_text(object),
              R"({"bool":true,"f64":5.0,"i32":-2147483648,"i64":-5,"opt_bool":false,)"
              R"("opt_f64":0.1,"opt_i32":-9,"opt_i64":10,"opt_text":"t","opt_u16":65535,)"
              R"("opt_u32":7,"opt_u64":8,"str":"borrowed","text":"owned","text_list":["a","b"],)"
              R"("u32":4294967295,"u64":18446744073709551615})");
    // Non-negative signed values are held unsigned.
    write_json_field_i64(object, "i64", 5);
    // Zero counts as non-negative. The field held the signed -9 until now, so this also shows that
    // a rewrite changes the stored number kind and not just the number.
    write_json_field_opt_i32(object, "opt_i32", 0);
    EXPECT_TRUE(object["i64"].is_number_unsigned());
    EXPECT_TRUE(object["opt_i32"].is_number_unsigned());
    // Still the negative minimum from the first round of writes, which has no unsigned form.
    EXPECT_FALSE(object["i32"].is_number_unsigned());
}

TEST(FieldWriters, AbsentAndNonFiniteBecomeNullWithTheKeyKept) {
    Value object = Value::object();
    write_json_field_opt_u16(object, "a", std::nullopt);
    write_json_field_opt_u32(object, "b", std::nullopt);
    write_json_field_opt_u64(object, "c", std::nullopt);
    write_json_field_opt_i32(object, "d", std::nullopt);
    write_json_field_opt_i64(object, "e", std::nullopt);
    write_json_field_opt_f64(object, "f", std::nullopt);
    write_json_field_opt_bool(object, "g", std::nullopt);
    write_json_field_opt_text(object, "h", std::nullopt);
    // JSON has no spelling for NaN or the infinities. The plain and the optional double writer
    // must both turn them into null and still keep the key.
    write_json_field_f64(object, "nan", nan);
    write_json_field_f64(object, "inf", inf);
    write_json_field_f64(object, "minus_inf", -inf);
    write_json_field_opt_f64(object, "opt_nan", nan);
    write_json_field_opt_f64(object, "opt_inf", inf);
    EXPECT_EQ(to_compact_text(object),
              R"({"a":null,"b":null,"c":null,"d":null,"e":null,"f":null,"g":null,"h":null,)"
              R"("inf":null,"minus_inf":null,"nan":null,"opt_inf":null,"opt_nan":null})");
}

TEST(FieldWriters, KeysSortedAndASecondWriteReplaces) {
    Value object = Value::object();
    write_json_field_text(object, "checkpoint", "free_tapped");
    write_json_field_opt_i64(object, "gem_amount", 5);
    write_json_field_opt_i64(object, "next_available_at", std::nullopt);
    write_json_field_opt_i64(object, "intent_at", 1);
    // The second write for this key: 5 gives way to 6, and the text holds the key once.
    write_json_field_opt_i64(object, "gem_amount", 6);
    EXPECT_EQ(
        to_compact_text(object),
        R"({"checkpoint":"free_tapped","gem_amount":6,"intent_at":1,"next_available_at":null})");
}

TEST(FieldWriters, UnitEnumWritesTheVariantName) {
    Value object = Value::object();
    write_json_field_unit_enum(object, "mode", test::probe_mode_descriptor(),
                               test::ProbeMode::done);
    write_json_field_unit_enum(object, "first", test::probe_mode_descriptor(),
                               test::ProbeMode::idle);
    EXPECT_EQ(to_compact_text(object), R"({"first":"idle","mode":"done"})");
}

TEST(FieldWriters, WrittenRecordReadsBack) {
    Value object = Value::object();
    write_json_field_unit_enum(object, "mode", test::probe_mode_descriptor(),
                               test::ProbeMode::busy);
    write_json_field_u32(object, "count", 4294967295u);
    write_json_field_opt_text(object, "label", std::nullopt);
    write_json_field_opt_i64(object, "limit", -3);
    // Makes the record unreadable on purpose, with ratio as the one field that fails; label may
    // stay null because its field is optional.
    write_json_field_f64(object, "ratio", nan);
    // A non-finite double was written as null, which a plain double field refuses.
    EXPECT_EQ(read_record(test::probe_descriptor(), object).error(),
              "invalid type: null, expected f64");
    write_json_field_f64(object, "ratio", 0.25);
    // Reads from text this time, so number formatting and parsing are covered too, not just the
    // in-memory object used for the failing read.
    const auto probe = read_record_text(test::probe_descriptor(), to_compact_text(object));
    ASSERT_TRUE(probe.has_value()) << probe.error();
    EXPECT_EQ(probe->count, 4294967295u);
    EXPECT_EQ(probe->limit, -3);
    EXPECT_EQ(probe->label, std::nullopt);
    EXPECT_EQ(probe->ratio, 0.25);
}

TEST(BoundsFields, WriteSortedKeysOrNull) {
    Value object = Value::object();
    // The initializer order is x, y, width, height, as the expected text shows: 1, -2, 30, 40
    // becomes width 30 and height 40.
    ser_field_bounds(object, "box", common::Bounds{1, -2, 30, 40});
    ser_field_opt_bounds(object, "none", std::nullopt);
    ser_field_opt_bounds(object, "some", common::Bounds{0, 0, 5, 6});
    EXPECT_EQ(to_compact_text(object),
              R"({"box":{"height":40,"width":30,"x":1,"y":-2},"none":null,)"
              R"("some":{"height":6,"width":5,"x":0,"y":0}})");
}

TEST(CompactTextBuilder, DeclaredOrderOutsideSortedKeysInsideValues) {
    CompactTextBuilder text;
    text.begin_object();
    text.key("zeta");
    text.write_u64(18446744073709551615u);
    text.key("alpha");
    text.write_i64(-4);
    text.key("ratio");
    text.write_f64(5.0);
    text.key("bad");
    text.write_f64(nan);
    text.key("name");
    text.write_text("a\"b\x01\xFF");
    text.key("map");
    // A ready-made Value keeps its own sorted order, so a precedes b here although the surrounding
    // builder leaves zeta before alpha.
    text.write_value(Value{{"b", 1}, {"a", 2}});
    text.key("nested");
    text.begin_object();
    text.key("y");
    text.write_bool(false);
    text.key("x");
    text.write_optional(std::optional<std::int64_t>{});
    text.end_object();
    text.key("list");
    text.begin_array();
    text.write_u64(1);
    text.write_optional(std::optional<std::string>("s"));
    // An empty object as the last array element checks that the separating comma is written before
    // it and none after it.
    text.begin_object();
    text.end_object();
    text.end_array();
    text.end_object();
    // finish is called on an rvalue, so the builder is given up here and is not used again.
    const std::string out = std::move(text).finish();
    EXPECT_EQ(out,
              "{\"zeta\":18446744073709551615,\"alpha\":-4,\"ratio\":5.0,\"bad\":null,"
              "\"name\":\"a\\\"b\\u0001\xEF\xBF\xBD\",\"map\":{\"a\":2,\"b\":1},"
              "\"nested\":{\"y\":false,\"x\":null},\"list\":[1,\"s\",{}]}");
    // The exact comparison alone would accept malformed text if the expectation were malformed
    // too; parsing rules that out.
    EXPECT_TRUE(parse_json_value(out).has_value());
}

}  // namespace
}  // namespace corvane::json
