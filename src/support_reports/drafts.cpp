#include "support_reports/drafts.hpp"

#include <memory>
#include <mutex>

#include <unicode/regex.h>

#include "support_reports/icu_replace.hpp"

namespace corvane::support_reports {
namespace {

constexpr std::string_view report_email_pattern_text =
    R"(^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+$)";

const icu::RegexPattern* report_email_pattern() {
    static std::once_flag once;
    static std::unique_ptr<icu::RegexPattern> pattern;
    std::call_once(once, [] { pattern = compile_pattern(report_email_pattern_text); });
    return pattern.get();
}

}  // namespace

json::Value support_error_reply(std::string_view code) {
    json::Value reply = json::Value::object();
    reply["error"] = {{"code", std::string(code)}};
    reply["ok"] = false;
    return reply;
}

bool is_report_email(std::string_view text) {
    const icu::RegexPattern* pattern = report_email_pattern();
    if (pattern == nullptr)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return false;
    const bool whole = matcher->matches(status);
    return U_SUCCESS(status) && whole;
}

}  // namespace corvane::support_reports
