#include "updates/version_order.hpp"

#include "common/unicode.hpp"

namespace corvane::updates {
namespace {

// Trimmed of white space and of every leading lowercase "v".
std::string_view bare_version(std::string_view text) {
    text = common::trim_white_space(text);
    while (!text.empty() && text.front() == 'v')
        text.remove_prefix(1);
    return text;
}

// The leading ASCII digits of a piece as a number; none, or a number beyond 64 bits, gives 0.
std::uint64_t leading_number(std::string_view piece) {
    std::uint64_t value = 0;
    for (const char c : piece) {
        if (c < '0' || c > '9')
            break;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            // Too large: the whole piece counts as 0, however many digits follow.
            return 0;
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::vector<std::uint64_t> version_parts(std::string_view text) {
    std::string_view rest = bare_version(text);
    if (const auto hyphen = rest.find('-'); hyphen != std::string_view::npos)
        rest = rest.substr(0, hyphen);
    std::vector<std::uint64_t> parts;
    for (;;) {
        const auto separator = rest.find_first_of(".+");
        parts.push_back(leading_number(rest.substr(0, separator)));
        if (separator == std::string_view::npos)
            break;
        rest.remove_prefix(separator + 1);
    }
    while (parts.size() > 3 && parts.back() == 0)
        parts.pop_back();
    while (parts.size() < 4)
        parts.push_back(0);
    return parts;
}

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
    const auto left = version_parts(a);
    const auto right = version_parts(b);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        if (left[i] != right[i])
            return left[i] <=> right[i];
    }
    if (left.size() != right.size())
        return left.size() <=> right.size();
    const bool a_release = bare_version(a).find('-') == std::string_view::npos;
    const bool b_release = bare_version(b).find('-') == std::string_view::npos;
    return a_release <=> b_release;
}

}  // namespace corvane::updates
