#pragma once
// Opening a web link the user asked for in the default browser: the text is trimmed, must be an
// http or https address with a host, and is handed on in its normalised form (scheme and host
// lower-cased, "/" for an empty path, spaces and other characters percent-encoded by libcurl's URL
// parser). Nothing else is ever started.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvane::updates {

// The normalised link, or "Link is not a valid URL.", "Link must use http or https." or "Link is
// missing a host.".
common::Result<std::string> parse_web_link(std::string_view text);

// parse_web_link, then platform::open_url; a failed start is "Could not open the link: {reason}".
// Gives the link as opened.
common::Result<std::string> open_external(std::string_view text);

}  // namespace corvane::updates
