#include "json/tokenizer.hpp"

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
    if (!seen_non_zero)
        return true;
    std::int64_t exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        bool negative = false;
        if (number[i] == '+' || number[i] == '-')
            negative = number[i++] == '-';
        for (; i < number.size(); ++i) {
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (number[i] - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    const std::int64_t magnitude =
        integer_digits > 0 ? integer_digits + exponent : exponent - leading_fraction_zeros;
    return magnitude < 0;
}

}  // namespace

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
    ++offset_;  // the opening quote
    std::string out;
    while (true) {
        // Plain bytes up to the next quote, backslash or byte that needs a check.
        const std::size_t run_start = offset_;
        while (offset_ < text_.size()) {
            const auto byte = static_cast<unsigned char>(text_[offset_]);
            if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80)
                break;
            ++offset_;
        }
        out.append(text_.substr(run_start, offset_ - run_start));
        if (offset_ == text_.size()) {
            return common::fail(message_at("EOF while parsing a string", offset_));
        }
        const auto byte = static_cast<unsigned char>(text_[offset_]);
        if (byte == '"') {
            ++offset_;
            return out;
        }
        if (byte < 0x20) {
            return common::fail(message_at(
                "control character (\\u0000-\\u001F) found while parsing a string", offset_ + 1));
        }
        if (byte >= 0x80) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(text_.data());
            auto next = static_cast<std::int64_t>(offset_);
            UChar32 c;
            U8_NEXT(bytes, next, static_cast<std::int64_t>(text_.size()), c);
            if (c < 0)
                return common::fail(message_at("invalid unicode code point", offset_ + 1));
            out.append(text_.substr(offset_, static_cast<std::size_t>(next) - offset_));
            offset_ = static_cast<std::size_t>(next);
            continue;
        }
        // A backslash escape.
        ++offset_;
        if (offset_ == text_.size()) {
            return common::fail(message_at("EOF while parsing a string", offset_));
        }
        const char escape = text_[offset_++];
        switch (escape) {
            case '"':
                out.push_back('"');
                continue;
            case '\\':
                out.push_back('\\');
                continue;
            case '/':
                out.push_back('/');
                continue;
            case 'b':
                out.push_back('\b');
                continue;
            case 'f':
                out.push_back('\f');
                continue;
            case 'n':
                out.push_back('\n');
                continue;
            case 'r':
                out.push_back('\r');
                continue;
            case 't':
                out.push_back('\t');
                continue;
            case 'u':
                break;
            default:
                return common::fail(message_at("invalid escape", offset_));
        }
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
        common::append_utf8(out, static_cast<char32_t>(code_point));
    }
}

common::Result<Value> Tokenizer::read_number() {
    const std::size_t start = offset_;
    auto invalid_here = [this]() {
        return common::fail(offset_ < text_.size()
                                ? message_at("invalid number", offset_ + 1)
                                : message_at("EOF while parsing a value", offset_));
    };
    bool negative = false;
    if (text_[offset_] == '-') {
        negative = true;
        ++offset_;
    }
    if (offset_ == text_.size() || !is_digit(text_[offset_]))
        return invalid_here();
    if (text_[offset_] == '0') {
        ++offset_;
        if (offset_ < text_.size() && is_digit(text_[offset_]))
            return invalid_here();
    } else {
        while (offset_ < text_.size() && is_digit(text_[offset_]))
            ++offset_;
    }
    bool is_integer = true;
    if (offset_ < text_.size() && text_[offset_] == '.') {
        is_integer = false;
        ++offset_;
        if (offset_ == text_.size() || !is_digit(text_[offset_]))
            return invalid_here();
        while (offset_ < text_.size() && is_digit(text_[offset_]))
            ++offset_;
    }
    if (offset_ < text_.size() && (text_[offset_] == 'e' || text_[offset_] == 'E')) {
        is_integer = false;
        ++offset_;
        if (offset_ < text_.size() && (text_[offset_] == '+' || text_[offset_] == '-'))
            ++offset_;
        if (offset_ == text_.size() || !is_digit(text_[offset_]))
            return invalid_here();
        while (offset_ < text_.size() && is_digit(text_[offset_]))
            ++offset_;
    }
    const std::string_view number = text_.substr(start, offset_ - start);
    const char* first = number.data();
    const char* last = number.data() + number.size();
    if (is_integer) {
        if (!negative) {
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
    double value = 0;
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
        if (!underflows(number))
            return common::fail(message_at("number out of range", offset_));
        value = negative ? -0.0 : 0.0;
    } else if (result.ec != std::errc{} || !std::isfinite(value)) {
        return common::fail(message_at("number out of range", offset_));
    }
    return Value(value);
}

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

common::Result<void> Tokenizer::enter(int& depth) {
    if (depth >= max_nesting_depth) {
        return common::fail(message_at("recursion limit exceeded", offset_ + 1));
    }
    ++depth;
    ++offset_;
    return {};
}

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
    if (*next == ']')
        return common::fail(message_at_next("trailing comma"));
    return true;
}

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

common::Result<void> Tokenizer::expect_end() {
    if (peek())
        return common::fail(message_at_next("trailing characters"));
    return {};
}

common::Result<Value> Tokenizer::read_container(int depth, bool keep) {
    const bool is_array = text_[offset_] == '[';
    if (auto entered = enter(depth); !entered)
        return common::fail(std::move(entered).error());
    Value container = is_array ? Value::array() : Value::object();
    for (bool first = true;; first = false) {
        if (is_array) {
            auto more = next_element(first);
            if (!more)
                return common::fail(std::move(more).error());
            if (!*more)
                return container;
            auto element = read_value(depth);
            if (!element)
                return element;
            if (keep)
                container.push_back(std::move(*element));
        } else {
            auto more = next_member(first);
            if (!more)
                return common::fail(std::move(more).error());
            if (!*more)
                return container;
            auto key = read_string();
            if (!key)
                return common::fail(std::move(key).error());
            if (auto colon = take_colon(); !colon)
                return common::fail(std::move(colon).error());
            auto element = read_value(depth);
            if (!element)
                return element;
            // A repeated key keeps its last value.
            if (keep)
                container[*key] = std::move(*element);
        }
    }
}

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
            return read_container(depth, true);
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

common::Result<void> Tokenizer::skip_value(int depth) {
    const auto next = peek();
    if (next && (*next == '[' || *next == '{')) {
        auto skipped = read_container(depth, false);
        if (!skipped)
            return common::fail(std::move(skipped).error());
        return {};
    }
    auto value = read_value(depth);
    if (!value)
        return common::fail(std::move(value).error());
    return {};
}

}  // namespace corvane::json
