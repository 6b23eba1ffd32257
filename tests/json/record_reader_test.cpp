/*
 * Tests reading JSON into records through descriptors, either from a parsed value with read_record
 * or straight from text with read_record_text. The summary overloads turn a record into one line,
 * and outcome turns a result into that line or its error message, so a whole read compares as a
 * single string. A shared table of cases runs through read_value_mode and read_text_mode, which
 * pick the descriptor from a Rec tag. The later tests cover what the table does not: syntax
 * faults, repeated keys, nesting depth, custom field readers, defaults that are not empty, and the
 * field data a descriptor exposes.
 */
#include "json/record_reader.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "json/probe_records.hpp"
#include "json/text_forms.hpp"

namespace corvane::json {
namespace {

using namespace corvane::json::test;

// The quotes keep a present string apart from a missing one: a label holding the word absent
// prints as "absent" in quotes, a missing label prints the bare word.
std::string optional_text(const std::optional<std::string>& value) {
    return value ? "\"" + *value + "\"" : "absent";
}
std::string optional_number(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : "absent";
}

// All five fields go into the line, so a field that was left out of the input shows up with
// whatever value the reader gave it.
std::string summary(const Probe& probe) {
    return fmt::format("{}, {}, label {}, limit {}, ratio {}",
                       probe_mode_descriptor().name(probe.mode), probe.count,
                       optional_text(probe.label), optional_number(probe.limit),
                       double_text(probe.ratio));
}
std::string summary(const Window& window) {
    return fmt::format("start {}, span {}, stop {}", window.start, window.span, window.stop);
}
std::string summary(const Holder& holder) {
    return holder.window ? "window " + summary(*holder.window) : "window absent";
}
// Counts are printed in the container's own order, not that of the input: the table feeds b before
// a and expects "counts a=1 b=2".
std::string summary(const Bag& bag) {
    std::string out = "ids";
    for (const auto id : bag.ids)
        out += " " + std::to_string(id);
    out += "; counts";
    for (const auto& [key, count] : bag.counts)
        out += fmt::format(" {}={}", key, count);
    return out;
}
std::string summary(const ToggleBox& box) {
    return toggle_descriptor().name(box.value);
}
std::string summary(const OnlyBox& box) {
    return only_descriptor().name(box.value);
}

// The descriptors have different types, so a table row cannot hold one directly. The row holds
// this tag instead, and the two read functions map it to a descriptor.
enum class Rec { probe, window, holder, bag, toggle, only };

// The "ok: " prefix keeps a success from matching an expected error. The error itself is returned
// unchanged, so the tests compare messages word for word.
template <class R>
std::string outcome(const common::Result<R>& read) {
    return read ? "ok: " + summary(*read) : read.error();
}

// The record or the exact message, reading from a parsed value or straight from the text.
std::string read_value_mode(Rec rec, const std::string& text) {
    // The text is parsed first, so in this mode the record reader sees neither positions nor
    // repeated keys; its messages carry no line or column.
    const auto value = parse_json_value(text);
    // A text that does not parse gets its own wording, so a mistyped row fails visibly and is not
    // taken for a message from the record reader.
    if (!value)
        return "unparsable test input: " + value.error();
    switch (rec) {
        case Rec::probe:
            return outcome(read_record(probe_descriptor(), *value));
        case Rec::window:
            return outcome(read_record(window_descriptor(), *value));
        case Rec::holder:
            return outcome(read_record(holder_descriptor(), *value));
        case Rec::bag:
            return outcome(read_record(bag_descriptor(), *value));
        case Rec::toggle:
            return outcome(read_record(toggle_box_descriptor(), *value));
        case Rec::only:
            return outcome(read_record(only_box_descriptor(), *value));
    }
    // Each enumerator returns inside the switch. This line only gives the function a value on the
    // path where none of the cases matches.
    return "";
}

// There is no separate parse here: syntax faults and record faults both come out of
// read_record_text, in the order in which the text is read. A new Rec value needs a case here and
// in read_value_mode.
std::string read_text_mode(Rec rec, const std::string& text) {
    switch (rec) {
        case Rec::probe:
            return outcome(read_record_text(probe_descriptor(), text));
        case Rec::window:
            return outcome(read_record_text(window_descriptor(), text));
        case Rec::holder:
            return outcome(read_record_text(holder_descriptor(), text));
        case Rec::bag:
            return outcome(read_record_text(bag_descriptor(), text));
        case Rec::toggle:
            return outcome(read_record_text(toggle_box_descriptor(), text));
        case Rec::only:
            return outcome(read_record_text(only_box_descriptor(), text));
    }
    return "";
}

// The ratio of 1.0 is the default, since the inputs that expect this line do not give one. Label
// and limit are absent for the same reason, or because the input holds null.
const std::string busy3 = "ok: busy, 3, label absent, limit absent, ratio 1.0";
const std::string busy1 = "ok: busy, 1, label absent, limit absent, ratio 1.0";

// One input with its expected result in each mode. The input must be well-formed JSON, because
// value mode parses it before any record is read.
struct Case {
    Rec rec;
    std::string input;
    std::string from_value;  // result in value mode
    std::string from_text;   // result in text mode; empty when it equals from_value
};

// One table for both modes: the text mode reads the same inputs and adds the position suffix.
const std::vector<Case>& reader_cases() {
    // Columns point at the last byte read. In {"count":"x","mode":"Nope"} the string "x" fills
    // columns 10 to 12, so its type error is at column 12, and the unknown variant after it is not
    // reached. A missing field is reported at the closing brace. Arrays fill fields by position,
    // and a length error names the first position that has neither an element nor a default: [5]
    // for Window gives 2, because span at position 1 falls back to 60 while stop has no default.
    // Surplus elements are a length error in value mode but trailing characters in text mode.
    static const std::vector<Case> cases = {
        {Rec::probe, R"({"mode":"busy","count":3})", busy3, ""},
        {Rec::probe, R"({"mode":"busy","count":3,"Count":9,"extra":[1,{}]})", busy3, ""},
        {Rec::probe, R"({"count":3,"mode":"busy","label":"hi","limit":-4,"ratio":0.5})",
         "ok: busy, 3, label \"hi\", limit -4, ratio 0.5", ""},
        {Rec::probe, "{}", "missing field `mode`", "missing field `mode` at line 1 column 2"},
        {Rec::probe, R"({"mode":"busy"})", "missing field `count`",
         "missing field `count` at line 1 column 15"},
        {Rec::probe, R"({"count":"x","mode":"Nope"})", R"(invalid type: string "x", expected u32)",
         R"(invalid type: string "x", expected u32 at line 1 column 12)"},
        {Rec::probe, R"(["busy",3,null])", busy3, ""},
        {Rec::probe, R"(["done",0,"l",5,2.0])", "ok: done, 0, label \"l\", limit 5, ratio 2.0", ""},
        {Rec::probe, R"(["busy",3])", "invalid length 2, expected struct Probe with 5 elements",
         "invalid length 2, expected struct Probe with 5 elements at line 1 column 10"},
        {Rec::probe, R"(["busy",3,null,7,2.5,0])",
         "invalid length 6, expected fewer elements in array",
         "trailing characters at line 1 column 22"},
        {Rec::window, "[5]", "invalid length 2, expected struct Window with 3 elements",
         "invalid length 2, expected struct Window with 3 elements at line 1 column 3"},
        {Rec::window, "[5,6,7]", "ok: start 5, span 6, stop 7", ""},
        {Rec::window, R"({"stop":9,"start":1})", "ok: start 1, span 60, stop 9", ""},
        {Rec::holder, "[]", "invalid length 0, expected struct Holder with 1 element",
         "invalid length 0, expected struct Holder with 1 element at line 1 column 2"},
        {Rec::holder, "[null,1]", "invalid length 2, expected fewer elements in array",
         "trailing characters at line 1 column 7"},
        {Rec::holder, R"({"window":{"start":1}})", "missing field `stop`",
         "missing field `stop` at line 1 column 21"},
        {Rec::holder, R"({"window":[1,2,3]})", "ok: window start 1, span 2, stop 3", ""},
        {Rec::holder, R"({"window":null})", "ok: window absent", ""},
        {Rec::holder, "{}", "ok: window absent", ""},
        {Rec::probe, R"("x")", R"(invalid type: string "x", expected struct Probe)",
         R"(invalid type: string "x", expected struct Probe at line 1 column 3)"},
        {Rec::probe, "7", "invalid type: integer `7`, expected struct Probe",
         "invalid type: integer `7`, expected struct Probe at line 1 column 1"},
        {Rec::probe, "null", "invalid type: null, expected struct Probe",
         "invalid type: null, expected struct Probe at line 1 column 4"},
        {Rec::probe, R"({"mode":"busy","count":-1})", "invalid value: integer `-1`, expected u32",
         "invalid value: integer `-1`, expected u32 at line 1 column 25"},
        {Rec::probe, R"({"mode":"busy","count":4294967296})",
         "invalid value: integer `4294967296`, expected u32",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
        {Rec::probe, R"({"mode":"busy","count":4294967295})",
         "ok: busy, 4294967295, label absent, limit absent, ratio 1.0", ""},
        {Rec::probe, R"({"mode":"busy","count":1.5})",
         "invalid type: floating point `1.5`, expected u32",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 26"},
        {Rec::probe, R"({"mode":"busy","count":10.0})",
         "invalid type: floating point `10.0`, expected u32",
         "invalid type: floating point `10.0`, expected u32 at line 1 column 27"},
        {Rec::probe, R"({"mode":"busy","count":"3"})", R"(invalid type: string "3", expected u32)",
         R"(invalid type: string "3", expected u32 at line 1 column 26)"},
        {Rec::probe, R"({"mode":"busy","count":null})", "invalid type: null, expected u32",
         "invalid type: null, expected u32 at line 1 column 27"},
        {Rec::probe, R"({"mode":"busy","count":true})",
         "invalid type: boolean `true`, expected u32",
         "invalid type: boolean `true`, expected u32 at line 1 column 27"},
        {Rec::probe, R"({"mode":"busy","count":[]})", "invalid type: sequence, expected u32",
         "invalid type: sequence, expected u32 at line 1 column 25"},
        {Rec::probe, R"({"mode":"busy","count":{}})", "invalid type: map, expected u32",
         "invalid type: map, expected u32 at line 1 column 25"},
        {Rec::probe, R"({"mode":"busy","count":1,"limit":18446744073709551615})",
         "invalid value: integer `18446744073709551615`, expected i64",
         "invalid value: integer `18446744073709551615`, expected i64 at line 1 column 53"},
        {Rec::probe, R"({"mode":"busy","count":1,"limit":-9223372036854775808})",
         "ok: busy, 1, label absent, limit -9223372036854775808, ratio 1.0", ""},
        {Rec::bag, R"({"ids":[18446744073709551615,0],"counts":{}})",
         "ok: ids 18446744073709551615 0; counts", ""},
        {Rec::probe, R"({"mode":"busy","count":1,"ratio":10})",
         "ok: busy, 1, label absent, limit absent, ratio 10.0", ""},
        {Rec::probe, R"({"mode":"busy","count":1,"ratio":null})",
         "invalid type: null, expected f64",
         "invalid type: null, expected f64 at line 1 column 37"},
        {Rec::probe, R"({"mode":"busy","count":1,"label":5})",
         "invalid type: integer `5`, expected a string",
         "invalid type: integer `5`, expected a string at line 1 column 34"},
        {Rec::probe, R"({"mode":"busy","count":1,"label":null})", busy1, ""},
        {Rec::probe, R"({"mode":"Busy","count":1})",
         "unknown variant `Busy`, expected one of `idle`, `busy`, `done`",
         "unknown variant `Busy`, expected one of `idle`, `busy`, `done` at line 1 column 14"},
        {Rec::probe, R"({"mode":{"Busy":null},"count":1})",
         "unknown variant `Busy`, expected one of `idle`, `busy`, `done`",
         "unknown variant `Busy`, expected one of `idle`, `busy`, `done` at line 1 column 21"},
        {Rec::probe, R"({"mode":{"busy":null},"count":1})", busy1, ""},
        {Rec::probe, R"({"mode":{"busy":1},"count":1})", "invalid type: integer `1`, expected unit",
         "invalid type: integer `1`, expected unit at line 1 column 18"},
        {Rec::probe, R"({"mode":{},"count":1})",
         "invalid value: map, expected map with a single key",
         "invalid value: map, expected map with a single key at line 1 column 10"},
        {Rec::probe, R"({"mode":{"busy":null,"done":null},"count":1})",
         "invalid value: map, expected map with a single key",
         "invalid value: map, expected map with a single key at line 1 column 33"},
        {Rec::probe, R"({"mode":3,"count":1})", "invalid type: integer `3`, expected string or map",
         "invalid type: integer `3`, expected string or map at line 1 column 9"},
        {Rec::toggle, R"({"value":"x"})", "unknown variant `x`, expected `on` or `off`",
         "unknown variant `x`, expected `on` or `off` at line 1 column 12"},
        {Rec::toggle, R"({"value":"off"})", "ok: off", ""},
        {Rec::only, R"({"value":"x"})", "unknown variant `x`, expected `only`",
         "unknown variant `x`, expected `only` at line 1 column 12"},
        {Rec::bag, R"({"ids":{}})", "invalid type: map, expected a sequence",
         "invalid type: map, expected a sequence at line 1 column 9"},
        {Rec::bag, R"({"counts":[]})", "invalid type: sequence, expected a map",
         "invalid type: sequence, expected a map at line 1 column 12"},
        {Rec::bag, R"({"counts":{"a":-1}})", "invalid value: integer `-1`, expected u32",
         "invalid value: integer `-1`, expected u32 at line 1 column 17"},
        {Rec::bag, R"({"ids":[1,2],"counts":{"b":2,"a":1}})", "ok: ids 1 2; counts a=1 b=2", ""},
        {Rec::probe, "{\"mode\":\"busy\",\"count\":\"a\\\"b\\\\c\\td\\u0001\xC3\xA9\"}",
         "invalid type: string \"a\\\"b\\\\c\\td\\u{1}\xC3\xA9\", expected u32",
         "invalid type: string \"a\\\"b\\\\c\\td\\u{1}\xC3\xA9\", expected u32 at line 1 column "
         "43"},
    };
    return cases;
}

// Checks the table against parsed values, where expected messages stand without a position. The
// input is printed on failure to identify the row.
TEST(RecordReader, ValueMode) {
    for (const auto& c : reader_cases()) {
        EXPECT_EQ(read_value_mode(c.rec, c.input), c.from_value) << c.input;
    }
}

TEST(RecordReader, TextMode) {
    for (const auto& c : reader_cases()) {
        // An empty from_text stands for the same result as in value mode. Successful rows rely on
        // this, as they have no position to add.
        EXPECT_EQ(read_text_mode(c.rec, c.input), c.from_text.empty() ? c.from_value : c.from_text)
            << c.input;
    }
}

// Holds the inputs whose outcome depends on the text itself, such as a trailing comma or a
// repeated key, which a parsed value could not show.
TEST(RecordReader, TextModeOnlyRules) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(["busy",3,null,])", "trailing comma at line 1 column 16"},
        {R"({"mode":"busy","count":1,})", "trailing comma at line 1 column 26"},
        {R"({"mode":"busy","mode":"idle","count":1})",
         "duplicate field `mode` at line 1 column 21"},
        {R"({"label":null,"label":"x","mode":"busy","count":1})",
         "duplicate field `label` at line 1 column 21"},
        {R"({"mode":"busy","count":1} x)", "trailing characters at line 1 column 27"},
        {"{\n  \"count\": 1\n}", "missing field `mode` at line 3 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"x":[1,],"mode":"busy","count":1})", "trailing comma at line 1 column 9"},
        {R"({"mode" "busy"})", "expected `:` at line 1 column 9"},
        {R"({"mode":"busy",5})", "key must be a string at line 1 column 16"},
        {R"({"mode":"busy")", "EOF while parsing an object at line 1 column 14"},
        {R"(["busy",3 x)", "expected `,` or `]` at line 1 column 11"},
        {R"({"mode":"busy","count":1,"label":"ab)",
         "EOF while parsing a string at line 1 column 36"},
        {R"({"mode":"busy","count":01})", "invalid number at line 1 column 25"},
        {R"({"mode":"busy","count":1e999})", "number out of range at line 1 column 28"},
        {" \n{\"mode\":\"busy\",\"count\":3}\n ", busy3},
        // Unknown keys are skipped whole, whatever they hold.
        {R"({"x":{"y":[1,"z",{"w":null}]},"mode":"busy","count":3})", busy3},
        {R"({"x":{"count":9},"mode":"busy","count":3})", busy3},
    };
    // The expected text is an error message in most rows and an "ok: " line in the last ones;
    // outcome makes both comparable in the same way.
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(read_text_mode(Rec::probe, input), expected) << input;
    }
    // In a map field a key met twice keeps the later value.
    EXPECT_EQ(read_text_mode(Rec::bag, R"({"ids":[],"counts":{"a":1,"a":2}})"),
              "ok: ids; counts a=2");
    // So does a parsed value, whose parser keeps the last occurrence of a key.
    EXPECT_EQ(read_value_mode(Rec::probe, R"({"count":1,"mode":"busy","count":3})"), busy3);
}

