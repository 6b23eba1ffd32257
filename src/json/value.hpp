#pragma once
// The in-memory JSON value of every stored, sent and received record, and its exact text forms.
//
// Number forms: a zero or positive integer is held unsigned, a negative one signed, a double only
// when finite. The parser and the value makers here keep to that; code that builds a value with
// nlohmann from a signed non-negative integer still gets the same text and reading results, since
// the routines of json/ go by a number's value, not by nlohmann's tag. Object keys are ordered by
// their bytes compared as unsigned (std::map over std::string).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace corvane::json {

using Value = nlohmann::json;

// Nesting limit of arrays and objects for every text reader of json/.
inline constexpr int max_nesting_depth = 128;

// One JSON value from text, with white space (space, tab, LF, CR) around it allowed; any other
// trailing byte, deeper nesting than max_nesting_depth, a non-finite number, invalid UTF-8, a lone
// surrogate escape or a raw control character in a string fails with a message ending in
// " at line {L} column {C}". A repeated object key keeps its last value.
common::Result<Value> parse_json_value(std::string_view text);

// Whether the text is one JSON value by exactly the rules of parse_json_value, checked by the same
// tokenizer without building the value; the failure is the text parse_json_value would give.
common::Result<void> check_json_text(std::string_view text);

// The compact text: no white space, keys ascending, integers in plain decimal, doubles in their
// shortest round-trip form with ".0" added when that has neither "." nor an exponent, a non-finite
// double as null. Strings that are not valid UTF-8 are written as utf8_lossy makes them.
std::string to_compact_text(const Value& value);

// The indented text: two spaces per level, LF line breaks, no final LF, "key": value, empty arrays
// and objects as [] and {}; numbers and strings as in the compact text.
std::string to_pretty_text(const Value& value);
// The indented text of a value that stands `level` levels deep, appended: what to_pretty_text
// writes for it there, so a large document can be written piece by piece.
void append_pretty_text(std::string& out, const Value& value, int level);

// An independent deep copy that keeps every number form.
Value clone_json_value(const Value& value);

Value json_string_from_str(std::string_view text);
Value json_string_from_string(const std::string& text);

// Number values in the project's forms: non-negative integers unsigned, a non-finite double null.
Value json_unsigned(std::uint64_t number);
Value json_signed(std::int64_t number);
Value json_double(double number);

// The integer a value holds, whatever nlohmann tag it carries; none for other kinds, for doubles
// and when it does not fit the type.
std::optional<std::uint64_t> as_unsigned(const Value& value);
std::optional<std::int64_t> as_signed(const Value& value);

}  // namespace corvane::json
