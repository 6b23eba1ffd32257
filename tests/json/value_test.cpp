/*
 * Tests the JSON value layer: parsing text into a Value, checking text without building one,
 * writing compact and pretty text, and small helpers that make or read values. Exact error
 * messages with their positions are part of what is tested. The tests of check_json_text use the
 * parser as the reference, so a text must pass or fail in both with the same message. Round-trip
 * tests join the parser and the writer, comparing bits and number tags where plain equality is too
 * loose.
 */
#include "json/value.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::json {
namespace {

// The number form a text should parse to; fails marks the rows that must not parse at all.
enum class Form { unsigned_integer, signed_integer, floating, fails };

// Unsigned must be tested first, because nlohmann's is_number_integer is also true for unsigned
// numbers. Anything that is not an integer comes out as floating, so callers check is_number
// beforehand.
Form form_of(const Value& value) {
    if (value.is_number_unsigned())
        return Form::unsigned_integer;
    if (value.is_number_integer())
        return Form::signed_integer;
    return Form::floating;
}

// Equal values with the same number forms all the way down (nlohmann's == compares 1 and 1u equal).
bool same_forms(const Value& a, const Value& b) {
    // nlohmann gives signed, unsigned and floating numbers different types, so this already tells
    // 1, 1u and 1.0 apart.
    if (a.type() != b.type())
        return false;
    // Comparing the bits tells -0.0 from 0.0, which are equal under ==.
    if (a.is_number_float()) {
        return std::bit_cast<std::uint64_t>(a.get<double>()) ==
               std::bit_cast<std::uint64_t>(b.get<double>());
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same_forms(a[i], b[i]))
                return false;
        }
        return true;
    }
    // Both objects are walked in step. The equal sizes checked first keep the second iterator in
    // range, and comparing the keys pair by pair shows that the same members stand at the same
    // places.
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
            if (ia.key() != ib.key() || !same_forms(ia.value(), ib.value()))
                return false;
        }
        return true;
    }
    // What is left is null, booleans, strings and integers of the same tag, where == is exact
    // enough.
    return a == b;
}

TEST(ParseJsonValue, NumberForms) {
    struct Case {
        std::string text;
        Form form;
        // For a row marked fails this holds the expected error message, otherwise the text the
        // number is written back as.
        std::string compact;
    };
    // The rows sit on the edges of each form. 18446744073709551615 is 2^64 - 1, the largest
    // unsigned value, and one more becomes a double. At the other end -9223372036854775808 is the
    // lowest signed value, and one less becomes a double that rounds back to -2^63. -0 becomes the
    // unsigned 0, while -0.0 keeps its sign. Too small a number goes to zero with its sign kept,
    // but too large a number is an error.
    const std::vector<Case> cases = {
        {"5", Form::unsigned_integer, "5"},
        {"-5", Form::signed_integer, "-5"},
        {"-0", Form::unsigned_integer, "0"},
        {"0", Form::unsigned_integer, "0"},
        {"18446744073709551615", Form::unsigned_integer, "18446744073709551615"},
        {"-9223372036854775808", Form::signed_integer, "-9223372036854775808"},
        {"18446744073709551616", Form::floating, "18446744073709551616.0"},
        {"-9223372036854775809", Form::floating, "-9223372036854775808.0"},
        {"1.0", Form::floating, "1.0"},
        {"1e2", Form::floating, "100.0"},
        {"-0.0", Form::floating, "-0.0"},
        {"1E-2", Form::floating, "0.01"},
        {"1e-400", Form::floating, "0.0"},
        {"-1e-400", Form::floating, "-0.0"},
        {"1e400", Form::fails, "number out of range at line 1 column 5"},
        {"-1e400", Form::fails, "number out of range at line 1 column 6"},
        {"01", Form::fails, "invalid number at line 1 column 2"},
        {"-", Form::fails, "EOF while parsing a value at line 1 column 1"},
        {"-x", Form::fails, "invalid number at line 1 column 2"},
        {"1.", Form::fails, "EOF while parsing a value at line 1 column 2"},
        {"1.e5", Form::fails, "invalid number at line 1 column 3"},
        {"1e+", Form::fails, "EOF while parsing a value at line 1 column 3"},
        {"+1", Form::fails, "expected value at line 1 column 1"},
        {".5", Form::fails, "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        const auto value = parse_json_value(c.text);
        // Failing rows end here, as there is no value whose form or text could be compared.
        if (c.form == Form::fails) {
            ASSERT_FALSE(value.has_value()) << c.text;
            EXPECT_EQ(value.error(), c.compact) << c.text;
            continue;
        }
        ASSERT_TRUE(value.has_value()) << c.text << ": " << value.error();
        ASSERT_TRUE(value->is_number()) << c.text;
        EXPECT_EQ(form_of(*value), c.form) << c.text;
        EXPECT_EQ(to_compact_text(*value), c.compact) << c.text;
    }
}

TEST(ParseJsonValue, WhiteSpaceAroundAndNothingElse) {
    // Space, tab, carriage return and line feed may stand around any token, and the compact text
    // drops them.
    EXPECT_EQ(to_compact_text(parse_json_value(" \t\r\n[ 1 , {\"a\" : null} ]\n ").value()),
              "[1,{\"a\":null}]");
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"1 x", "trailing characters at line 1 column 3"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"\f1", "expected value at line 1 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"nul!", "expected value at line 1 column 4"},
        {"[\n1,\n]", "trailing comma at line 3 column 1"},
    };
    for (const auto& c : cases) {
        const auto value = parse_json_value(c.text);
        ASSERT_FALSE(value.has_value()) << c.text;
        EXPECT_EQ(value.error(), c.error) << c.text;
    }
}

