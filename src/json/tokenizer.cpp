/*
 * Reads JSON straight from text in one forward pass, with offset_ as the shared cursor. read_value
 * and skip_value pick a path by the first byte after white space; the first builds a Value, the
 * second makes the same checks and builds nothing. Arrays and objects go through walk_container,
 * which hands each element to a callback that recurses with the new depth. The scanning methods
 * expect the cursor on the token's first byte, so peek comes first, and leave it just past the
 * token.
 */
#include "json/tokenizer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "common/unicode.hpp"

namespace corvane::json {
namespace {

bool is_json_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Gives 0 to 15, or -1 for a byte that is no hex digit, which read_hex4 turns into an error.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// For a decimal text whose double conversion was out of range: true when its value is too small to
// be held (it rounds to zero), false when it is too large.
bool underflows(std::string_view number) {
    // Decimal exponent of the first non-zero digit: position relative to the point plus the
    // written exponent.
    std::size_t i = 0;
    if (i < number.size() && number[i] == '-')
        ++i;
    std::int64_t integer_digits = 0;
    std::int64_t leading_fraction_zeros = 0;
    bool seen_non_zero = false;
    for (; i < number.size() && is_digit(number[i]); ++i) {
        if (number[i] != '0')
            seen_non_zero = true;
        if (seen_non_zero)
            ++integer_digits;
    }
    if (i < number.size() && number[i] == '.') {
        for (++i; i < number.size() && is_digit(number[i]); ++i) {
            if (!seen_non_zero) {
                if (number[i] == '0') {
                    ++leading_fraction_zeros;
                } else {
                    seen_non_zero = true;
                }
            }
        }
    }
    // A number made only of zeros counts as too small whatever its exponent, so 0e999 is never
    // called too large.
    if (!seen_non_zero)
        return true;
    std::int64_t exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        bool negative = false;
        // The byte after the "e" is read without a bounds check because scan_number accepts an
        // exponent only when it has at least one digit.
        if (number[i] == '+' || number[i] == '-')
            negative = number[i++] == '-';
        for (; i < number.size(); ++i) {
            // Further digits are dropped once the exponent reaches 1'000'000'000, so it stays
            // below 10^10 and cannot overflow however long the text is.
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (number[i] - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    // The value lies between 10^(magnitude - 1) and 10^magnitude: 123e400 gives 3 + 400 = 403, and
    // 0.001e-400 gives -400 - 2 = -402. The sign alone decides, since a text that was out of range
    // is far from 1 on one side or the other.
    const std::int64_t magnitude =
        integer_digits > 0 ? integer_digits + exponent : exponent - leading_fraction_zeros;
    return magnitude < 0;
}

}  // namespace

// Moves the cursor past white space for good but leaves the returned byte unread, so calling it
// twice is harmless and an error raised next points at the token. At the end of the text it gives
// nullopt.
std::optional<char> Tokenizer::peek() {
    while (offset_ < text_.size() && is_json_white_space(text_[offset_]))
        ++offset_;
    if (offset_ == text_.size())
        return std::nullopt;
    return text_[offset_];
}

std::string Tokenizer::message_at(std::string_view message, std::size_t consumed) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < consumed && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fmt::format("{} at line {} column {}", message, line, consumed - line_start);
}

common::Result<std::string> Tokenizer::read_string() {
    std::string out;
    if (auto scanned = scan_string(&out); !scanned)
        return common::fail(std::move(scanned).error());
    return out;
}

// With a null decoded the string is checked just as strictly but stored nowhere, which is how
// skipping works. The opening quote is stepped over unchecked, so the caller must have seen it. On
// success the cursor is just past the closing quote.
common::Result<void> Tokenizer::scan_string(std::string* decoded) {
    ++offset_;  // the opening quote
    while (true) {
        // Plain bytes up to the next quote, backslash or byte that needs a check.
        const std::size_t run_start = offset_;
        while (offset_ < text_.size()) {
            const auto byte = static_cast<unsigned char>(text_[offset_]);
            if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80)
                break;
            ++offset_;
        }
        if (decoded != nullptr)
            decoded->append(text_.substr(run_start, offset_ - run_start));
        if (offset_ == text_.size()) {
            return common::fail(message_at("EOF while parsing a string", offset_));
        }
        const auto byte = static_cast<unsigned char>(text_[offset_]);
        if (byte == '"') {
            ++offset_;
            return {};
        }
        if (byte < 0x20) {
            return common::fail(message_at(
                "control character (\\u0000-\\u001F) found while parsing a string", offset_ + 1));
        }
        if (byte >= 0x80) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(text_.data());
            auto next = static_cast<std::int64_t>(offset_);
            UChar32 c;
            // U8_NEXT moves next past one whole sequence and makes c negative when it is
            // ill-formed or cut short by the end of the text. offset_ moves only after success, so
            // the error names the first byte of the sequence; the bytes are then copied unchanged.
            U8_NEXT(bytes, next, static_cast<std::int64_t>(text_.size()), c);
            if (c < 0)
                return common::fail(message_at("invalid unicode code point", offset_ + 1));
            if (decoded != nullptr)
                decoded->append(text_.substr(offset_, static_cast<std::size_t>(next) - offset_));
            offset_ = static_cast<std::size_t>(next);
            continue;
        }
        // A backslash escape.
        ++offset_;
        if (offset_ == text_.size()) {
            return common::fail(message_at("EOF while parsing a string", offset_));
        }
        const char escape = text_[offset_++];
        char plain = 0;
        switch (escape) {
            case '"':
            case '\\':
            case '/':
                plain = escape;
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u':
                break;
            default:
                return common::fail(message_at("invalid escape", offset_));
        }
        if (plain != 0) {
            if (decoded != nullptr)
                decoded->push_back(plain);
            continue;
        }
        // Takes exactly four hex digits, so "00e9" gives 0xE9. Each byte is consumed before it is
        // judged, so offset_ already names the bad one in the error.
        auto read_hex4 = [this]() -> common::Result<std::uint32_t> {
            std::uint32_t value = 0;
            for (int k = 0; k < 4; ++k) {
                if (offset_ == text_.size()) {
                    return common::fail(message_at("EOF while parsing a string", offset_));
                }
                const int digit = hex_digit(text_[offset_++]);
                if (digit < 0)
                    return common::fail(message_at("invalid escape", offset_));
                value = value * 16 + static_cast<std::uint32_t>(digit);
            }
            return value;
        };
        auto unit = read_hex4();
        if (!unit)
            return common::fail(std::move(unit).error());
        std::uint32_t code_point = *unit;
        // A low surrogate has no meaning without a high one before it, so it is refused when it
        // comes first.
        if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
            return common::fail(message_at("invalid unicode code point", offset_));
        }
        if (code_point >= 0xD800 && code_point <= 0xDBFF) {
            if (text_.substr(offset_, 2) != "\\u") {
                return common::fail(message_at("invalid unicode code point", offset_));
            }
            offset_ += 2;
            auto low = read_hex4();
            if (!low)
                return common::fail(std::move(low).error());
            if (*low < 0xDC00 || *low > 0xDFFF) {
                return common::fail(message_at("invalid unicode code point", offset_));
            }
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
        }
        if (decoded != nullptr)
            common::append_utf8(*decoded, static_cast<char32_t>(code_point));
    }
}

