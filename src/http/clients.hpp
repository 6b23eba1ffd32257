#pragma once
// The clients of the program's purposes, one builder each, all on the shared trust set-up with its
// fallback (trust.hpp). A builder takes no arguments and gives a ready client or the build error.
//
// | builder                       | total | connect | User-Agent | redirects      |
// | support_http_client           | 45 s  | 10 s    | sent       | not followed   |
// | health_http_client            | 30 s  | 10 s    | sent       | not followed   |
// | update_http_client            | 10 s  | -       | -          | up to 10       |
// | update_fallback_http_client   | (30 s)| -       | -          | up to 10       |
// | weekly_metadata_http_client   | 4 s   | -       | -          | not followed   |

#include <string>

#include "common/result.hpp"
#include "http/http_client.hpp"

namespace corvane::http {

// "Corvane/{app_version} ({platform_name})".
const std::string& user_agent();

ClientSettings support_client_settings();
ClientSettings health_client_settings();
ClientSettings update_client_settings();
ClientSettings update_fallback_client_settings();
ClientSettings weekly_metadata_client_settings();

common::Result<HttpClient> support_http_client();
common::Result<HttpClient> health_http_client();
common::Result<HttpClient> update_http_client();
common::Result<HttpClient> update_fallback_http_client();
common::Result<HttpClient> weekly_metadata_http_client();

}  // namespace corvane::http
