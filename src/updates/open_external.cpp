/*
 * Turns free text into a normalised web link and hands it to the platform to open. open_external
 * goes through parse_web_link first, so the platform receives the URL that libcurl puts back
 * together, not the text as typed. The scheme is settled by hand before libcurl sees the link, and
 * the two small owner types release libcurl's handle and strings on every return path.
 */
#include "updates/open_external.hpp"

#include <curl/curl.h>

#include <memory>

#include "common/text_case.hpp"
#include "common/unicode.hpp"
#include "platform/open_url.hpp"

namespace corvane::updates {
namespace {

constexpr const char* kNotValid = "Link is not a valid URL.";

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// Receives a string that curl_url_get allocates. Keep it as a local: a copy would free the same
// pointer twice. An unset one is harmless, as curl_free accepts null.
struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

bool scheme_character(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first)
        return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme before the first ':' when the text starts with one (RFC 3986 form), lower-cased.
std::optional<std::string> scheme_of(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    // "localhost:8080" passes here with the scheme "localhost" and is refused later for not being
    // http or https, while "/a:b" fails at the slash and is no valid URL.
    for (std::size_t i = 0; i < colon; ++i) {
        if (!scheme_character(text[i], i == 0))
            return std::nullopt;
    }
    return common::ascii_lower(text.substr(0, colon));
}

}  // namespace

common::Result<std::string> parse_web_link(std::string_view text) {
    const std::string link(common::trim_white_space(text));
    const auto scheme = scheme_of(link);
    if (!scheme)
        return common::fail(kNotValid);
    if (*scheme != "http" && *scheme != "https")
        return common::fail("Link must use http or https.");
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, link.c_str(), CURLU_URLENCODE) != CURLUE_OK)
        return common::fail(kNotValid);
    CurlText host;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK ||
        host.text == nullptr || host.text[0] == '\0')
        return common::fail("Link is missing a host.");
    // libcurl keeps the host's case as given, so it is lowered and set back before the whole URL
    // is read out.
    const std::string lowered = common::ascii_lower(host.text);
    if (curl_url_set(url.get(), CURLUPART_HOST, lowered.c_str(), 0) != CURLUE_OK)
        return common::fail(kNotValid);
    CurlText whole;
    if (curl_url_get(url.get(), CURLUPART_URL, &whole.text, 0) != CURLUE_OK ||
        whole.text == nullptr)
        return common::fail(kNotValid);
    return std::string(whole.text);
}

common::Result<std::string> open_external(std::string_view text) {
    auto link = parse_web_link(text);
    if (!link)
        return link;
    if (auto opened = platform::open_url(*link); !opened)
        return common::fail("Could not open the link: " + opened.error());
    return link;
}

}  // namespace corvane::updates