// Checks the JSON number grammar and notes what later steps need, without converting anything. It
// stops at the first byte that cannot continue the number: "12x" yields 12, and the "x" is left
// for whatever reads next.
common::Result<Tokenizer::NumberText> Tokenizer::scan_number() {
    const std::size_t start = offset_;
    auto invalid_here = [this]() {
        return common::fail(offset_ < text_.size()
                                ? message_at("invalid number", offset_ + 1)
                                : message_at("EOF while parsing a value", offset_));
    };
    NumberText number;
    if (text_[offset_] == '-') {
        number.negative = true;
        ++offset_;
    }
    if (offset_ == text_.size() || !is_digit(text_[offset_]))
        return invalid_here();
    const std::size_t integer_start = offset_;
    if (text_[offset_] == '0') {
        ++offset_;
        // A zero must stand alone before the point or exponent, so "01" fails at the "1".
        if (offset_ < text_.size() && is_digit(text_[offset_]))
            return invalid_here();
    } else {
        while (offset_ < text_.size() && is_digit(text_[offset_]))
            ++offset_;
    }
    number.integer_digits = offset_ - integer_start;
    if (offset_ < text_.size() && text_[offset_] == '.') {
        number.is_integer = false;
        ++offset_;
        if (offset_ == text_.size() || !is_digit(text_[offset_]))
            return invalid_here();
        while (offset_ < text_.size() && is_digit(text_[offset_]))
            ++offset_;
    }
    if (offset_ < text_.size() && (text_[offset_] == 'e' || text_[offset_] == 'E')) {
        number.is_integer = false;
        ++offset_;
        if (offset_ < text_.size() && (text_[offset_] == '+' || text_[offset_] == '-'))
            number.exponent_negative = text_[offset_++] == '-';
        if (offset_ == text_.size() || !is_digit(text_[offset_]))
            return invalid_here();
        const std::size_t exponent_start = offset_;
        while (offset_ < text_.size() && is_digit(text_[offset_]))
            ++offset_;
        number.exponent_digits = text_.substr(exponent_start, offset_ - exponent_start);
    }
    number.text = text_.substr(start, offset_ - start);
    return number;
}

