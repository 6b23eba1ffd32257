/*
 * Writes numbers and strings as JSON text onto the end of a caller's string. Strings are made
 * well-formed UTF-8 before they are escaped, and number values are split by their stored type,
 * with doubles going through append_double_text.
 */
#include "json/text_forms.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "common/unicode.hpp"

namespace corvane::json {
namespace {

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        // Bytes that need no escape are copied as whole runs; this one ends the run, and the next
        // starts after it.
        out.append(text.substr(run_start, i - run_start));
        run_start = i + 1;
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out.push_back(hex[byte >> 4]);
                out.push_back(hex[byte & 0x0F]);
        }
    }
    out.append(text.substr(run_start));
    out.push_back('"');
}

}  // namespace

void append_double_text(std::string& out, double number) {
    // JSON has no form for infinity or NaN.
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    const std::string_view text(buffer.data(),
                                static_cast<std::size_t>(result.ptr - buffer.data()));
    out += text;
    // 5 becomes "5.0", so it reads back as a double and not as an integer; "1e+20" stays as it is.
    if (text.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

std::string double_text(double number) {
    std::string out;
    append_double_text(out, number);
    return out;
}

void append_string_text(std::string& out, std::string_view text) {
    if (common::is_valid_utf8(text)) {
        append_escaped(out, text);
    } else {
        append_escaped(out, common::utf8_lossy(text));
    }
}

void append_number_text(std::string& out, const Value& number) {
    std::array<char, 24> buffer{};
    std::to_chars_result result{};
    // The unsigned test must come first: is_number_integer is also true for unsigned values, and
    // those above the int64 range would come out negative.
    if (number.is_number_unsigned()) {
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                               number.get<std::uint64_t>());
    } else if (number.is_number_integer()) {
        result =
            std::to_chars(buffer.data(), buffer.data() + buffer.size(), number.get<std::int64_t>());
    } else {
        append_double_text(out, number.get<double>());
        return;
    }
    out.append(buffer.data(), result.ptr);
}

}  // namespace corvane::json
