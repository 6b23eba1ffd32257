/*
 * Turns JSON text into values and back, and makes and reads number values. Each read runs its own
 * Tokenizer, taking one value at depth 0 and then requiring the end of the text. Each write
 * recurses through the value and appends to a single string; the indented writer hands scalars and
 * empty containers to the compact one, so both forms share their number and string text.
 */
#include "json/value.hpp"

#include <cmath>
#include <limits>

#include "json/text_forms.hpp"
#include "json/tokenizer.hpp"

namespace corvane::json {
namespace {

void append_compact(std::string& out, const Value& value) {
    switch (value.type()) {
        case Value::value_t::null:
        case Value::value_t::discarded:
            out += "null";
            return;
        case Value::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
        case Value::value_t::number_float:
            append_number_text(out, value);
            return;
        case Value::value_t::string:
            append_string_text(out, value.get_ref<const std::string&>());
            return;
        // Binary data has no JSON form, so it is written as null, which keeps the surrounding text
        // valid.
        case Value::value_t::binary:
            out += "null";
            return;
        case Value::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value.get_ref<const Value::array_t&>()) {
                if (!first)
                    out.push_back(',');
                first = false;
                append_compact(out, element);
            }
            out.push_back(']');
            return;
        }
        case Value::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, element] : value.get_ref<const Value::object_t&>()) {
                if (!first)
                    out.push_back(',');
                first = false;
                append_string_text(out, key);
                out.push_back(':');
                append_compact(out, element);
            }
            out.push_back('}');
            return;
        }
    }
}

// The level must not be negative, since the cast would make it a huge count. Level 2 gives a line
// break and four spaces.
void append_indent(std::string& out, int level) {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// The value's first byte goes where out ends, so the caller places any indent before it. At level
// 0, {"a":[1]} puts "a" after two spaces, 1 after four, the ] after two and the } after none.
void append_pretty(std::string& out, const Value& value, int level) {
    if (value.is_array() && !value.empty()) {
        out.push_back('[');
        bool first = true;
        for (const auto& element : value.get_ref<const Value::array_t&>()) {
            if (!first)
                out.push_back(',');
            first = false;
            append_indent(out, level + 1);
            append_pretty(out, element, level + 1);
        }
        append_indent(out, level);
        out.push_back(']');
    } else if (value.is_object() && !value.empty()) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, element] : value.get_ref<const Value::object_t&>()) {
            if (!first)
                out.push_back(',');
            first = false;
            append_indent(out, level + 1);
            append_string_text(out, key);
            out += ": ";
            append_pretty(out, element, level + 1);
        }
        append_indent(out, level);
        out.push_back('}');
    } else {
        append_compact(out, value);
    }
}

}  // namespace

common::Result<Value> parse_json_value(std::string_view text) {
    Tokenizer tokenizer(text);
    auto value = tokenizer.read_value(0);
    if (!value)
        return value;
    // The value is already complete here, but a text such as "1 2" must still fail, so the error
    // is moved into a result of the value's type.
    if (auto end = tokenizer.expect_end(); !end)
        return common::fail(std::move(end).error());
    return value;
}

common::Result<void> check_json_text(std::string_view text) {
    Tokenizer tokenizer(text);
    if (auto skipped = tokenizer.skip_value(0); !skipped)
        return skipped;
    return tokenizer.expect_end();
}

std::string to_compact_text(const Value& value) {
    std::string out;
    append_compact(out, value);
    return out;
}

std::string to_pretty_text(const Value& value) {
    std::string out;
    append_pretty(out, value, 0);
    return out;
}

// The level sets the indent of nested lines and of the closing bracket; the first line gets none.
void append_pretty_text(std::string& out, const Value& value, int level) {
    append_pretty(out, value, level);
}

Value clone_json_value(const Value& value) {
    return value;
}

Value json_string_from_str(std::string_view text) {
    return Value(std::string(text));
}
Value json_string_from_string(const std::string& text) {
    return Value(text);
}

Value json_unsigned(std::uint64_t number) {
    return Value(number);
}

// The constructor picks the tag from the argument's type, so the cast is what makes 5 unsigned,
// while -5 stays signed.
Value json_signed(std::int64_t number) {
    if (number >= 0)
        return Value(static_cast<std::uint64_t>(number));
    return Value(number);
}

Value json_double(double number) {
    if (!std::isfinite(number))
        return Value(nullptr);
    return Value(number);
}

// The unsigned test must come first because is_number_integer is also true for unsigned values:
// 2^63 read as signed would turn negative and give none.
std::optional<std::uint64_t> as_unsigned(const Value& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= 0)
            return static_cast<std::uint64_t>(number);
    }
    return std::nullopt;
}

std::optional<std::int64_t> as_signed(const Value& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // Comparing as unsigned, before the cast, lets 2^63 - 1 through and gives none for 2^63
        // instead of a negative number.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
        return std::nullopt;
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

}  // namespace corvane::json