// A cheap test that may say true for a number that fits but never says false for one that does
// not. "12.5e10" gives 2 + 10 = 12 and needs no conversion; "1e308" gives 1 + 308 = 309 and is
// left for the real conversion to decide.
bool Tokenizer::NumberText::may_exceed_double() const {
    // The value is below 10^(integer digits + exponent); 10^308 is below the largest double.
    constexpr std::size_t limit = 308;
    if (integer_digits > limit)
        return true;
    if (exponent_digits.empty() || exponent_negative)
        return false;
    // For an exponent of only zeros the search gives npos; min turns that into the full length, so
    // significant is empty and the exponent counts as 0.
    const std::size_t zeros =
        std::min(exponent_digits.find_first_not_of('0'), exponent_digits.size());
    const std::string_view significant = exponent_digits.substr(zeros);
    // Four digits without leading zeros mean at least 1000, over the limit already; stopping here
    // also keeps the sum below from overflowing on a long exponent.
    if (significant.size() > 3)
        return true;
    std::size_t exponent = 0;
    for (const char digit : significant)
        exponent = exponent * 10 + static_cast<std::size_t>(digit - '0');
    return integer_digits + exponent > limit;
}

// Call it right after scan_number, as the error position is taken from the cursor at the number's
// end. A value too small to hold is not an error: it becomes zero with its sign kept, so "-1e-400"
// reads as -0.0.
common::Result<double> Tokenizer::number_as_double(const NumberText& number) const {
    double value = 0;
    const auto result =
        std::from_chars(number.text.data(), number.text.data() + number.text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        if (!underflows(number.text))
            return common::fail(message_at("number out of range", offset_));
        return number.negative ? -0.0 : 0.0;
    }
    if (result.ec != std::errc{} || !std::isfinite(value))
        return common::fail(message_at("number out of range", offset_));
    return value;
}

