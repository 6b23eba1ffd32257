/*
 * Gives YAML nodes a typed, read-only view and converts them to JSON. The YamlValue constructor
 * settles a node's kind and value once, using resolve_plain_scalar() for unquoted scalars, and the
 * accessors answer from that stored result, giving an empty answer when the kind does not fit.
 * Children reached through get(), items() and entries() pass through the same constructor, so
 * typing happens level by level as a reader descends. yaml_to_json() descends the same way with
 * one node budget for the whole tree, and the first value without a JSON form fails the entire
 * conversion.
 */
#include "resources/yaml_view.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "common/unicode.hpp"

namespace corvane::resources {

namespace {

// The full forms of the `!!str` and `!!float` shorthands.
constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";
constexpr std::string_view kFloatTag = "tag:yaml.org,2002:float";

// Empty input is false, which keeps a lone "-" or "+" from passing as an integer once its sign is
// removed.
bool all_of(std::string_view s, bool (*pred)(char)) {
    if (s.empty())
        return false;
    for (const char c : s) {
        if (!pred(c))
            return false;
    }
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_octal(char c) {
    return c >= '0' && c <= '7';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool core_float_syntax(std::string_view s) {
    // One index moves through the optional parts, and the text matches only if it ends exactly at
    // the end. "1.e3" and ".5" pass; "." has no digits, "1e" has no exponent digits, and "1.2.3"
    // stops at the second dot.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    std::size_t int_digits = 0;
    while (i < s.size() && is_digit(s[i]))
        ++i, ++int_digits;
    std::size_t frac_digits = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i]))
            ++i, ++frac_digits;
    }
    if (int_digits == 0 && frac_digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i]))
            ++i, ++exp_digits;
        if (exp_digits == 0)
            return false;
    }
    return i == s.size();
}

PlainScalar floating(double v) {
    PlainScalar out;
    out.kind = YamlKind::floating;
    out.float_value = v;
    return out;
}

PlainScalar unsigned_integer(std::uint64_t v) {
    PlainScalar out;
    out.kind = YamlKind::unsigned_integer;
    out.unsigned_value = v;
    return out;
}

// Gives none when the text is not spelled as an integer, so the caller can try other forms. "0x1F"
// gives 31 and "0o17" gives 15, while "017" has no base prefix and is decimal 17. A sign before a
// base prefix is not accepted.
std::optional<PlainScalar> parse_integer(std::string_view s) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o')) {
        const bool hex = s[1] == 'x';
        const std::string_view digits = s.substr(2);
        if (!all_of(digits, hex ? is_hex : is_octal))
            return std::nullopt;
        std::uint64_t v = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), v, hex ? 16 : 8);
        // A hex or octal value beyond 64 bits is not turned into a double as a decimal one is; it
        // gives none here, fits no later form either and ends as text.
        if (ec != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return unsigned_integer(v);
    }
    bool negative = false;
    std::string_view digits = s;
    // from_chars takes no "+", and no "-" for an unsigned target, so the sign is removed and
    // remembered first.
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (!all_of(digits, is_digit))
        return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // The digits are already checked, so what fails here is a value too large, such as
    // 18446744073709551616 (2^64).
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        // Beyond 64 bits: still a number, read as the nearest double.
        return floating(std::strtod(std::string(s).c_str(), nullptr));
    }
    // "-0" becomes unsigned 0, so the signed kind holds only values below zero.
    if (!negative || magnitude == 0)
        return unsigned_integer(magnitude);
    // 2^63 is the largest magnitude a negative 64-bit integer can have: -9223372036854775808 stays
    // an integer, and -9223372036854775809 becomes a double.
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (magnitude > kMinMagnitude)
        return floating(-static_cast<double>(magnitude));
    PlainScalar out;
    out.kind = YamlKind::signed_integer;
    // The minimum needs its own case because its magnitude, 2^63, does not fit in int64_t and so
    // cannot be converted first and negated after.
    out.signed_value = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(magnitude);
    return out;
}

}  // namespace

// Tries null, boolean, integer, the special floats and ordinary floats in turn; what matches none
// of them is text. Only the listed spellings count, so "yes" and "tRUE" are text.
PlainScalar resolve_plain_scalar(std::string_view s) {
    PlainScalar out;
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") {
        out.kind = YamlKind::null;
        return out;
    }
    if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
        out.kind = YamlKind::boolean;
        out.flag = s[0] == 't' || s[0] == 'T';
        return out;
    }
    // Integers must be tried before floats, because core_float_syntax() also accepts "12" and
    // would make it a double.
    if (const auto integer = parse_integer(s))
        return *integer;
    if (s == ".inf" || s == ".Inf" || s == ".INF" || s == "+.inf" || s == "+.Inf" || s == "+.INF") {
        return floating(std::numeric_limits<double>::infinity());
    }
    if (s == "-.inf" || s == "-.Inf" || s == "-.INF") {
        return floating(-std::numeric_limits<double>::infinity());
    }
    if (s == ".nan" || s == ".NaN" || s == ".NAN") {
        return floating(std::numeric_limits<double>::quiet_NaN());
    }
    if (core_float_syntax(s))
        return floating(std::strtod(std::string(s).c_str(), nullptr));
    return out;  // text
}

