/*
 * Decides whether a settings patch may be stored, judging it only by the schema and values passed
 * in. Each patch member is matched to its schema entry by key, and the entry's "type" picks the
 * test for its value. Only when every member has passed are the two claim delays compared, taking
 * from the schema whichever one the patch leaves out. The first failure ends the check and its
 * text becomes the error.
 */
#include "commands/automation_patch_rules.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>

namespace corvane::commands {
namespace {

// Counted in bytes over the whole string, separators and blanks included; the item limit below is
// counted after trimming.
constexpr std::size_t max_text_list_bytes = 4096;
constexpr std::size_t max_list_item_bytes = 120;
constexpr std::size_t max_priorities = 48;

// With duplicate keys the first entry wins. The pointer refers into `schema` and is good only as
// long as that value is.
const json::Value* find_entry(const json::Value& schema, std::string_view key) {
    for (const auto& entry : schema) {
        if (!entry.is_object())
            continue;
        const auto found = entry.find("key");
        if (found != entry.end() && found->is_string() &&
            found->get_ref<const std::string&>() == key) {
            return &entry;
        }
    }
    return nullptr;
}

// A member that is missing or not a number gives nothing, so a bound written as text, such as
// "min": "3", sets no limit.
std::optional<double> number_member(const json::Value& entry, const char* name) {
    const auto found = entry.find(name);
    if (found == entry.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

bool number_fits(const json::Value& entry, const json::Value& value) {
    if (!value.is_number())
        return false;
    const double number = value.get<double>();
    if (!std::isfinite(number))
        return false;
    if (const auto min = number_member(entry, "min"); min && number < *min)
        return false;
    if (const auto max = number_member(entry, "max"); max && number > *max)
        return false;
    // Only the integer step 1 asks for whole numbers; a step written 1.0 imposes nothing.
    const auto step = entry.find("step");
    if (step != entry.end() && step->is_number_integer() && json::as_unsigned(*step) == 1u)
        return std::floor(number) == number;
    return true;
}

// Kind and value both: nlohmann's == holds 2 and 2.0 equal.
bool same_value(const json::Value& left, const json::Value& right) {
    if (left.is_number() || right.is_number()) {
        if (!left.is_number() || !right.is_number())
            return false;
        if (left.is_number_float() != right.is_number_float())
            return false;
        if (left.is_number_float())
            return left.get<double>() == right.get<double>();
        // Integers are compared in signed form if either side has one; a side without one is an
        // empty optional and so differs. The unsigned comparison is needed when neither has one,
        // since two empty optionals would count as equal.
        const auto left_signed = json::as_signed(left);
        const auto right_signed = json::as_signed(right);
        if (left_signed || right_signed)
            return left_signed == right_signed;
        return json::as_unsigned(left) == json::as_unsigned(right);
    }
    return left == right;
}

// Null when there is no options array: a select then refuses every value, and a priorities object
// can only pass when empty.
const json::Value* options_of(const json::Value& entry) {
    const auto found = entry.find("options");
    if (found == entry.end() || !found->is_array())
        return nullptr;
    return &*found;
}

bool select_fits(const json::Value& entry, const json::Value& value) {
    const json::Value* options = options_of(entry);
    if (options == nullptr)
        return false;
    for (const auto& option : *options) {
        if (!option.is_object())
            continue;
        const auto held = option.find("value");
        if (held != option.end() && same_value(*held, value))
            return true;
    }
    return false;
}

// One code point of valid UTF-8 at `at`, advancing it.
char32_t next_code_point(std::string_view text, std::size_t& at) {
    // The caller keeps `at` below the text's size. The lead byte gives the length and top bits,
    // and each later byte adds six: E2 80 A8 starts as 2, becomes 0x80, then 0x2028.
    const auto lead = static_cast<unsigned char>(text[at]);
    int length = 1;
    char32_t point = lead;
    if (lead >= 0xF0) {
        length = 4;
        point = lead & 0x07u;
    } else if (lead >= 0xE0) {
        length = 3;
        point = lead & 0x0Fu;
    } else if (lead >= 0xC0) {
        length = 2;
        point = lead & 0x1Fu;
    }
    for (int i = 1; i < length && at + i < text.size(); ++i)
        point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
    at += length;
    return point;
}

// The code points with Unicode's White_Space property. The zero width space U+200B is not among
// them, so an item made of it alone counts as text.
bool is_white_space(char32_t point) {
    return (point >= 0x09 && point <= 0x0D) || point == 0x20 || point == 0x85 || point == 0xA0 ||
           point == 0x1680 || (point >= 0x2000 && point <= 0x200A) || point == 0x2028 ||
           point == 0x2029 || point == 0x202F || point == 0x205F || point == 0x3000;
}

// U+0085 is both white space and a control: it is trimmed from an item's end, yet still spoils a
// non-empty item.
bool is_control(char32_t point) {
    return point <= 0x1F || (point >= 0x7F && point <= 0x9F);
}

// The piece without white space at either end.
std::string_view trimmed(std::string_view piece) {
    std::size_t begin = 0;
    std::size_t end = piece.size();
    while (begin < end) {
        std::size_t at = begin;
        if (!is_white_space(next_code_point(piece, at)))
            break;
        begin = at;
    }
    while (end > begin) {
        std::size_t start = end - 1;
        // Steps back over continuation bytes (10xxxxxx) to the lead byte, so a whole code point is
        // tested. For "a" followed by U+3000 (E3 80 80), `end` is 4 and `start` goes from 3 to 1;
        // the point is white space, so `end` becomes 1.
        while (start > begin && (static_cast<unsigned char>(piece[start]) & 0xC0u) == 0x80u)
            --start;
        std::size_t at = start;
        if (!is_white_space(next_code_point(piece, at)))
            break;
        end = start;
    }
    return piece.substr(begin, end - begin);
}

bool list_piece_fits(std::string_view piece) {
    const std::string_view item = trimmed(piece);
    // Blank pieces pass, so "a,,b" and a trailing comma are fine. Returning before the control
    // scan also lets a line holding just a carriage return through.
    if (item.empty())
        return true;
    if (item.size() > max_list_item_bytes)
        return false;
    // Over the whole piece: a carriage return before a line feed spoils a non-empty item.
    for (std::size_t at = 0; at < piece.size();) {
        const char32_t point = next_code_point(piece, at);
        // A tab is the one control character allowed inside an item.
        if (point != U'\t' && is_control(point))
            return false;
    }
    return true;
}

bool text_list_fits(const json::Value& value) {
    if (!value.is_string())
        return false;
    const std::string_view text = value.get_ref<const std::string&>();
    if (text.size() > max_text_list_bytes)
        return false;
    std::size_t start = 0;
    // Runs one step past the last byte so that the final piece is checked too; the end test comes
    // first to keep text[at] in range. Splitting by byte cannot cut a character, since UTF-8 uses
    // no byte below 0x80 inside a longer sequence. "a, b" gives the pieces "a" and " b".
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || text[at] == ',' || text[at] == '\n') {
            if (!list_piece_fits(text.substr(start, at - start)))
                return false;
            start = at + 1;
        }
    }
    return true;
}

// ASCII letters (lower-cased), digits and "%" only, so names differing in case, spaces or
// punctuation reduce alike.
std::string reduced_name(std::string_view name) {
    // "Attack Speed %" becomes "attackspeed%". Bytes outside ASCII are dropped as well, so a name
    // without any kept character reduces to the empty string.
    std::string reduced;
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z')
            reduced.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%')
            reduced.push_back(c);
    }
    return reduced;
}

bool priorities_fit(const json::Value& entry, const json::Value& value) {
    if (!value.is_object() || value.size() > max_priorities)
        return false;
    // Names are matched in reduced form against the entry's text options; options of other kinds
    // are ignored.
    std::set<std::string> known;
    if (const json::Value* options = options_of(entry)) {
        for (const auto& option : *options) {
            if (!option.is_object())
                continue;
            const auto held = option.find("value");
            if (held != option.end() && held->is_string())
                known.insert(reduced_name(held->get_ref<const std::string&>()));
        }
    }
    std::set<std::string> seen;
    for (const auto& [name, priority] : value.items()) {
        std::string reduced = reduced_name(name);
        // A repeat after reduction is refused: "Crit %" and "crit%" in one patch are the same
        // name. The count must come first, because the insert moves `reduced` away.
        if (known.count(reduced) == 0 || !seen.insert(std::move(reduced)).second)
            return false;
        // Levels are integers from 1 to 10; 5.0 is a float and is refused.
        if (!priority.is_number_integer())
            return false;
        const auto level = json::as_signed(priority);
        if (!level || *level < 1 || *level > 10)
            return false;
    }
    return true;
}

bool member_fits(const json::Value& entry, const json::Value& value) {
    const auto type = entry.find("type");
    // A missing or non-text type counts as "text", and an unrecognised type also ends at the last
    // line, which asks for a string.
    const std::string kind =
        type != entry.end() && type->is_string() ? type->get<std::string>() : std::string("text");
    if (kind == "bool")
        return value.is_boolean();
    if (kind == "number")
        return number_fits(entry, value);
    if (kind == "select")
        return select_fits(entry, value);
    if (kind == "text_list")
        return text_list_fits(value);
    if (kind == "upgrade_priorities")
        return priorities_fit(entry, value);
    return value.is_string();
}

// The patch's number, else the first schema entry's current value when that is a number.
std::optional<double> effective_value(const json::Value& schema, const json::Value::object_t& patch,
                                      std::string_view key) {
    if (const auto given = patch.find(std::string(key));
        given != patch.end() && given->second.is_number()) {
        return given->second.get<double>();
    }
    const json::Value* entry = find_entry(schema, key);
    if (entry == nullptr)
        return std::nullopt;
    // A current value that is not a number gives nothing, and the claim-delay rule is then
    // skipped.
    return number_member(*entry, "value");
}

}  // namespace

