#include "support_reports/identifiers.hpp"

#include <memory>
#include <mutex>

#include <unicode/regex.h>

#include "support_reports/icu_replace.hpp"

namespace corvane::support_reports {
namespace {

// A local part of the usual address characters, a domain of at least two dot-separated labels.
// The local part begins where its run of address characters begins, so a long run without "@" is
// read once rather than from each of its characters.
constexpr std::string_view email_pattern_text =
    R"((?<![A-Za-z0-9._%+\-])[A-Za-z0-9._%+\-]+@[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?)+)";
// Four octets of 0..255 not inside a longer dotted run of digits or a word (so version texts such
// as 1.31.0.0.1 or 300.1.1.1 stay), with an optional port.
constexpr std::string_view ipv4_pattern_text =
    R"((?<![\w.])(?:(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\.){3}(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(?::[0-9]{1,5})?(?!\w|\.[0-9]))";

struct IdentifierPatterns {
    std::unique_ptr<icu::RegexPattern> email;
    std::unique_ptr<icu::RegexPattern> ipv4;
};

const IdentifierPatterns& identifier_patterns() {
    static std::once_flag once;
    static IdentifierPatterns patterns;
    std::call_once(once, [] {
        patterns.email = compile_pattern(email_pattern_text);
        patterns.ipv4 = compile_pattern(ipv4_pattern_text);
    });
    return patterns;
}

}  // namespace

std::string redact_identifiers(std::string_view text, const IdentifierRules& rules) {
    std::string out(text);
    for (const std::string& serial : rules.serials)
        if (serial.size() >= 4)
            out = replace_all_text(out, serial, "[device]");
    const IdentifierPatterns& patterns = identifier_patterns();
    out = replace_all_matches(patterns.email.get(), out, "[email]");
    out = replace_all_matches(patterns.ipv4.get(), out, "[ip]");
    return out;
}

void redact_identifiers_json(json::Value& value, const IdentifierRules& rules) {
    if (value.is_string()) {
        value = json::json_string_from_string(
            redact_identifiers(value.get_ref<const std::string&>(), rules));
    } else if (value.is_array() || value.is_object()) {
        for (json::Value& element : value)
            redact_identifiers_json(element, rules);
    }
}

}  // namespace corvane::support_reports