TEST(ParseJsonValue, Strings) {
    struct Case {
        std::string text;
        std::string decoded;  // empty with error set when it fails
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t", ""},
        {R"("\u00e9\u20AC\ud83d\ude00")", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", ""},
        {R"("\u0000")", std::string("\0", 1), ""},
        {"\"caf\xC3\xA9\"", "caf\xC3\xA9", ""},
        {R"("\ud83d")", "", "invalid unicode code point at line 1 column 7"},
        {R"("\ud83dx")", "", "invalid unicode code point at line 1 column 7"},
        {R"("\ud83d\u0041")", "", "invalid unicode code point at line 1 column 13"},
        {R"("\ude00")", "", "invalid unicode code point at line 1 column 7"},
        {R"("\x")", "", "invalid escape at line 1 column 3"},
        {R"("\u12G4")", "", "invalid escape at line 1 column 6"},
        {"\"a\tb\"", "",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"a\xFF\"", "", "invalid unicode code point at line 1 column 3"},
        {"\"\xED\xA0\x80\"", "", "invalid unicode code point at line 1 column 2"},
        {"\"\xE2\x82\"", "", "invalid unicode code point at line 1 column 2"},
    };
    for (const auto& c : cases) {
        const auto value = parse_json_value(c.text);
        // The error text decides which way a row goes, because an empty decoded string alone could
        // also be a valid result.
        if (!c.error.empty()) {
            ASSERT_FALSE(value.has_value()) << c.text;
            EXPECT_EQ(value.error(), c.error) << c.text;
            continue;
        }
        ASSERT_TRUE(value.has_value()) << c.text << ": " << value.error();
        EXPECT_EQ(value->get<std::string>(), c.decoded) << c.text;
    }
}

// The later value replaces the earlier one completely, even when the type changes from a number to
// an object.
TEST(ParseJsonValue, RepeatedKeyKeepsTheLastValue) {
    const auto value = parse_json_value(R"({"a":1,"b":2,"a":{"c":3}})").value();
    EXPECT_EQ(to_compact_text(value), R"({"a":{"c":3},"b":2})");
}

// A depth of 2 gives [[]], so the bracket that opens level n stands at column n.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The outermost container is level 1. The error is reported at the bracket that goes one level too
// far, here the 129th.
TEST(ParseJsonValue, NestingIsLimitedTo128Levels) {
    EXPECT_TRUE(parse_json_value(nested_arrays(128)).has_value());
    const auto too_deep = parse_json_value(nested_arrays(129));
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 129");

    // Objects count like arrays. Each opening {"k": takes 5 bytes, so the 129th brace is at column
    // 128 * 5 + 1 = 641.
    std::string objects;
    for (int i = 0; i < 129; ++i)
        objects += "{\"k\":";
    objects += "1" + std::string(129, '}');
    EXPECT_EQ(parse_json_value(objects).error(), "recursion limit exceeded at line 1 column 641");

    // Far beyond the limit: a clean failure, no deep recursion.
    EXPECT_EQ(parse_json_value(std::string(100'000, '[')).error(),
              "recursion limit exceeded at line 1 column 129");
    // Properly closed brackets make no difference: the limit stops the parser long before it could
    // see them.
    EXPECT_EQ(parse_json_value(nested_arrays(100'000)).error(),
              "recursion limit exceeded at line 1 column 129");
}

// The check skips where the parser builds; both must agree on every text, failures word for word.
TEST(CheckJsonText, AgreesWithTheParser) {
    // Mixes valid and faulty texts, including a leading byte order mark, both sides of the nesting
    // limit and a very long run of brackets. No expected result is listed; the parser's own answer
    // is the reference.
    const std::vector<std::string> texts = {
        "{\"a\":1}\n",
        "42",
        "\"x\"",
        " \t\r\n[1,{\"a\":null}] ",
        "{\"a\":",
        "{}{}",
        "\xEF\xBB\xBF{}",
        "",
        "   ",
        "[1,]",
        "\"a\xFF\"",
        "\"\\ud83d\"",
        "1e999",
        "-0",
        "[\"\\u0000\"]",
        nested_arrays(128),
        nested_arrays(129),
        std::string(100'000, '['),
        "{\"k\":[true,false,null,1.5e3,\"\\u00e9\"]}",
        "\"a\tb\"",
        "nul!",
    };
    for (const auto& text : texts) {
        const auto parsed = parse_json_value(text);
        const auto checked = check_json_text(text);
        // Fatal, so that the errors are compared only when both sides failed. The text is cut to
        // 40 bytes because some rows are 100,000 bytes long.
        ASSERT_EQ(checked.has_value(), parsed.has_value()) << text.substr(0, 40);
        if (!parsed) {
            EXPECT_EQ(checked.error(), parsed.error()) << text.substr(0, 40);
        }
    }
}

// Takes the expected validity as well, so a mistake shared by the parser and the check is still
// noticed. A fatal assertion leaves only this helper, and the calling test goes on with its next
// case.
void expect_check_agrees(const std::string& text, bool valid) {
    const auto parsed = parse_json_value(text);
    const auto checked = check_json_text(text);
    ASSERT_EQ(parsed.has_value(), valid) << text.substr(0, 200);
    ASSERT_EQ(checked.has_value(), valid) << text.substr(0, 200);
    if (!valid) {
        EXPECT_EQ(checked.error(), parsed.error()) << text.substr(0, 200);
    }
}

// The value inside `levels` containers, arrays and objects by turns, each with an element or member
// before it and line breaks around it, so that a fault sits deep in the text and off its first
// line.
std::string inside(std::string_view value, int levels) {
    std::string open;
    std::string close;
    // Openers are added at the end and closers at the front, so they mirror each other. With the
    // value 0 and two levels the result is an array holding true and an object, whose member v
    // holds the 0. The outermost container is always an array, and zero levels return the value
    // unchanged.
    for (int level = 0; level < levels; ++level) {
        if (level % 2 == 0) {
            open += "[true,\n  ";
            close.insert(0, "\n]");
        } else {
            open += "{\"k\": -1.5e3, \"v\": ";
            close.insert(0, " }");
        }
    }
    return open + std::string(value) + close;
}

// Skipping a nested value must check it as completely as reading it would.
TEST(CheckJsonText, AgreesWithTheParserOnFaultsDeepInside) {
    struct Case {
        std::string value;
        bool valid;
    };
    // 309 nines are close to 1e309, beyond the largest double of about 1.8e308. With e-2 behind
    // them the same digits fit again.
    const std::string many_nines(309, '9');
    // The number rows show that range cannot be judged from the exponent alone. 0.1e310 is 1e309
    // and fails, while 1 with 400 zeros and e-300 is about 1e100 and passes. 17976931348623158e292
    // still rounds to the largest double, and the same number ending in 159 does not. Leading
    // zeros in an exponent change nothing, so 1e000000000000000000000000400 overflows.
    const std::vector<Case> cases = {
        // escapes and surrogates
        {R"("a\x")", false},
        {R"("\u12G4")", false},
        {R"("\u12")", false},
        {R"("\u00")", false},
        {R"("\ud83d")", false},
        {R"("\ude00")", false},
        {R"("\ud83dx")", false},
        {R"("\ud83d\u0041")", false},
        {R"("\ud83d\u")", false},
        {R"("a\")", false},
        {R"("\u00e9\ud83d\ude00\/\b")", true},
        // UTF-8
        {"\"a\xFF\"", false},
        {"\"\xED\xA0\x80\"", false},
        {"\"\xC0\xAF\"", false},
        {"\"\xE2\x82\"", false},
        {"\"\xF4\x90\x80\x80\"", false},
        {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", true},
        // control characters
        {"\"a\tb\"", false},
        {"\"a\nb\"", false},
        {std::string("\"\0\"", 3), false},
        {"\"\x1F\"", false},
        // keys are strings too
        {R"({"a\q": 1})", false},
        {"{\"\xFF\": 1}", false},
        {R"({"\udc00": 1})", false},
        {R"({1: 2})", false},
        // numbers
        {"01", false},
        {"-", false},
        {"-x", false},
        {"1.", false},
        {"1.e5", false},
        {"1e", false},
        {"1e+", false},
        {"+1", false},
        {"1e309", false},
        {"1e+0309", false},
        {"-1e309", false},
        {"0.1e310", false},
        {"1e000000000000000000000000400", false},
        {many_nines, false},
        {"-" + many_nines, false},
        {"17976931348623159e292", false},
        {"1e308", true},
        {"17976931348623158e292", true},
        {"99999e303", true},
        {many_nines + "e-2", true},
        {"1" + std::string(400, '0') + ".5e-300", true},
        {"1e-400", true},
        {"-1e-99999999999999999999", true},
        {"18446744073709551616", true},
        // literals and list or object structure
        {"tru", false},
        {"nul!", false},
        {"[1 2]", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"{\"a\":1 \"b\":2}", false},
        {"{\"a\" 1}", false},
        {"]", false},
        {"[null, false, {}, [], \"\", 0]", true},
    };
    for (const auto& c : cases) {
        // 126 is the deepest wrapping that works for all valid rows: the last one, an array
        // holding {} and [], brings two levels of its own and so reaches 128 exactly.
        for (const int levels : {0, 1, 2, 7, 100, 126}) {
            // Names the row and the depth when a check inside the helper fails.
            SCOPED_TRACE(testing::Message() << c.value.substr(0, 40) << " inside " << levels);
            expect_check_agrees(inside(c.value, levels), c.valid);
        }
    }
}

TEST(CheckJsonText, AgreesWithTheParserOnNestingAndEnds) {
    // 129 levels fail wherever the 129th opens; 128 pass.
    for (const std::size_t outer : {1, 2, 64, 127}) {
        SCOPED_TRACE(outer);
        const int levels = static_cast<int>(outer);
        expect_check_agrees(inside(nested_arrays(129 - outer), levels), false);
        expect_check_agrees(inside(nested_arrays(128 - outer), levels), true);
        // The object adds a level of its own: with 64 outside, 1 + 64 inside makes 129.
        expect_check_agrees(inside("{\"a\":" + nested_arrays(128 - outer) + "}", levels), false);
    }
    // An empty container still opens level 129, while a plain number at the same place adds no
    // level.
    expect_check_agrees(inside("{}", 128), false);
    expect_check_agrees(inside("0", 128), true);
    // Trailing data after a deep value.
    expect_check_agrees(inside("1", 40) + " ]", false);
    expect_check_agrees(inside("1", 40) + "\nx", false);
    // Unterminated at every byte of a deep document: strings, numbers, literals and containers cut
    // short.
    const std::string whole = inside(
        "{\"s\": \"caf\xC3\xA9 \\u00e9\\ud83d\\ude00\", \"n\": [-0.25e-3, 17, null, false]}", 9);
    // The full text must pass first; otherwise the failures below would prove nothing about
    // cutting it short.
    expect_check_agrees(whole, true);
    // Goes from the empty text to one byte short. Each of these must fail, because the last byte
    // of the whole text is the bracket that closes the outermost array.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        expect_check_agrees(whole.substr(0, size), false);
    }
}

TEST(CompactText, Doubles) {
    // A whole number keeps its ".0", so it reads back as a double and not as an integer. NaN and
    // the infinities have no JSON form and become null.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0.0"},
        {5.0, "5.0"},
        {-0.0, "-0.0"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {123456.0, "123456.0"},
        {-2.25, "-2.25"},
        {1e21, "1e+21"},
        {1e-7, "1e-07"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [number, text] : cases) {
        EXPECT_EQ(to_compact_text(Value(number)), text) << number;
    }
    // The same holds for a number inside an object: the key stays and its value is null.
    EXPECT_EQ(to_compact_text(Value{{"x", std::nan("")}}), R"({"x":null})");
}

TEST(CompactText, DoublesReadBackToTheSameBits) {
    // 2^53 is where the gap between neighbouring doubles grows from 1 to 2, so the values next to
    // it need all their digits to read back exactly.
    const double two53 = 9007199254740992.0;
    const std::vector<double> cases = {
        0.0,
        -0.0,
        0.1,
        1.0 / 3.0,
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(),
        std::nextafter(std::numeric_limits<double>::min(), 0.0),
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
        std::nextafter(std::numeric_limits<double>::max(), 0.0),
        std::nextafter(two53, 0.0),
        two53,
        std::nextafter(two53, 1e300),
        1e21,
        1e22,
        123456789.125,
        5e-324,
    };
    for (const double number : cases) {
        const std::string text = to_compact_text(Value(number));
        const auto back = parse_json_value(text);
        ASSERT_TRUE(back.has_value()) << text << ": " << back.error();
        // Large whole doubles such as 1e22 must not come back as integers, whose bits could not be
        // compared here.
        ASSERT_TRUE(back->is_number_float()) << text;
        // Bits are compared because == would accept 0.0 for -0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back->get<double>()),
                  std::bit_cast<std::uint64_t>(number))
            << text;
    }
}

TEST(CompactText, StringEscapes) {
    // Filled byte by byte so that the leading NUL is part of the string.
    std::string all_controls;
    for (int c = 0; c < 0x20; ++c)
        all_controls.push_back(static_cast<char>(c));
    EXPECT_EQ(to_compact_text(Value(all_controls)),
              "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r"
              "\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019"
              "\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f\"");
    // The slash, the DEL byte, é and the line separator U+2028 are written as they are; only the
    // quote and the backslash are escaped.
    EXPECT_EQ(to_compact_text(Value("q\"b\\s/\x7F\xC3\xA9\xE2\x80\xA8")),
              "\"q\\\"b\\\\s/\x7F\xC3\xA9\xE2\x80\xA8\"");
}

TEST(CompactText, InvalidUtf8IsWrittenWithReplacementCharacters) {
    // The literal is split before b because b is a hex digit and would otherwise become part of
    // the \xAF escape.
    const Value value = {{"k\xFF",
                          "a\xC0\xAF"
                          "b"}};
    const std::string text = to_compact_text(value);
    // The bytes \xC0\xAF give two replacement characters, one for each byte, and keys are treated
    // like values.
    EXPECT_EQ(text,
              "{\"k\xEF\xBF\xBD\":\"a\xEF\xBF\xBD\xEF\xBF\xBD"
              "b\"}");
    EXPECT_TRUE(parse_json_value(text).has_value());
}

// The underscore (0x5F) sorts before s and d, so card_slots comes before cards. The key é starts
// with 0xC3 and comes after z only when bytes compare as unsigned; as signed chars it would come
// first.
TEST(CompactText, KeysInAscendingUnsignedByteOrder) {
    Value value = Value::object();
    for (const char* key :
         {"cards", "card_slots", "card_presets", "saved_run", "save_version", "\xC3\xA9", "z"}) {
        value[key] = 1;
    }
    EXPECT_EQ(to_compact_text(value),
              "{\"card_presets\":1,\"card_slots\":1,\"cards\":1,\"save_version\":1,"
              "\"saved_run\":1,\"z\":1,\"\xC3\xA9\":1}");
}

// The tag of an integer must leave no trace in the text. The lowest 64-bit value is included
// because its magnitude does not fit the signed type.
TEST(CompactText, SignedTaggedNonNegativeIntegersWriteLikeUnsigned) {
    EXPECT_EQ(to_compact_text(Value(std::int64_t{7})), to_compact_text(Value(std::uint64_t{7})));
    EXPECT_EQ(to_compact_text(Value(std::int64_t{0})), "0");
    EXPECT_EQ(to_compact_text(Value(std::numeric_limits<std::int64_t>::min())),
              "-9223372036854775808");
}

TEST(PrettyText, TwoSpaceIndentNoFinalLineFeed) {
    const auto value = parse_json_value(R"({"a":[1,2.0],"b":{}})").value();
    // Empty containers stay on one line, also when nested, and the text ends at the last bracket.
    EXPECT_EQ(to_pretty_text(value), "{\n  \"a\": [\n    1,\n    2.0\n  ],\n  \"b\": {}\n}");
    EXPECT_EQ(to_pretty_text(Value::array()), "[]");
    EXPECT_EQ(to_pretty_text(Value("x\n")), "\"x\\n\"");
    EXPECT_EQ(to_pretty_text(parse_json_value(R"([{"k":[]}])").value()),
              "[\n  {\n    \"k\": []\n  }\n]");
}

TEST(RoundTrip, CompactTextParsesBackWithTheSameForms) {
    const std::vector<std::string> texts = {
        "null",
        "true",
        "false",
        "0",
        "-1",
        "18446744073709551615",
        "-9223372036854775808",
        "1.5",
        "-0.0",
        "1e+300",
        "\"\"",
        "\"a\\u0001\\n\xC3\xA9\"",
        "[]",
        "{}",
        R"({"a":[1,-2,3.5,"x",null,true,{"b":{}}],"c":{"d":[[]]}})",
    };
    for (const auto& text : texts) {
        const auto value = parse_json_value(text);
        ASSERT_TRUE(value.has_value()) << text << ": " << value.error();
        const std::string written = to_compact_text(*value);
        const auto back = parse_json_value(written);
        ASSERT_TRUE(back.has_value()) << written;
        // Equal text is not enough of a test for the forms, so the tags and bits are compared as
        // well; the next check shows that writing again changes nothing.
        EXPECT_TRUE(same_forms(*value, *back)) << text;
        EXPECT_EQ(to_compact_text(*back), written);
    }
}

TEST(ValueMakers, CloneIsDeepAndKeepsForms) {
    Value original = parse_json_value(R"({"list":[1,-1,2.0],"name":"x"})").value();
    Value copy = clone_json_value(original);
    EXPECT_TRUE(same_forms(copy, original));
    // Changes the copy both inside the nested list and at the top, so a list shared between the
    // two would show up in the original's text.
    copy["list"][0] = "changed";
    copy["name"] = "y";
    EXPECT_EQ(to_compact_text(original), R"({"list":[1,-1,2.0],"name":"x"})");

    EXPECT_EQ(json_string_from_str("borrowed"), Value("borrowed"));
    const std::string owned = "owned";
    EXPECT_EQ(json_string_from_string(owned), Value("owned"));

    // Non-negative numbers get the unsigned tag, the same one the parser gives them, so made and
    // parsed values have the same form.
    EXPECT_TRUE(json_signed(5).is_number_unsigned());
    EXPECT_TRUE(json_signed(0).is_number_unsigned());
    EXPECT_FALSE(json_signed(-5).is_number_unsigned());
    EXPECT_TRUE(json_double(std::nan("")).is_null());
}

// The tag does not matter, only whether the value fits the result type. A double or a string gives
// nothing, even when it holds 7.
TEST(ValueMakers, IntegerAccessorsGoByValue) {
    EXPECT_EQ(as_unsigned(Value(std::int64_t{7})), 7u);
    EXPECT_EQ(as_unsigned(Value(std::uint64_t{7})), 7u);
    EXPECT_EQ(as_unsigned(Value(std::int64_t{-1})), std::nullopt);
    EXPECT_EQ(as_unsigned(Value(7.0)), std::nullopt);
    EXPECT_EQ(as_unsigned(Value("7")), std::nullopt);
    // 2^64 - 1 does not fit a signed 64-bit integer; 2^63 - 1 on the next line is the largest that
    // does.
    EXPECT_EQ(as_signed(Value(std::uint64_t{18446744073709551615u})), std::nullopt);
    EXPECT_EQ(as_signed(Value(std::uint64_t{9223372036854775807u})), 9223372036854775807);
    EXPECT_EQ(as_signed(Value(std::int64_t{-3})), -3);
}

}  // namespace
}  // namespace corvane::json
