/*
 * Extracts single figures from Linux's line-based system texts. Most readers follow one path:
 * split the text into lines, cut each line at its separator, compare the key, then hand the value
 * to a converter for sizes, frequencies or quoted strings. Lines that do not fit are passed over,
 * and a figure that was not found keeps its default or comes back as none. Sizes that overflow
 * stick at the largest 64-bit value instead of wrapping. No state is kept between calls.
 */
#include "system_info/proc_texts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "common/text.hpp"
#include "common/text_case.hpp"

namespace corvane::system_info {

namespace {

struct KeyValue {
    std::string_view key;    // trimmed
    std::string_view value;  // everything after the separator, untouched
};

// Cuts at the first separator only, so "A=b=c" gives key "A" and value "b=c". Both views point
// into the caller's line and are valid only as long as its text.
std::optional<KeyValue> split_at(std::string_view line, char separator) {
    const std::size_t at = line.find(separator);
    if (at == std::string_view::npos)
        return std::nullopt;
    return KeyValue{common::trim_ascii(line.substr(0, at)), line.substr(at + 1)};
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    // Dividing the maximum by a detects the overflow before it happens; the test for 0 protects
    // that division.
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

// "  16384000 kB" as bytes: the leading digits, times 1024 when the unit is kB.
std::uint64_t size_field(std::string_view value) {
    // Traced for "  16384000 kB": trimmed, 8 digits are counted, the unit is "kB", and the result
    // is 16384000 * 1024 = 16777216000.
    value = common::trim_ascii(value);
    std::size_t digits = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9')
        ++digits;
    std::uint64_t number = 0;
    // from_chars leaves number untouched when the digits do not fit, so without this branch a huge
    // figure would read as 0. With no digits at all the call is skipped and 0 stands.
    if (digits > 0 && std::from_chars(value.data(), value.data() + digits, number).ec ==
                          std::errc::result_out_of_range) {
        number = std::numeric_limits<std::uint64_t>::max();
    }
    const std::string_view unit = common::trim_ascii(value.substr(digits));
    // The match is exact; with another unit, or none, the number is returned unscaled.
    if (unit == "kB")
        return saturating_mul(number, 1024);
    return number;
}

// The whole trimmed text must be a number: "2893.437" gives 2893, while "2893 MHz" gives none
// because characters remain after it.
std::optional<std::uint64_t> whole_mhz(std::string_view value) {
    value = common::trim_ascii(value);
    double number = 0.0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The upper bound is 2^64, the first double too large for the result type. Converting such a
    // value, an infinity or a NaN would be undefined, so the tests must precede the cast.
    if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(number) ||
        number < 0.0 || number >= 18446744073709551616.0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(std::floor(number));
}

// One os-release value in the shell's quoting: "..." with \$ \" \\ \` escapes, '...' literal,
// bare text with backslash escapes; an unquoted blank ends the value.
std::string unquote_os_release(std::string_view raw) {
    std::string out;
    std::size_t i = 0;
    // Each pass handles one quoted section, one escape or one bare character and appends to the
    // same output, so adjacent pieces join: "a"'b'c becomes abc.
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '"') {
            ++i;
            while (i < raw.size() && raw[i] != '"') {
                if (raw[i] == '\\' && i + 1 < raw.size()) {
                    const char next = raw[i + 1];
                    // Before any other character the backslash is ordinary text: inside double
                    // quotes \n stays two characters, while \$ becomes $.
                    if (next == '$' || next == '"' || next == '\\' || next == '`') {
                        out.push_back(next);
                        i += 2;
                        continue;
                    }
                }
                out.push_back(raw[i]);
                ++i;
            }
            // With no closing quote this moves i one past the end, which the outer loop's
            // condition accepts as finished.
            ++i;  // the closing quote, when there is one
        } else if (c == '\'') {
            ++i;
            while (i < raw.size() && raw[i] != '\'') {
                out.push_back(raw[i]);
                ++i;
            }
            ++i;
        } else if (c == '\\') {
            // A backslash at the very end has nothing to escape and is dropped.
            if (i + 1 < raw.size())
                out.push_back(raw[i + 1]);
            i += 2;
        } else if (c == ' ' || c == '\t') {
            break;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> os_release_pretty_name(std::string_view text) {
    // Stays none when the key never occurs; an assignment with an empty value gives an empty
    // string instead.
    std::optional<std::string> found;
    for (const std::string_view line : common::split_lines(text)) {
        const std::string_view trimmed = common::trim_ascii(line);
        if (trimmed.empty() || trimmed.front() == '#')
            continue;
        const auto pair = split_at(trimmed, '=');
        if (pair && pair->key == "PRETTY_NAME")
            found = unquote_os_release(pair->value);  // the last assignment wins, as in a shell
    }
    return found;
}

// Works as a small state machine: a "processor" line opens an entry, and the lines after it belong
// to that entry until the next one opens. The ids are collected for every entry, the descriptive
// fields for the first alone.
CpuInfo parse_cpuinfo(std::string_view text) {
    CpuInfo info;
    struct Entry {
        std::optional<std::string> physical_id;
        std::optional<std::string> core_id;
    };
    std::vector<Entry> entries;
    for (const std::string_view line : common::split_lines(text)) {
        const auto pair = split_at(line, ':');
        if (!pair)
            continue;
        if (pair->key == "processor") {
            ++info.logical_cores;
            entries.emplace_back();
            continue;
        }
        // Nothing has been opened yet, and entries.back() below needs at least one element.
        if (entries.empty())
            continue;
        if (pair->key == "physical id") {
            entries.back().physical_id = std::string(common::trim_ascii(pair->value));
        } else if (pair->key == "core id") {
            entries.back().core_id = std::string(common::trim_ascii(pair->value));
        }
        // Past this point only the first processor counts, so later ones cannot overwrite its
        // brand, vendor or frequency.
        if (entries.size() != 1)
            continue;
        if (pair->key == "model name") {
            info.brand = std::string(common::trim_ascii(pair->value));
        } else if (pair->key == "vendor_id") {
            // Not trimmed like the other values: one leading blank goes, further blanks are kept.
            std::string_view value = pair->value;
            if (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);  // the separator's blank, not part of the value
            info.vendor = std::string(value);
        } else if (pair->key == "cpu MHz") {
            info.frequency_mhz = whole_mhz(pair->value);
        }
    }
    if (!entries.empty()) {
        // Core ids can repeat from one package to the next, so the pair identifies a core. Entries
        // (0,0), (0,1), (0,0), (0,1) give 4 logical and 2 physical cores.
        std::set<std::pair<std::string, std::string>> cores;
        bool complete = true;
        for (const Entry& entry : entries) {
            // A single entry lacking either id makes the count unreliable, so the figure stays
            // none rather than too low.
            if (!entry.physical_id || !entry.core_id) {
                complete = false;
                break;
            }
            cores.emplace(*entry.physical_id, *entry.core_id);
        }
        if (complete)
            info.physical_cores = cores.size();
    }
    return info;
}

// If a key is repeated, its last line counts.
MemInfo parse_meminfo(std::string_view text) {
    MemInfo info;
    for (const std::string_view line : common::split_lines(text)) {
        const auto pair = split_at(line, ':');
        if (!pair)
            continue;
        if (pair->key == "MemTotal") {
            info.total = size_field(pair->value);
        } else if (pair->key == "MemAvailable") {
            info.available = size_field(pair->value);
        } else if (pair->key == "SwapTotal") {
            info.swap_total = size_field(pair->value);
        } else if (pair->key == "Committed_AS") {
            info.committed = size_field(pair->value);
        }
    }
    return info;
}

ProcessStatus parse_process_status(std::string_view text) {
    std::uint64_t resident = 0;
    std::uint64_t anonymous = 0;
    std::uint64_t swapped = 0;
    for (const std::string_view line : common::split_lines(text)) {
        const auto pair = split_at(line, ':');
        if (!pair)
            continue;
        if (pair->key == "VmRSS") {
            resident = size_field(pair->value);
        } else if (pair->key == "RssAnon") {
            anonymous = size_field(pair->value);
        } else if (pair->key == "VmSwap") {
            swapped = size_field(pair->value);
        }
    }
    // The room left above swapped is compared first, since the sum itself would wrap around.
    const std::uint64_t private_bytes =
        anonymous > std::numeric_limits<std::uint64_t>::max() - swapped
            ? std::numeric_limits<std::uint64_t>::max()
            : anonymous + swapped;
    return ProcessStatus{resident, private_bytes};
}

std::optional<std::uint64_t> parse_boot_time(std::string_view text) {
    for (const std::string_view line : common::split_lines(text)) {
        // The trailing blank is part of the key, so a longer word that merely begins with btime
        // does not match. The first matching line decides the result.
        constexpr std::string_view key = "btime ";
        if (line.substr(0, key.size()) == key)
            return common::parse_u64(common::trim_ascii(line.substr(key.size())));
    }
    return std::nullopt;
}

std::optional<std::uint64_t> parse_start_ticks(std::string_view text) {
    // Searching from the end steps over parentheses in the name: for "42 (a) b) S 1" the rest is "
    // S 1", and S is field 3.
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(name_end + 1);
    // Field 3 is the first after the name; field 22 is the twentieth.
    int field = 2;
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        // The last field may have no blank after it; find_first_of then gives npos, which min
        // turns into the remaining length.
        const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
        ++field;
        if (field == 22)
            return common::parse_u64(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

// Exact names are compared first, then families by prefix: "armv7l" gives "arm" and "ppc64le"
// gives "powerpc". "aarch64" does not begin with "arm" and needs its own case.
std::string arch_name(std::string_view machine, std::string_view build_arch) {
    const auto starts = [&](std::string_view prefix) {
        return machine.substr(0, prefix.size()) == prefix;
    };
    if (machine == "x86_64")
        return "x86_64";
    if (machine == "aarch64")
        return "arm64";
    // Accepts i386 to i686. The size test comes first so that the indexing stays inside the text.
    if (machine.size() == 4 && machine[0] == 'i' && machine[1] >= '3' && machine[1] <= '6' &&
        machine.substr(2) == "86") {
        return "x86";
    }
    if (starts("arm"))
        return "arm";
    if (starts("mips"))
        return "mips";
    if (starts("ppc") || starts("powerpc"))
        return "powerpc";
    if (machine == "ia64")
        return "ia64";
    return std::string(build_arch);
}

// Fixed at compile time: a 32-bit x86 build says "x86" even on a 64-bit kernel. The report uses it
// only when the uname text is not recognized.
std::string_view build_arch_name() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#elif defined(__mips__)
    return "mips";
#elif defined(__powerpc__)
    return "powerpc";
#elif defined(__ia64__)
    return "ia64";
#else
    return "unknown";
#endif
}

}  // namespace corvane::system_info
