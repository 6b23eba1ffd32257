/*
 * Fixes how YAML text is read into YamlValue and how that becomes JSON. YamlValue::parse gives a
 * document or an error text; get and items then step into the document, and the typed accessors
 * answer with nothing when the value is of another kind. The conversion tests pass parsed
 * documents to yaml_to_json and compare the compact JSON text or the error, so a failure there
 * belongs to the conversion and not to the parser.
 */
#include "resources/yaml_view.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "json/value.hpp"

namespace corvane::resources {
namespace {

// Parses the text as the value of a one-key mapping and returns that value. A failed parse is
// recorded and gives a default YamlValue, so the caller goes on instead of reading an empty
// result; ASSERT_TRUE can't be used in a function that returns a value.
YamlValue value_of(const std::string& scalar_text) {
    auto doc = YamlValue::parse("v: " + scalar_text);
    EXPECT_TRUE(doc) << scalar_text;
    return doc ? doc->get("v") : YamlValue();
}

// A plain scalar gets its kind from its text, while quotes or !!str make it text whatever it looks
// like. An unknown tag such as !custom leaves that choice alone, and !!float turns 3 into a
// floating value. A leading zero does not mean octal: 012 is 12, but 0o17 is 15.
TEST(YamlView, ScalarsFollowTheCoreSchema) {
    struct Case {
        const char* text;
        YamlKind kind;
        // Empty where as_number must give nothing: for nulls, booleans and text.
        std::optional<double> number;
    } cases[] = {
        {"~", YamlKind::null, {}},
        {"null", YamlKind::null, {}},
        {"", YamlKind::null, {}},
        {"true", YamlKind::boolean, {}},
        {"False", YamlKind::boolean, {}},
        {"yes", YamlKind::text, {}},  // YAML 1.1 only
        {"12", YamlKind::unsigned_integer, 12},
        {"+12", YamlKind::unsigned_integer, 12},
        {"-12", YamlKind::signed_integer, -12},
        {"-0", YamlKind::unsigned_integer, 0},
        {"0x1F", YamlKind::unsigned_integer, 31},
        {"0o17", YamlKind::unsigned_integer, 15},
        {"0b101", YamlKind::text, {}},
        {"012", YamlKind::unsigned_integer, 12},
        {"18446744073709551615", YamlKind::unsigned_integer, 18446744073709551615.0},
        {"18446744073709551616", YamlKind::floating, 18446744073709551616.0},
        {"-9223372036854775808", YamlKind::signed_integer, -9223372036854775808.0},
        {"1.5", YamlKind::floating, 1.5},
        {"5.0", YamlKind::floating, 5.0},
        {".5", YamlKind::floating, 0.5},
        {"1e3", YamlKind::floating, 1000.0},
        {"-2.5E-1", YamlKind::floating, -0.25},
        {".inf", YamlKind::floating, HUGE_VAL},
        {"-.Inf", YamlKind::floating, -HUGE_VAL},
        {"1.2.3", YamlKind::text, {}},
        {"'1.5'", YamlKind::text, {}},
        {"\"12\"", YamlKind::text, {}},
        {"!!str 12", YamlKind::text, {}},
        {"!custom 1.5", YamlKind::floating, 1.5},
        {"!!float 3", YamlKind::floating, 3.0},
        {"templates/gem.png", YamlKind::text, {}},
    };
    for (const auto& c : cases) {
        const YamlValue v = value_of(c.text);
        EXPECT_EQ(v.kind(), c.kind) << c.text;
        // 18446744073709551615 and the number one above it round to the same double, 2^64, so for
        // those two rows the kind check is what tells them apart.
        EXPECT_EQ(v.as_number(), c.number) << c.text;
    }
    // NaN is kept out of the table because it compares unequal to itself, so the equality check
    // would fail.
    const YamlValue nan = value_of(".NaN");
    EXPECT_EQ(nan.kind(), YamlKind::floating);
    EXPECT_TRUE(std::isnan(nan.as_number().value()));
}

// An integer is given by each accessor whose range holds it: 7 by both, -7 only as signed. A
// floating value is not narrowed, so 7.0 is refused although it is whole.
TEST(YamlView, TypedAccessorsKeepIntegersAndFloatsApart) {
    EXPECT_EQ(value_of("7").as_i64(), 7);
    EXPECT_EQ(value_of("7").as_u64(), 7u);
    EXPECT_FALSE(value_of("7.0").as_i64());
    EXPECT_EQ(value_of("-7").as_i64(), -7);
    EXPECT_FALSE(value_of("-7").as_u64());
    // This is above the largest signed value, 9223372036854775807, and must be refused, not
    // wrapped round to -1.
    EXPECT_FALSE(value_of("18446744073709551615").as_i64());
    EXPECT_EQ(value_of("true").as_bool(), true);
    EXPECT_FALSE(value_of("'true'").as_bool());
    EXPECT_EQ(value_of("'true'").as_text(), "true");
    // Text is not made from other kinds: an unquoted 12 is a number and has no text form here.
    EXPECT_FALSE(value_of("12").as_text());
    EXPECT_EQ(value_of("!custom gem").as_text(), "gem");
    EXPECT_EQ(value_of("!custom gem").tag(), "!custom");
}

TEST(YamlView, MappingsSequencesAndTags) {
    const auto doc = YamlValue::parse(
        "section:\n  key: 1\n  list: !s [1, x, 2.5]\nother: [a]\ntagged: !box {x: 3}\n");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->kind(), YamlKind::mapping);
    EXPECT_EQ(doc->get("section").get("key").as_u64(), 1u);
    EXPECT_FALSE(doc->get("section").get("missing").present());
    EXPECT_FALSE(doc->get("other").get("key").present());  // not a mapping
    // get on an absent value gives another absent value, so a chain of lookups needs no check
    // between its steps.
    EXPECT_FALSE(doc->get("missing").get("key").present());
    const auto items = doc->get("section").get("list").items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].as_text(), "x");
    // A mapping has no items; its values are reached through get.
    EXPECT_TRUE(doc->get("section").items().empty());
    EXPECT_EQ(doc->get("tagged").get("x").as_u64(), 3u);
}