// Non-negative integers are held unsigned, negative ones signed, and everything with a point or
// exponent as a double, so "-0" becomes an unsigned 0 while "-0.0" stays a double. from_chars
// reports an integer out of range instead of wrapping it, which sends 18446744073709551616 on to
// the double conversion.
common::Result<Value> Tokenizer::read_number() {
    auto number = scan_number();
    if (!number)
        return common::fail(std::move(number).error());
    const char* first = number->text.data();
    const char* last = first + number->text.size();
    if (number->is_integer) {
        if (!number->negative) {
            std::uint64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc{})
                return Value(value);
        } else {
            std::int64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc{}) {
                // "-0" is zero, held unsigned like every non-negative integer.
                if (value == 0)
                    return Value(std::uint64_t{0});
                return Value(value);
            }
        }
        // Too large for 64 bits: held as a double.
    }
    auto value = number_as_double(*number);
    if (!value)
        return common::fail(std::move(value).error());
    return Value(*value);
}

// Fails for the same numbers as read_number, but converts only when the digit counts leave the
// outcome open.
common::Result<void> Tokenizer::skip_number() {
    auto number = scan_number();
    if (!number)
        return common::fail(std::move(number).error());
    // Only the conversion to double can fail (beyond the largest double); an integer that fits
    // 64 bits never gets near it.
    if (!number->may_exceed_double())
        return {};
    if (auto value = number_as_double(*number); !value)
        return common::fail(std::move(value).error());
    return {};
}

// Compares byte by byte so that the error names the first wrong one: "trux" fails at its fourth
// byte. What follows the word is not looked at; in "truex" the "x" is left for the next step to
// refuse.
common::Result<void> Tokenizer::read_literal(std::string_view word) {
    for (const char expected : word) {
        if (offset_ == text_.size()) {
            return common::fail(message_at("EOF while parsing a value", offset_));
        }
        if (text_[offset_] != expected)
            return common::fail(message_at("expected value", offset_ + 1));
        ++offset_;
    }
    return {};
}

// Opens one more array or object. The limit bounds the recursion of the readers, and so the stack
// that a deeply nested text can use. It is tested before the cursor moves, so the error points at
// the opening bracket.
common::Result<void> Tokenizer::enter(int& depth) {
    if (depth >= max_nesting_depth) {
        return common::fail(message_at("recursion limit exceeded", offset_ + 1));
    }
    ++depth;
    ++offset_;
    return {};
}

// True means the cursor is at the start of an element, false that the closing bracket was
// consumed. Before the first element no comma is asked for; in "[,1]" the comma is left for the
// value reader to refuse.
common::Result<bool> Tokenizer::next_element(bool first) {
    auto next = peek();
    if (!next)
        return common::fail(message_at("EOF while parsing a list", offset_));
    if (*next == ']') {
        ++offset_;
        return false;
    }
    if (first)
        return true;
    if (*next != ',')
        return common::fail(message_at_next("expected `,` or `]`"));
    ++offset_;
    next = peek();
    if (!next)
        return common::fail(message_at("EOF while parsing a value", offset_));
    // Without this test "[1,]" would still fail, but in the value reader and with a less exact
    // message.
    if (*next == ']')
        return common::fail(message_at_next("trailing comma"));
    return true;
}

// Works as next_element does for arrays, and on true also promises that the cursor is on a quote.
// scan_string relies on that, since it skips the opening byte without looking.
common::Result<bool> Tokenizer::next_member(bool first) {
    auto next = peek();
    if (!next)
        return common::fail(message_at("EOF while parsing an object", offset_));
    if (*next == '}') {
        ++offset_;
        return false;
    }
    if (!first) {
        if (*next != ',')
            return common::fail(message_at_next("expected `,` or `}`"));
        ++offset_;
        next = peek();
        if (!next)
            return common::fail(message_at("EOF while parsing a value", offset_));
        if (*next == '}')
            return common::fail(message_at_next("trailing comma"));
    }
    if (*next != '"')
        return common::fail(message_at_next("key must be a string"));
    return true;
}

common::Result<void> Tokenizer::take_colon() {
    const auto next = peek();
    if (!next)
        return common::fail(message_at("EOF while parsing an object", offset_));
    if (*next != ':')
        return common::fail(message_at_next("expected `:`"));
    ++offset_;
    return {};
}