YamlValue::YamlValue(YAML::Node node) : node_(std::move(node)) {
    if (!node_.IsDefined())
        return;
    const std::string& tag = node_.Tag();
    // "?" and "!" are the marks for scalars without a tag of their own, plain and quoted, so tag_
    // records only a specific tag.
    if (tag != "?" && tag != "!")
        tag_ = tag;
    switch (node_.Type()) {
        case YAML::NodeType::Undefined:
            return;
        case YAML::NodeType::Null:
            kind_ = YamlKind::null;
            return;
        case YAML::NodeType::Sequence:
            kind_ = YamlKind::sequence;
            return;
        case YAML::NodeType::Map:
            kind_ = YamlKind::mapping;
            return;
        case YAML::NodeType::Scalar:
            break;
    }
    // A quoted scalar carries the non-specific tag "!": always text, as is `!!str`.
    if (tag == "!" || tag == kStrTag) {
        kind_ = YamlKind::text;
        return;
    }
    // Tags other than `!!str` and `!!float` do not affect the kind: the spelling decides, so
    // `!!int abc` is text.
    const PlainScalar plain = resolve_plain_scalar(node_.Scalar());
    kind_ = plain.kind;
    flag_ = plain.flag;
    unsigned_ = plain.unsigned_value;
    signed_ = plain.signed_value;
    float_ = plain.float_value;
    // `!!float 3` reads as 3.0 instead of the integer 3. A spelling that is not a number keeps its
    // kind despite the tag.
    if (tag == kFloatTag && is_integer()) {
        float_ = kind_ == YamlKind::unsigned_integer ? static_cast<double>(unsigned_)
                                                     : static_cast<double>(signed_);
        kind_ = YamlKind::floating;
    }
}

common::Result<YamlValue> YamlValue::parse(std::string_view text) {
    // yaml-cpp takes any bytes, and keys that differ only in ill-formed sequences would become one
    // key in the JSON form (both written as U+FFFD).
    if (const auto bad = common::first_invalid_utf8(text))
        return common::fail(
            fmt::format("Invalid YAML: not UTF-8 text (the first bad byte is at offset {})", *bad));
    try {
        // Building the YamlValue inside the try also covers exceptions thrown while the root node
        // is inspected.
        return YamlValue(YAML::Load(std::string(text)));
    } catch (const YAML::Exception& e) {
        // yaml-cpp counts lines and columns from 0, so one is added for the message. This handler
        // must come before the std::exception one, which would otherwise catch the same error and
        // lose the position.
        return common::fail(fmt::format("Invalid YAML at line {}, column {}: {}", e.mark.line + 1,
                                        e.mark.column + 1, e.msg));
    } catch (const std::exception& e) {
        return common::fail(fmt::format("Invalid YAML: {}", e.what()));
    }
}

std::optional<bool> YamlValue::as_bool() const {
    if (kind_ != YamlKind::boolean)
        return std::nullopt;
    return flag_;
}

std::optional<std::string> YamlValue::as_text() const {
    if (kind_ != YamlKind::text)
        return std::nullopt;
    return node_.Scalar();
}

// Non-negative integers are stored as unsigned, so they are range-checked here:
// 9223372036854775807 is returned, and one more gives none.
std::optional<std::int64_t> YamlValue::as_i64() const {
    if (kind_ == YamlKind::signed_integer)
        return signed_;
    if (kind_ == YamlKind::unsigned_integer &&
        unsigned_ <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(unsigned_);
    }
    return std::nullopt;
}

// The signed kind holds only negative numbers, so it has no unsigned reading.
std::optional<std::uint64_t> YamlValue::as_u64() const {
    if (kind_ == YamlKind::unsigned_integer)
        return unsigned_;
    return std::nullopt;
}

// Accepts all three numeric kinds. Integers beyond 2^53 may be rounded: 9007199254740993 comes
// back as 9007199254740992.
std::optional<double> YamlValue::as_number() const {
    switch (kind_) {
        case YamlKind::unsigned_integer:
            return static_cast<double>(unsigned_);
        case YamlKind::signed_integer:
            return static_cast<double>(signed_);
        case YamlKind::floating:
            return float_;
        default:
            return std::nullopt;
    }
}