// The record's own brace is the first of 128 permitted levels, which leaves 127 for whatever a
// field or an unknown key holds.
TEST(RecordReader, TextModeNestingLimitCountsTheRecordItself) {
    // Puts the given number of nested arrays under the unknown key x, ahead of the real fields, so
    // the reader must skip them before it can finish the record.
    auto with_nested_unknown = [](std::size_t arrays) {
        return R"({"x":)" + std::string(arrays, '[') + std::string(arrays, ']') +
               R"(,"mode":"busy","count":3})";
    };
    // 127 arrays plus the record make exactly 128 levels, the deepest input that passes.
    EXPECT_EQ(read_text_mode(Rec::probe, with_nested_unknown(127)), busy3);
    // The prefix {"x": takes 5 bytes, so the 128th bracket, which opens level 129, sits at column
    // 5 + 128 = 133.
    EXPECT_EQ(read_text_mode(Rec::probe, with_nested_unknown(128)),
              "recursion limit exceeded at line 1 column 133");
    // These brackets are never closed, yet the error is the nesting limit at the same column and
    // not an early end of text: reading stops at the first bracket beyond the limit.
    EXPECT_EQ(read_text_mode(Rec::probe, R"({"x":)" + std::string(100'000, '[')),
              "recursion limit exceeded at line 1 column 133");
}

TEST(RecordReader, AFailureAfterGoodFieldsIsTheResult) {
    // The first fields read fine, then the record fails: only the message comes back.
    const auto read =
        read_record_text(probe_descriptor(), R"({"count":3,"mode":"busy","ratio":"x"})");
    // A fatal assertion, so that error() below is read only from a failed result.
    ASSERT_FALSE(read.has_value());
    // Column 36 is the closing quote of "x", which fills columns 34 to 36.
    EXPECT_EQ(read.error(), R"(invalid type: string "x", expected f64 at line 1 column 36)");
}

// nlohmann tags a number built from a signed integer differently from one built from an unsigned
// integer, even when both are 3. The parser yields the unsigned form for non-negative integers, so
// values built in code are the way to reach the signed one.
TEST(RecordReader, ClassifiersGoByValueNotByNlohmannTag) {
    // Built with nlohmann from signed integers: the same results as the unsigned forms.
    Value value = {{"mode", "busy"}, {"count", std::int64_t{3}}};
    EXPECT_EQ(outcome(read_record(probe_descriptor(), value)), busy3);
    // 4294967296 is 2^32, one more than a u32 can hold. The message must call it an integer of the
    // wrong value, just as it does for the parsed form.
    value["count"] = std::int64_t{4294967296};
    EXPECT_EQ(read_record(probe_descriptor(), value).error(),
              "invalid value: integer `4294967296`, expected u32");
    // Count goes back to a valid number so that label holds the only fault in the record.
    value["count"] = 3;
    value["label"] = std::int64_t{7};
    EXPECT_EQ(read_record(probe_descriptor(), value).error(),
              "invalid type: integer `7`, expected a string");
    // Compares the descriptions directly: the wording must not depend on the tag.
    EXPECT_EQ(describe_found(Value(std::int64_t{7})), describe_found(Value(std::uint64_t{7})));
}

// A custom reader plugs into both modes: a tuple-like field written as [a, b].
struct Span {
    // Has no default in the descriptor. In the array form of the record it is the first element,
    // itself an array of two.
    std::pair<std::int32_t, std::int32_t> range;
    std::uint32_t count = 0;
};

// Holds the rules for the pair in one place. The value reader uses it directly and the text reader
// calls it after parsing, so both modes give the same message apart from the position.
common::Result<std::pair<std::int32_t, std::int32_t>> range_from_value(const Value& value) {
    // The order of the tests matters: the elements may be indexed only once the value is known to
    // be an array of exactly two. as_signed is empty for anything but an integer that fits 64
    // signed bits, so ["a",1] and [1.5,2] are refused here.
    if (!value.is_array() || value.size() != 2 || !as_signed(value[0]) || !as_signed(value[1])) {
        // The description covers the whole value and not the faulty element: [1] is reported as a
        // sequence.
        return common::fail("invalid type: " + describe_found(value) + ", expected a tuple of 2");
    }
    return std::pair{static_cast<std::int32_t>(*as_signed(value[0])),
                     static_cast<std::int32_t>(*as_signed(value[1]))};
}

// Built on the first call and shared afterwards, so the returned reference stays valid. The order
// of the fields is also the order of the elements in the array form: range first, then count.
const RecordDescriptor<Span>& span_descriptor() {
    static const RecordDescriptor<Span> descriptor(
        "Span", {custom_field<Span, std::pair<std::int32_t, std::int32_t>>(
                     "range", &Span::range, range_from_value,
                     [](Tokenizer& text,
                        int depth) -> common::Result<std::pair<std::int32_t, std::int32_t>> {
                         // Reads the complete field value into a Value, which leaves the tokenizer
                         // behind it, ready for the next field. The given depth is handed on so
                         // that nesting inside the field continues from the record's level.
                         auto value = text.read_value(depth);
                         // A failed read is returned as it stands; only messages from
                         // range_from_value, which have no position, go through message_at_last.
                         if (!value)
                             return common::fail(std::move(value).error());
                         auto range = range_from_value(*value);
                         // The position comes from the last thing read. In {"range":[1],"count":1}
                         // that is the closing bracket at column 12.
                         if (!range)
                             return common::fail(text.message_at_last(range.error()));
                         return range;
                     }),
                 field("count", &Span::count)});
    return descriptor;
}

TEST(RecordReader, CustomFieldReadersServeBothModes) {
    // The fields arrive in the opposite order to the descriptor, which must not matter for an
    // object.
    const auto from_value =
        read_record(span_descriptor(), parse_json_value(R"({"count":2,"range":[-1,4]})").value());
    ASSERT_TRUE(from_value.has_value()) << from_value.error();
    EXPECT_EQ(from_value->range, std::pair(-1, 4));
    EXPECT_EQ(from_value->count, 2u);

    // The outer array is the record and the inner one is the range, so the custom reader must
    // consume only [5,6] and leave the 1 for count.
    const auto from_text = read_record_text(span_descriptor(), R"([[5,6],1])");
    ASSERT_TRUE(from_text.has_value()) << from_text.error();
    EXPECT_EQ(from_text->range, std::pair(5, 6));

    // The same reader function fails in both modes; only the text mode adds a position.
    EXPECT_EQ(read_record(span_descriptor(), parse_json_value(R"({"range":"x","count":1})").value())
                  .error(),
              R"(invalid type: string "x", expected a tuple of 2)");
    EXPECT_EQ(read_record_text(span_descriptor(), R"({"range":[1],"count":1})").error(),
              "invalid type: sequence, expected a tuple of 2 at line 1 column 12");
}

// A record whose defaults are not empty (a histogram of zeros, a seeded map).
struct Seeded {
    // The initial contents matter: a reader that appended to the list would give 0, 0, 0, 7 for an
    // input of [7].
    std::vector<std::uint32_t> buckets = {0, 0, 0};
    std::map<std::string, std::uint32_t> counts = {{"seed", 1}};
};

// The defaults given here repeat the member initializers, so a Seeded built in code and one read
// from {} hold the same contents.
const RecordDescriptor<Seeded>& seeded_descriptor() {
    static const RecordDescriptor<Seeded> descriptor(
        "Seeded", {field("buckets", &Seeded::buckets).defaulted({0, 0, 0}),
                   field("counts", &Seeded::counts).defaulted({{"seed", 1}})});
    return descriptor;
}

// Runs the same text through both modes, since each has to replace the list and the map. A merge
// would leave "seed" next to "b".
TEST(RecordReader, AReadListOrMapReplacesTheDefault) {
    const char* text = R"({"buckets":[7],"counts":{"b":2}})";
    const auto from_text = read_record_text(seeded_descriptor(), text);
    ASSERT_TRUE(from_text.has_value()) << from_text.error();
    EXPECT_EQ(from_text->buckets, std::vector<std::uint32_t>{7});
    EXPECT_EQ(from_text->counts, (std::map<std::string, std::uint32_t>{{"b", 2}}));
    const auto from_value = read_record(seeded_descriptor(), parse_json_value(text).value());
    ASSERT_TRUE(from_value.has_value()) << from_value.error();
    EXPECT_EQ(from_value->buckets, std::vector<std::uint32_t>{7});
    EXPECT_EQ(from_value->counts, (std::map<std::string, std::uint32_t>{{"b", 2}}));

    // An empty list or map that is present counts as a value, so it clears the default. Only a
    // missing key, as in the {} below, brings the three buckets back.
    const auto empty = read_record_text(seeded_descriptor(), R"({"buckets":[],"counts":{}})");
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_TRUE(empty->buckets.empty());
    EXPECT_TRUE(empty->counts.empty());
    const auto missing = read_record_text(seeded_descriptor(), "{}");
    ASSERT_TRUE(missing.has_value()) << missing.error();
    EXPECT_EQ(missing->buckets.size(), 3u);
}

// Checks the field data directly. The indexes follow the array form of Probe: mode, count, label,
// limit, ratio.
TEST(RecordDescriptor, DescribesKeysKindsOptionalAndDefaulted) {
    const auto& fields = probe_descriptor().record().fields;
    // Fatal, because the lines below index up to fields[4].
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(probe_descriptor().record().name, "Probe");
    EXPECT_EQ(fields[0].kind(), FieldKind::unit_enum);
    EXPECT_EQ(fields[2].key, "label");
    // Optional and defaulted are separate properties. Label is only optional, so an object may
    // omit it but an array may not: ["busy",3] fails with length 2. Limit is both, so
    // ["busy",3,null] is enough to fill the record.
    EXPECT_TRUE(fields[2].optional());
    EXPECT_FALSE(fields[2].defaulted);
    EXPECT_TRUE(fields[3].optional());
    EXPECT_TRUE(fields[3].defaulted);
    EXPECT_EQ(fields[3].kind(), FieldKind::i64);
    EXPECT_EQ(fields[4].kind(), FieldKind::f64);
    EXPECT_TRUE(fields[4].defaulted);
}

}  // namespace
}  // namespace corvane::json
