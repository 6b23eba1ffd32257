/*
 * Reads sizes, densities, uptime, version names and emulator markers out of text that device tools
 * printed. The density readers find their line with first_labelled and pass the rest to parse_f64,
 * which must consume the whole text; the uptime reader uses parse_f64 too. A reader gives nothing
 * when the text does not fit, rather than a partial value. No state is shared, so the functions
 * can be called in any order.
 */
#include "adb/device_facts_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "common/text.hpp"
#include "common/unicode.hpp"

namespace corvane::adb {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The remainder after `label` of the first line (trimmed) that is at least `min_length` long and
// begins with it; nothing when no line does.
std::optional<std::string_view> first_labelled(std::string_view output, std::string_view label,
                                               std::size_t min_length) {
    for (const std::string_view line : common::split_lines(output)) {
        const std::string_view trimmed = common::trim_white_space(line);
        // The first matching line ends the search, even if its remainder later proves unreadable.
        if (trimmed.size() >= min_length && trimmed.starts_with(label))
            return common::trim_white_space(trimmed.substr(label.size()));
    }
    return std::nullopt;
}

std::optional<double> density_under(std::string_view output, std::string_view label) {
    // 17 is the length of both density labels, so a line with the label alone still matches; its
    // empty remainder is then refused by parse_f64.
    const auto rest = first_labelled(output, label, 17);
    if (!rest)
        return std::nullopt;
    const auto value = parse_f64(*rest);
    // Written as a negated range so that NaN, which from_chars can read, is refused too: every
    // comparison with NaN is false, so testing for "below 60 or above 1000" would let it through.
    if (!value || !(*value >= 60.0 && *value <= 1000.0))
        return std::nullopt;
    return value;
}

// An emulator kind and the two substrings that identify it. A kind with one marker repeats it,
// because an empty second marker would be found in every dump.
struct BrandRow {
    std::string_view kind;
    std::array<std::string_view, 2> markers;
};

// Markers must be lower case, as the dump is. The order matters: when a dump holds markers of two
// kinds, the earlier row wins.
constexpr std::array<BrandRow, 6> emulator_brands = {{
    {"mumu", {"mumu", "netease"}},
    {"bluestacks", {"bluestacks", "[ro.bst."}},
    {"ldplayer", {"ldplayer", "ldmnq"}},
    {"memu", {"microvirt", "memu"}},
    {"nox", {"bignox", "[ro.nox."}},
    {"redroid", {"redroid", "redroid"}},
}};

}  // namespace

std::optional<double> parse_f64(std::string_view text) {
    std::string_view body = text;
    // from_chars accepts a leading minus but no plus, so one plus is dropped here. "+-5" is
    // refused explicitly, since dropping the plus would leave a valid "-5".
    if (!body.empty() && body.front() == '+') {
        body.remove_prefix(1);
        if (!body.empty() && body.front() == '-')
            return std::nullopt;
    }
    if (body.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    // The end test refuses trailing text such as "440dpi"; the error test also covers numbers too
    // large for a double.
    if (error != std::errc() || end != body.data() + body.size())
        return std::nullopt;
    return value;
}

std::optional<ScreenSize> read_wm_size(std::string_view output) {
    const std::size_t colon = output.rfind(':');
    const std::string_view size = common::trim_white_space(
        colon == std::string_view::npos ? output : output.substr(colon + 1));
    const std::size_t x = size.find('x');
    // A second "x" makes the text ambiguous, so "1x2x3" gives nothing.
    if (x == std::string_view::npos || size.find('x', x + 1) != std::string_view::npos)
        return std::nullopt;
    const auto width = common::parse_i32(size.substr(0, x));
    const auto height = common::parse_i32(size.substr(x + 1));
    if (!width || !height)
        return std::nullopt;
    return ScreenSize{*width, *height};
}

std::optional<double> read_wm_density(std::string_view output) {
    // An override that is missing, unreadable or out of range, such as 2000, falls through to the
    // physical density.
    if (auto value = density_under(output, "Override density:"))
        return value;
    return density_under(output, "Physical density:");
}

std::optional<double> read_uptime(std::string_view output) {
    const std::string_view trimmed = common::trim_white_space(output);
    // Only the first field counts: "350.25 1200.50" gives 350.25. With no white space
    // find_first_of returns npos, and substr then takes the whole text.
    const auto value = parse_f64(trimmed.substr(0, trimmed.find_first_of(" \t\n\r\v\f")));
    if (!value || !std::isfinite(*value) || *value < 0.0)
        return std::nullopt;
    return *value == 0.0 ? 0.0 : *value;  // minus zero counts as zero
}

std::optional<std::string> read_version_name(std::string_view output) {
    constexpr std::string_view key = "versionName=";
    for (const std::string_view line : common::split_lines(output)) {
        const std::string_view trimmed = common::trim_white_space(line);
        // 12 is the length of the key itself, so a bare "versionName=" passes here and is skipped
        // below for its empty value.
        if (trimmed.size() < 12 || !trimmed.starts_with(key))
            continue;
        const std::string_view value = common::trim_white_space(trimmed.substr(key.size()));
        // A refused value moves on to the next line instead of ending the search, so a later
        // usable versionName can still be returned.
        if (value.empty() || value.size() > 32)
            continue;
        bool plain = true;
        for (const char c : value)
            plain = plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) ||
                              c == '.' || c == '+' || c == '-');
        if (plain)
            return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> emulator_kind_of_dump(std::string_view lowercased_dump) {
    for (const BrandRow& row : emulator_brands)
        for (const std::string_view marker : row.markers)
            if (lowercased_dump.find(marker) != std::string_view::npos)
                return std::string(row.kind);
    // Checked after the brand table, so a branded emulator that also sets a qemu property keeps
    // its brand.
    if (lowercased_dump.find("[ro.kernel.qemu]: [1]") != std::string_view::npos ||
        lowercased_dump.find("[ro.boot.qemu]: [1]") != std::string_view::npos)
        return std::string("android_emulator");
    return std::nullopt;
}

std::uint32_t density_dpi(double density) {
    // The density reader accepts fractions, so rounding matters: 440.5 dpi comes back as 441. The
    // argument must not be negative, as the cast to unsigned is undefined for results of -1 or
    // less.
    return static_cast<std::uint32_t>(std::round(density * 160.0));
}

}  // namespace corvane::adb