// Meant for after a complete value: only white space may remain.
common::Result<void> Tokenizer::expect_end() {
    if (peek())
        return common::fail(message_at_next("trailing characters"));
    return {};
}

// The cursor must be on the opening bracket. For each entry item gets the kind of container and
// the depth inside it, and must consume exactly one element, or a key with its colon and value;
// otherwise the next separator check fails. depth is a copy, so nothing has to be undone on
// leaving.
template <class Item>
common::Result<void> Tokenizer::walk_container(int depth, Item&& item) {
    const bool is_array = text_[offset_] == '[';
    if (auto entered = enter(depth); !entered)
        return entered;
    for (bool first = true;; first = false) {
        auto more = is_array ? next_element(first) : next_member(first);
        if (!more)
            return common::fail(std::move(more).error());
        if (!*more)
            return {};
        if (auto done = item(is_array, depth); !done)
            return done;
    }
}

common::Result<Value> Tokenizer::read_container(int depth) {
    // The kind is read before the walk, which moves the cursor off the bracket.
    Value container = text_[offset_] == '[' ? Value::array() : Value::object();
    auto walked = walk_container(depth, [&](bool is_array, int inner) -> common::Result<void> {
        if (is_array) {
            auto element = read_value(inner);
            if (!element)
                return common::fail(std::move(element).error());
            container.push_back(std::move(*element));
            return {};
        }
        auto key = read_string();
        if (!key)
            return common::fail(std::move(key).error());
        if (auto colon = take_colon(); !colon)
            return colon;
        auto element = read_value(inner);
        if (!element)
            return common::fail(std::move(element).error());
        // A repeated key keeps its last value.
        container[*key] = std::move(*element);
        return {};
    });
    if (!walked)
        return common::fail(std::move(walked).error());
    return container;
}

// Shares the walk with read_container, so brackets, commas, keys and depth follow the same rules;
// keys are checked but not decoded.
common::Result<void> Tokenizer::skip_container(int depth) {
    return walk_container(depth, [this](bool is_array, int inner) -> common::Result<void> {
        if (!is_array) {
            if (auto key = scan_string(nullptr); !key)
                return key;
            if (auto colon = take_colon(); !colon)
                return colon;
        }
        return skip_value(inner);
    });
}

// Reads one value and stops right after it, leaving any further text to the caller. depth counts
// the containers already open and matters only when the value is itself a container.
common::Result<Value> Tokenizer::read_value(int depth) {
    const auto next = peek();
    if (!next)
        return common::fail(message_at("EOF while parsing a value", offset_));
    switch (*next) {
        case '"': {
            auto text = read_string();
            if (!text)
                return common::fail(std::move(text).error());
            return Value(std::move(*text));
        }
        case '[':
        case '{':
            return read_container(depth);
        case 't':
            if (auto word = read_literal("true"); !word)
                return common::fail(std::move(word).error());
            return Value(true);
        case 'f':
            if (auto word = read_literal("false"); !word)
                return common::fail(std::move(word).error());
            return Value(false);
        case 'n':
            if (auto word = read_literal("null"); !word)
                return common::fail(std::move(word).error());
            return Value(nullptr);
        default:
            if (*next == '-' || is_digit(*next))
                return read_number();
            return common::fail(message_at_next("expected value"));
    }
}

// Its cases must stay in step with those of read_value, or a text could be accepted when skipped
// and refused when read.
common::Result<void> Tokenizer::skip_value(int depth) {
    const auto next = peek();
    if (!next)
        return common::fail(message_at("EOF while parsing a value", offset_));
    switch (*next) {
        case '"':
            return scan_string(nullptr);
        case '[':
        case '{':
            return skip_container(depth);
        case 't':
            return read_literal("true");
        case 'f':
            return read_literal("false");
        case 'n':
            return read_literal("null");
        default:
            if (*next == '-' || is_digit(*next))
                return skip_number();
            return common::fail(message_at_next("expected value"));
    }
}

}  // namespace corvane::json
