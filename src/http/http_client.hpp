#pragma once
// The program's outbound HTTP: a synchronous client over a libcurl easy handle made for each
// request, built with the settings of its purpose. A reply of any status is handed to the caller;
// only a transport failure (no connection, a time-out, a refused protocol, a broken transfer) is
// an error.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvane::http {

struct HttpReply {
    long status = 0;
    std::string body;  // at most the limit the request was given
};

// What differs between the clients of the program's purposes.
struct ClientSettings {
    std::chrono::milliseconds total_timeout{30000};  // the whole request, body included
    std::optional<std::chrono::milliseconds> connect_timeout;
    std::optional<std::string> user_agent;  // none: no User-Agent header at all
    bool follow_redirects = false;          // when false a 3xx reaches the caller
    std::string protocols = "https";        // curl's protocol list, for requests and redirects
};

class HttpClient {
public:
    explicit HttpClient(ClientSettings settings);

    // GET of `url`: the status and at most `body_limit` bytes of the body; the transfer stops
    // once the limit is reached. Accept "*/*", HTTP/1.1, no compressed transfer, proxies from
    // the standard environment variables, the system's certificate store as trust.
    common::Result<HttpReply> get(std::string_view url, std::size_t body_limit) const;

    const ClientSettings& settings() const { return settings_; }

private:
    ClientSettings settings_;
};

// The weekly store metadata fetch's client: 4 s for the whole request, no User-Agent, redirects
// never followed, https only.
common::Result<HttpClient> weekly_metadata_http_client();

}  // namespace corvane::http
