/*
 * Turns outside text into keys, numbers, lines and fields, and bytes into hex. Characters are
 * compared against ASCII ranges, so the locale has no effect. The number parsers build on each
 * other: parse_i32 narrows the result of parse_i64, and both 64-bit parsers strip the sign, check
 * the digits and leave conversion and overflow to parse_digits. The splitters return views, so the
 * caller's text must outlive them.
 */
#include "common/text.hpp"

#include <charconv>
#include <limits>

namespace corvane::common {

std::string name_key(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z') {
            key.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%') {
            key.push_back(c);
        }
    }
    return key;
}

namespace {

bool all_ascii_digits(std::string_view digits) {
    // A sign alone arrives here as empty text and must not count as a number.
    if (digits.empty())
        return false;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

template <class Int>
std::optional<Int> parse_digits(std::string_view text) {
    Int value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports a value beyond Int through error; the end check refuses text that was
    // only partly read.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (!all_ascii_digits(text))
        return std::nullopt;
    return parse_digits<std::uint64_t>(text);
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
    bool negative = false;
    if (text.starts_with('+') || text.starts_with('-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Checked after the sign is gone: from_chars takes a minus of its own, so "+-5" would
    // otherwise parse as -5.
    if (!all_ascii_digits(text))
        return std::nullopt;
    if (!negative)
        return parse_digits<std::int64_t>(text);
    // from_chars reads the sign itself, so the most negative value parses without overflow.
    std::string with_sign = "-";
    with_sign.append(text);
    return parse_digits<std::int64_t>(with_sign);
}

std::optional<std::int32_t> parse_i32(std::string_view text) {
    const auto value = parse_i64(text);
    // 2147483648 fits 64 bits and gets this far, but is refused before the cast could change it.
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*value);
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::size_t end = feed;
        // For a line feed at the very start of the text, end - 1 would wrap around; end > start
        // prevents that.
        if (end > start && text[end - 1] == '\r')
            --end;
        lines.push_back(text.substr(start, end - start));
        start = feed + 1;
    }
    return lines;
}

std::vector<std::string_view> split_tsv_line(std::string_view line, std::size_t max_fields) {
    if (max_fields == 0)
        max_fields = 1;
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // Leaves room for the last field: with max_fields 2, "a\tb\tc" gives "a" and then "b\tc".
    while (fields.size() + 1 < max_fields) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos)
            break;
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    // After a trailing tab start equals the line's size, which substr accepts, giving an empty
    // last field.
    fields.push_back(line.substr(start));
    return fields;
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

std::string hex_lower(std::string_view bytes) {
    return hex_lower(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace corvane::common