// The bracket opened in the first line is never closed, which is an error with a position. Empty
// text is no error: it reads as a null document.
TEST(YamlView, SyntaxErrorsSayWhere) {
    const auto bad = YamlValue::parse("a: [1, 2\nb: 3");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("Invalid YAML at line"), std::string::npos) << bad.error();
    const auto empty = YamlValue::parse("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->kind(), YamlKind::null);
}

// Keys that differ only in ill-formed UTF-8 would both become U+FFFD in the JSON form: one key,
// written twice.
TEST(YamlView, TextThatIsNotUtf8IsRefusedWithTheFirstBadOffset) {
    const std::string two_keys = "a\xf3: 1\na\xf2: 2\n";
    const auto refused = YamlValue::parse(two_keys);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid YAML: not UTF-8 text (the first bad byte is at offset 1)");
    // C0 AF is an overlong form of the slash, which UTF-8 forbids. The offset counts bytes: the é
    // before it takes two, so C0 stands at 15, where counting characters would give 14.
    const auto overlong = YamlValue::parse("ok: \"caf\xc3\xa9\"\nk: \xc0\xaf\n");
    ASSERT_FALSE(overlong);
    EXPECT_EQ(overlong.error(),
              "Invalid YAML: not UTF-8 text (the first bad byte is at offset 15)");
    EXPECT_TRUE(YamlValue::parse("caf\xc3\xa9: \"\xe2\x82\xac\"\n"));
}

// Keys become text: 1 turns into "1" and a null key into the empty string. Of a key written twice
// the first value stays, so v: 1 followed by v: 2 gives 1. A whole float keeps its fraction, as
// 5.0. Infinities, NaN and keys that are collections have no JSON form and fail the whole
// conversion.
TEST(YamlToJson, EachKindAsItReadsAndWhatJsonCannotHoldFails) {
    struct Case {
        const char* yaml;
        const char* json;   // the compact text, or null when it fails
        const char* error;  // the failure's text
    };
    const Case cases[] = {
        {"a:\n  b: [1, {c: x}]\n  d: {}\n", R"({"a":{"b":[1,{"c":"x"}],"d":{}}})", nullptr},
        {"v: ~", R"({"v":null})", nullptr},
        {"v: \"1\"", R"({"v":"1"})", nullptr},
        {"v: !!str 1", R"({"v":"1"})", nullptr},
        {"v: 18446744073709551615", R"({"v":18446744073709551615})", nullptr},
        {"v: -5", R"({"v":-5})", nullptr},
        {"v: 2.5", R"({"v":2.5})", nullptr},
        {"v: 5.0", R"({"v":5.0})", nullptr},
        {"v: [true, off, yes]", R"({"v":[true,"off","yes"]})", nullptr},
        {"1: one\n~: none\n", R"({"":"none","1":"one"})", nullptr},
        {"v: 1\nv: 2\n", R"({"v":1})", nullptr},
        {"[1, 2]", "[1,2]", nullptr},
        {"? [1, 2]\n: x\n", nullptr, "A YAML key that is a sequence or a mapping has no JSON form"},
        {"v: {w: [.nan]}", nullptr, "The YAML number .nan has no JSON form"},
        {"v: -.inf", nullptr, "The YAML number -.inf has no JSON form"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaml);
        const auto doc = YamlValue::parse(c.yaml);
        ASSERT_TRUE(doc) << doc.error();
        const auto converted = yaml_to_json(*doc);
        // A row sets either json or error, and the null one tells which outcome to expect.
        if (c.json != nullptr) {
            ASSERT_TRUE(converted) << converted.error();
            EXPECT_EQ(json::to_compact_text(*converted), c.json);
        } else {
            ASSERT_FALSE(converted);
            EXPECT_EQ(converted.error(), c.error);
        }
    }
}

TEST(YamlToJson, AliasesThatRepeatWithoutEndStopAtTheNodeLimit) {
    // Ten levels of ten aliases each: 10^10 nodes once expanded.
    std::string text = "a0: &a0 [1, 1, 1, 1, 1, 1, 1, 1, 1, 1]\n";
    // Each level is a list of ten aliases to the level before, so level 1 reads "a1: &a1 [*a0,
    // *a0, ...]". The text grows by one line a level while the expanded tree grows tenfold.
    for (int level = 1; level <= 10; ++level) {
        const std::string previous = "*a" + std::to_string(level - 1);
        text += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
        for (int i = 0; i < 10; ++i)
            text += (i ? ", " : "") + previous;
        text += "]\n";
    }
    // Parsing must succeed on this text; the node limit belongs to the conversion.
    const auto doc = YamlValue::parse(text);
    ASSERT_TRUE(doc) << doc.error();
    const auto converted = yaml_to_json(*doc);
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error(), "The YAML value is too large for JSON (more than 100000 nodes)");
    // One list for a3, 10 for a2, 100 for a1, 1,000 for a0 and 10,000 numbers make 11,111, well
    // under the limit.
    EXPECT_TRUE(yaml_to_json(doc->get("a3")));  // 11,111 nodes
}

}  // namespace
}  // namespace corvane::resources
