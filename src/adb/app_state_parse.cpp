/*
 * Pulls package names and lock screen state out of raw device text; no command is run here. For
 * the foreground package, a dump is cut into lines, the lines holding a focus key go to
 * package_from_line, and that cuts them at slashes and tests tokens with is_package_name. The lock
 * screen and ps readers go through split_fields instead and compare whole fields. No state is
 * kept. The views passed between the functions point into the caller's text, so a package that is
 * returned is copied into its own string.
 */
#include "adb/app_state_parse.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "common/text.hpp"
#include "common/text_case.hpp"
#include "common/unicode.hpp"

namespace corvane::adb {
namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_token_char(char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '.' || c == '_';
}

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

// The pieces of the text between separators: Unicode white space and, when given, the ASCII
// characters of `extra`. Empty pieces are dropped. Ill-formed bytes belong to the pieces.
std::vector<std::string_view> split_fields(std::string_view text, std::string_view extra) {
    // The views point into `text` and are valid only while the caller's buffer lives.
    std::vector<std::string_view> fields;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t field_start = 0;
    std::int64_t i = 0;
    auto close_field = [&](std::int64_t end) {
        if (end > field_start)
            fields.push_back(text.substr(static_cast<std::size_t>(field_start),
                                         static_cast<std::size_t>(end - field_start)));
    };
    while (i < length) {
        const std::int64_t start = i;
        UChar32 c;
        // U8_NEXT moves i past one code point and sets c negative for an ill-formed sequence, so
        // the c >= 0 test below has to come before the casts.
        U8_NEXT(bytes, i, length, c);
        const bool separator =
            c >= 0 && (common::is_white_space(static_cast<char32_t>(c)) ||
                       (c < 0x80 && extra.find(static_cast<char>(c)) != std::string_view::npos));
        if (separator) {
            // `start` is the offset before the separator and i the one after it, so white space of
            // several bytes drops out whole. In "a=1, b" with "," as extra, the comma closes [0,3)
            // and the blank closes [4,4), which is empty and dropped.
            close_field(start);
            field_start = i;
        }
    }
    // The last field has no separator behind it, so it is closed here.
    close_field(length);
    return fields;
}

std::optional<std::string> package_in_piece(std::string_view piece) {
    // Tokens from the last to the first; an empty token between two separators simply fails.
    std::size_t end = piece.size();
    while (true) {
        // In "u0 com.a.b}" the first token, after the brace, is empty and fails; end then moves to
        // 10, the walk back stops at 3 and "com.a.b" passes.
        std::size_t start = end;
        while (start > 0 && is_token_char(piece[start - 1]))
            --start;
        const std::string_view token = piece.substr(start, end - start);
        if (is_package_name(token))
            return std::string(token);
        // This must come before the subtraction below: start is unsigned and would wrap at 0, and
        // the loop would not end.
        if (start == 0)
            return std::nullopt;
        end = start - 1;
    }
}

bool is_focus_line(std::string_view line) {
    // The keys are found anywhere in the line, with case respected.
    static constexpr std::array<std::string_view, 6> keys = {
        "mCurrentFocus",      "mFocusedApp",      "mTopFullscreenOpaqueWindowState",
        "topResumedActivity", "mResumedActivity", "ResumedActivity"};
    for (const auto key : keys)
        if (contains(line, key))
            return true;
    return false;
}

bool is_keyguard_key(std::string_view key) {
    // The candidate is lowered before the comparison, so a key added here must be in lower case or
    // it can never match. Keys are compared whole, not as substrings.
    static constexpr std::array<std::string_view, 4> keys = {
        "iskeyguardshowing", "mshowinglockscreen", "mdreaminglockscreen", "misshowing"};
    const std::string lowered = common::ascii_lower(key);
    for (const auto k : keys)
        if (lowered == k)
            return true;
    return false;
}

}  // namespace

