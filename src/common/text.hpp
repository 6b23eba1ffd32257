#pragma once
// Small text routines shared by the OCR readers, the workshop code and the id makers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::common {

// The comparison key of a displayed or configured name: its "%", ASCII digits and ASCII letters in
// order, letters lower-cased, everything else dropped ("Crit. Chance" gives "critchance").
std::string name_key(std::string_view name);

// Lines of a text: each ends at a line feed, removed with a carriage return right before it; text
// after the last line feed is a last line when it is not empty. Views into the text.
std::vector<std::string_view> split_lines(std::string_view text);

// The fields of one tab-separated line, at most max_fields of them: after the (max_fields - 1)th
// tab the rest of the line, tabs included, is the last field. An empty line gives one empty field.
// Views into the line. A max_fields of 0 is taken as 1.
std::vector<std::string_view> split_tsv_line(std::string_view line, std::size_t max_fields);

// Decimal numbers out of outside text (OCR words, screen labels): an optional sign ("+" only for
// the unsigned form, "+" or "-" for the signed one) and then only ASCII digits, nothing before or
// after; nothing for an empty text, a sign alone or a value beyond the type.
std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<std::int32_t> parse_i32(std::string_view text);

// Two lower-case hexadecimal digits per byte, high four bits first.
std::string hex_lower(std::span<const std::uint8_t> bytes);
std::string hex_lower(std::string_view bytes);

}  // namespace corvane::common
