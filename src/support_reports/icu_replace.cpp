/*
 * Compiles ICU patterns and replaces their matches in UTF-8 text; a plain replacement that needs
 * no ICU stands beside them. A null result of compile_pattern may be passed straight to
 * replace_all_matches, which withholds the text, so callers need no check between the two.
 */
#include "support_reports/icu_replace.hpp"

#include <memory>

#include "common/log.hpp"

namespace corvane::support_reports {

namespace {
constexpr const char* redaction_log_target = "app_lib::support_reports";
}  // namespace

std::unique_ptr<icu::RegexPattern> compile_pattern(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse_error{};
    // No flags are passed, so a pattern sets its own, such as a leading (?i). The explicit length
    // means the text need not end in NUL.
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                       text.data(), static_cast<int32_t>(text.size()))),
                                   0, parse_error, status));
    if (U_FAILURE(status))
        return nullptr;
    return pattern;
}

namespace {

// Logging and returning the marker are one step, so no text is withheld without a record. The
// record names only the reason, not the text.
std::string withheld(std::string_view why) {
    common::logger(redaction_log_target)
        ->error("[support] Report redaction failed ({}); the text it could not search is withheld",
                why);
    return std::string(redaction_withheld_marker);
}

}  // namespace

std::string replace_all_matches(const icu::RegexPattern* pattern, std::string_view text,
                                std::string_view replacement) {
    if (pattern == nullptr)
        return withheld("a pattern did not compile");
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return withheld(u_errorName(status));
    const icu::UnicodeString literal = icu::UnicodeString::fromUTF8(
        icu::StringPiece(replacement.data(), static_cast<int32_t>(replacement.size())));
    // Built by hand rather than with replaceAll, whose replacement text reads "$n" and "\".
    icu::UnicodeString out;
    int32_t copied = 0;
    // find() returns false both at the end and on failure, so the status is tested again after the
    // loop.
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        out.append(input, copied, start - copied);
        out.append(literal);
        copied = end;
    }
    std::string result;
    if (U_FAILURE(status)) {
        // The rest was never searched: it may hold what had to be replaced.
        out.toUTF8String(result);
        return result + withheld(u_errorName(status));
    }
    out.append(input, copied, input.length() - copied);
    out.toUTF8String(result);
    return result;
}

std::string escape_regex_literal(std::string_view literal) {
    std::string out;
    out.reserve(literal.size() * 2);
    for (const char c : literal) {
        const auto byte = static_cast<unsigned char>(c);
        // Letters and digits stay bare because a backslash could give them a meaning, as in \d.
        // Bytes from 0x80 up stay bare because a backslash between them would break a UTF-8
        // character. Example: j.doe_1 becomes j\.doe\_1.
        const bool plain = byte >= 0x80 || (byte >= '0' && byte <= '9') ||
                           (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
        if (!plain)
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string replace_all_text(std::string_view text, std::string_view needle,
                             std::string_view replacement) {
    std::string out;
    std::size_t copied = 0;
    // The search resumes behind the needle, so inserted text is not searched again and "aa" in
    // "aaa" is replaced once. An empty needle would not advance, and the loop would not end.
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, copied)) {
        out.append(text.substr(copied, at - copied));
        out.append(replacement);
        copied = at + needle.size();
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace corvane::support_reports