bool is_package_name(std::string_view token) {
    // With a dot present there are at least two segments, so the loop only has to check each
    // segment by itself.
    if (!contains(token, "."))
        return false;
    bool first_segment = true;
    std::size_t segment_start = 0;
    // The bound includes token.size() so that a trailing dot is refused: in "com." the next
    // segment starts at 4, equal to the size, and is empty. After a proper last segment the start
    // is size + 1 and the loop ends.
    while (segment_start <= token.size()) {
        std::size_t dot = token.find('.', segment_start);
        if (dot == std::string_view::npos)
            dot = token.size();
        const std::string_view segment = token.substr(segment_start, dot - segment_start);
        if (segment.empty())
            return false;
        if (first_segment && !is_ascii_letter(segment.front()))
            return false;
        for (const char c : segment)
            if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_')
                return false;
        first_segment = false;
        segment_start = dot + 1;
    }
    return true;
}

// The Part's last step (the word right after "packageName=") is left out on purpose: that word is
// always one of the tokens tried below, bounded by "=" and a separator, so it can find nothing new.
std::optional<std::string> package_from_line(std::string_view line) {
    std::size_t piece_start = 0;
    // An empty line or one ending in "/" gives a last empty piece, in which no package is found;
    // substr accepts a start equal to the size.
    while (piece_start <= line.size()) {
        std::size_t slash = line.find('/', piece_start);
        if (slash == std::string_view::npos)
            slash = line.size();
        if (auto package = package_in_piece(line.substr(piece_start, slash - piece_start)))
            return package;
        piece_start = slash + 1;
    }
    return std::nullopt;
}

std::optional<std::string> foreground_package_in_dump(std::string_view dump) {
    // The lines are kept for two passes. A focus line that names no package does not end the first
    // pass; the next focus line is tried.
    const auto lines = common::split_lines(dump);
    for (const auto line : lines) {
        if (!is_focus_line(line))
            continue;
        // Tested before the tokens, so a shade line gives this answer even when it also holds
        // another package name.
        if (contains(line, "NotificationShade"))
            return std::string("com.android.systemui");
        if (auto package = package_from_line(line))
            return package;
    }
    for (const auto line : lines) {
        if (!contains(line, "packageName="))
            continue;
        if (auto package = package_from_line(line))
            return package;
    }
    return std::nullopt;
}

std::optional<bool> keyguard_in_dump(std::string_view dump) {
    // A "false" is only remembered, because a later "true" still wins: "mIsShowing=false
    // mShowingLockscreen=true" gives true.
    bool not_showing = false;
    for (const auto token : split_fields(dump, ",;")) {
        const std::size_t equals = token.find('=');
        if (equals == std::string_view::npos || !is_keyguard_key(token.substr(0, equals)))
            continue;
        // The value is everything after the first "=", compared without regard to case. Any other
        // value, such as "1", counts neither way.
        const std::string value = common::ascii_lower(token.substr(equals + 1));
        if (value == "true")
            return true;
        if (value == "false")
            not_showing = true;
    }
    if (not_showing)
        return false;
    return std::nullopt;
}

bool ps_line_is_package(std::string_view line, std::string_view package) {
    const auto fields = split_fields(line, "");
    if (fields.empty())
        return false;
    const std::string_view last = fields.back();
    if (last == package)
        return true;
    // The size test comes first and keeps the index in range. For "com.a", the process
    // "com.a:push" matches, while "com.ab" does not because "b" stands where the colon must be.
    return last.size() > package.size() && last.substr(0, package.size()) == package &&
           last[package.size()] == ':';
}

bool ps_lists_package(std::string_view listing, std::string_view package) {
    for (const auto line : common::split_lines(listing))
        if (ps_line_is_package(line, package))
            return true;
    return false;
}

std::string command_failure_text(const std::vector<std::string>& args,
                                 std::string_view stderr_text) {
    // Only a zero-length text is replaced; white space alone is shown as it is.
    return fmt::format("{} failed: {}", fmt::join(args, " "),
                       stderr_text.empty() ? std::string_view("no stderr") : stderr_text);
}

}  // namespace corvane::adb
