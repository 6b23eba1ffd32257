#include "support_reports/redaction.hpp"

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include <unicode/regex.h>

#include "common/text_case.hpp"
#include "common/unicode.hpp"
#include "support_reports/icu_replace.hpp"

namespace corvane::support_reports {
namespace {

constexpr std::string_view redacted = "[redacted]";
constexpr std::string_view appdata = "<appdata>";
constexpr std::string_view user_word = "[user]";

// The key alternative starts only where a word starts: a key word must end its word (a quote,
// blank, colon or equals sign follows), so a start inside a word matches only where the word's own
// start does, and leftmost-first takes that one. Without the look-behind every character of a
// long word would be tried with `\w*` running to its end: quadratic in the word's length.
constexpr std::string_view secret_pattern_text =
    R"((?im)authorization["']?\s*:\s*["']?bearer[^\r\n]*|\b[a-f0-9]{64}\b|(?<!\w)\w*(?:token|secret|password)["']?\s*[:=]\s*["']?[^"'\s,;}]+)";
constexpr std::string_view profile_path_pattern_text =
    R"((?i)(?:[a-z]:[\\/]+users[\\/]+|/(?:home|Users)/)[^\\/\s"<>]+)";

constexpr std::array<const char*, 4> folder_variables{"HOME", "USERPROFILE", "APPDATA",
                                                      "LOCALAPPDATA"};
constexpr std::array<const char*, 2> account_variables{"USER", "USERNAME"};

struct FixedPatterns {
    std::unique_ptr<icu::RegexPattern> secret;
    std::unique_ptr<icu::RegexPattern> profile_path;
};

// Compiled once; RegexPattern is immutable after compile, and each call makes its own matcher.
const FixedPatterns& fixed_patterns() {
    static std::once_flag once;
    static FixedPatterns patterns;
    std::call_once(once, [] {
        patterns.secret = compile_pattern(secret_pattern_text);
        patterns.profile_path = compile_pattern(profile_path_pattern_text);
    });
    return patterns;
}

// A variable that is set and valid UTF-8.
std::optional<std::string> unicode_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    std::string text(value);
    if (!common::is_valid_utf8(text))
        return std::nullopt;
    return text;
}

bool key_names_secret(const std::string& key) {
    const std::string lower = common::ascii_lower(key);
    for (const std::string_view word : {"token", "secret", "password", "authorization"})
        if (lower.find(word) != std::string::npos)
            return true;
    return false;
}

}  // namespace

std::string redact_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != '\0')
            out.push_back(c);

    const FixedPatterns& patterns = fixed_patterns();
    out = replace_all_matches(patterns.secret.get(), out, redacted);

    for (const char* name : folder_variables) {
        const std::optional<std::string> folder = unicode_variable(name);
        if (!folder || folder->size() < 4)
            continue;
        out = replace_all_text(out, *folder, appdata);
        std::string slashed = *folder;
        for (char& c : slashed)
            if (c == '\\')
                c = '/';
        out = replace_all_text(out, slashed, appdata);
    }

    out = replace_all_matches(patterns.profile_path.get(), out, appdata);

    for (const char* name : account_variables) {
        const std::optional<std::string> account = unicode_variable(name);
        if (!account || account->empty())
            continue;
        const std::unique_ptr<icu::RegexPattern> word =
            compile_pattern("\\b" + escape_regex_literal(*account) + "\\b");
        out = replace_all_matches(word.get(), out, user_word);
    }
    return out;
}

void redact_json(json::Value& value) {
    if (value.is_string()) {
        value = json::json_string_from_string(redact_text(value.get_ref<const std::string&>()));
    } else if (value.is_array()) {
        for (json::Value& element : value)
            redact_json(element);
    } else if (value.is_object()) {
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (key_names_secret(member.key()))
                member.value() = json::json_string_from_str(redacted);
            else
                redact_json(member.value());
        }
    }
}

}  // namespace corvane::support_reports