common::Result<void> check_setting_member(const json::Value& schema, std::string_view key,
                                          const json::Value& value) {
    // A schema that is not an array has no entries, so every key is unknown when this is called
    // directly.
    const json::Value* entry = schema.is_array() ? find_entry(schema, key) : nullptr;
    if (entry == nullptr)
        return common::fail(fmt::format("Unknown setting: {}", key));
    if (!member_fits(*entry, value))
        return common::fail(fmt::format("Invalid value for {}", key));
    return {};
}

common::Result<void> check_settings_patch(const json::Value& schema,
                                          const json::Value::object_t& patch) {
    if (!schema.is_array())
        return common::fail(std::string("Automation settings unavailable"));
    for (const auto& [key, value] : patch) {
        if (auto checked = check_setting_member(schema, key, value); !checked)
            return checked;
    }
    // Comparing effective values catches a patch that moves just one end. With a current minimum
    // of 5 and maximum of 10, a patch of minimum 12 is refused, while 12 together with maximum 20
    // passes if both fit their entries. Equal delays pass.
    const auto min = effective_value(schema, patch, "claim_delay_min");
    const auto max = effective_value(schema, patch, "claim_delay_max");
    if (min && max && *min > *max)
        return common::fail(std::string("Claim Delay Min must not exceed Claim Delay Max"));
    return {};
}

}  // namespace corvane::commands