YamlValue YamlValue::get(std::string_view key) const {
    if (kind_ != YamlKind::mapping)
        return YamlValue();
    try {
        // Compares the key's text and not its kind, so a plain 1 and a quoted "1" both answer to
        // "1". The first match in document order wins when a key is repeated.
        for (const auto& pair : node_) {
            if (pair.first.IsScalar() && pair.first.Scalar() == key)
                return YamlValue(pair.second);
        }
    } catch (const YAML::Exception&) {
    }
    return YamlValue();
}

std::vector<YamlValue> YamlValue::items() const {
    std::vector<YamlValue> out;
    if (kind_ != YamlKind::sequence)
        return out;
    // If yaml-cpp throws partway, the elements gathered so far are returned.
    try {
        out.reserve(node_.size());
        for (const auto& item : node_)
            out.emplace_back(item);
    } catch (const YAML::Exception&) {
    }
    return out;
}

std::vector<std::pair<YamlValue, YamlValue>> YamlValue::entries() const {
    std::vector<std::pair<YamlValue, YamlValue>> out;
    if (kind_ != YamlKind::mapping)
        return out;
    try {
        out.reserve(node_.size());
        for (const auto& pair : node_)
            out.emplace_back(YamlValue(pair.first), YamlValue(pair.second));
    } catch (const YAML::Exception&) {
    }
    return out;
}

const std::string& YamlValue::scalar_text() const {
    // The result is a reference, so nodes without scalar text need a string that outlives the
    // call.
    static const std::string empty;
    return node_.IsDefined() && node_.IsScalar() ? node_.Scalar() : empty;
}

namespace {

// Limits the work and the size of the result. Nodes are counted per visit, so a short text whose
// aliases repeat a large block many times pays for each repetition.
constexpr std::size_t max_json_nodes = 100000;

// The budget is passed by reference, so siblings and nested levels draw on the same count. `{a:
// [1, 2]}` costs four: the mapping, the sequence and two numbers; keys are free. The 100000th node
// still converts and the next one fails.
common::Result<json::Value> to_json(const YamlValue& value, std::size_t& budget) {
    if (budget == 0)
        return common::fail(fmt::format("The YAML value is too large for JSON (more than {} nodes)",
                                        max_json_nodes));
    --budget;
    switch (value.kind()) {
        case YamlKind::absent:
        case YamlKind::null:
            return json::Value(nullptr);
        case YamlKind::boolean:
            // The switch has already matched the kind, so the value_or() defaults here and below
            // are not reached.
            return json::Value(value.as_bool().value_or(false));
        case YamlKind::unsigned_integer:
            return json::json_unsigned(value.as_u64().value_or(0));
        case YamlKind::signed_integer:
            return json::json_signed(value.as_i64().value_or(0));
        case YamlKind::floating: {
            const double number = value.as_number().value_or(0.0);
            // JSON has no notation for infinity or NaN, so `.inf` and `.nan` are refused rather
            // than replaced.
            if (!std::isfinite(number))
                return common::fail(
                    fmt::format("The YAML number {} has no JSON form", value.scalar_text()));
            return json::json_double(number);
        }
        case YamlKind::text:
            return json::Value(value.as_text().value_or(""));
        case YamlKind::sequence: {
            json::Value array = json::Value::array();
            for (const YamlValue& item : value.items()) {
                // A failed element is returned at once, so no partly filled array gets out.
                auto converted = to_json(item, budget);
                if (!converted)
                    return converted;
                array.push_back(std::move(*converted));
            }
            return array;
        }
        case YamlKind::mapping: {
            json::Value object = json::Value::object();
            for (const auto& [key, item] : value.entries()) {
                // JSON keys are strings, so a scalar key is written by its text: `1: a` gives the
                // key "1" and `true: a` gives "true". A collection has no such text.
                if (key.kind() == YamlKind::sequence || key.kind() == YamlKind::mapping)
                    return common::fail(
                        "A YAML key that is a sequence or a mapping has no JSON "
                        "form");
                auto converted = to_json(item, budget);
                if (!converted)
                    return converted;
                object.emplace(key.scalar_text(), std::move(*converted));
            }
            return object;
        }
    }
    return json::Value(nullptr);
}

}  // namespace

common::Result<json::Value> yaml_to_json(const YamlValue& value) {
    // Each call starts with a full budget, so one large conversion does not shorten the next.
    std::size_t budget = max_json_nodes;
    return to_json(value, budget);
}

}  // namespace corvane::resources
