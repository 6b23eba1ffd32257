#pragma once
// Replace-all with an ICU pattern over UTF-8 text, shared by the redaction passes.

#include <memory>
#include <string>
#include <string_view>

#include <unicode/regex.h>

namespace corvane::support_reports {

// The compiled pattern, or null when the text does not compile.
std::unique_ptr<icu::RegexPattern> compile_pattern(std::string_view text);

// Stands for the text that a redaction pattern could not be run over.
inline constexpr std::string_view redaction_withheld_marker = "[withheld: redaction failed]";

// Every match, left to right without overlap, replaced by `replacement` taken literally (no group
// references). A matcher is made per call, so one compiled pattern serves any number of threads.
// Fails closed: without a pattern the whole text, and after a search that fails part way the rest
// of it, comes back as the withheld marker, with an ERROR record saying redaction failed.
std::string replace_all_matches(const icu::RegexPattern* pattern, std::string_view text,
                                std::string_view replacement);

// The pattern for `literal` matched exactly: every ASCII character that is not a letter or digit
// escaped (others have no meaning in the syntax).
std::string escape_regex_literal(std::string_view literal);

// Every exact, case-sensitive occurrence of `needle` (not empty) replaced, left to right.
std::string replace_all_text(std::string_view text, std::string_view needle,
                             std::string_view replacement);

}  // namespace corvane::support_reports
