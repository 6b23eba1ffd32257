/*
 * Splits a version text into three numbers, a pre-release and build metadata, refusing the whole
 * text at the first broken rule. The optional tails are cut off from the right, build first, until
 * only the dotted numbers remain.
 */
#include "common/semver.hpp"

#include <charconv>

namespace corvane::common {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// True for an empty text as well, so callers rule that out first.
bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c))
            return false;
    return true;
}

std::optional<std::uint64_t> numeric_part(std::string_view s) {
    // A lone "0" passes, while "01" and an empty part are refused.
    if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // A number too large for 64 bits is refused here, not wrapped.
    if (ec != std::errc{} || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; numeric ones without leading zeros
// when `numeric_rule` is set (pre-release), any digits otherwise (build metadata).
bool valid_identifiers(std::string_view s, bool numeric_rule) {
    if (s.empty())
        return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
        if (id.empty())
            return false;
        for (char c : id) {
            bool ok = is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!ok)
                return false;
        }
        if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0')
            return false;
        if (dot == std::string_view::npos)
            return true;
        // After a trailing dot, as in "a.", the next identifier is empty and the text is refused.
        start = dot + 1;
    }
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    auto refuse = [&] { return fail("not a semantic version: " + std::string(text)); };
    std::string_view rest = text;
    SemanticVersion version;

    // The plus sign must be looked for before the dash, because build metadata may contain dashes:
    // "1.0.0+a-b" has build "a-b" and no pre-release.
    std::size_t plus = rest.find('+');
    if (plus != std::string_view::npos) {
        std::string_view build = rest.substr(plus + 1);
        if (!valid_identifiers(build, false))
            return refuse();
        version.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    // Only the first dash separates; in "1.0.0-x-y" the pre-release is "x-y".
    std::size_t dash = rest.find('-');
    if (dash != std::string_view::npos) {
        std::string_view pre = rest.substr(dash + 1);
        if (!valid_identifiers(pre, true))
            return refuse();
        version.pre_release = std::string(pre);
        rest = rest.substr(0, dash);
    }

    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = rest.find('.');
        bool last = i == 2;
        if (last != (dot == std::string_view::npos))
            return refuse();
        auto number = numeric_part(rest.substr(0, last ? rest.npos : dot));
        if (!number)
            return refuse();
        *fields[i] = *number;
        if (!last)
            rest = rest.substr(dot + 1);
    }
    return version;
}

}  // namespace corvane::common
