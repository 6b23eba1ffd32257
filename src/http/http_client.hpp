#pragma once
// The program's outbound HTTP: a synchronous client that keeps its settings and its trust and makes
// one libcurl easy handle per request, so one client serves several threads. A reply of any status
// is handed to the caller; only a transport failure (no connection, a time-out, a refused protocol
// or certificate, a broken transfer or body read) is an error, with libcurl's one-line text.
//
// Every request: Accept "*/*" unless the caller sets one, HTTP/1.1 only, no compressed transfer,
// proxies as libcurl reads them from the environment, https the only protocol for the request and
// its redirects, peer and host verification always on, the total time-out over the whole exchange
// (body included), the connect time-out where set. Clients are made by the builders of clients.hpp,
// one per purpose; their trust is trust.hpp's and the maker's hosts are build settings (hosts.hpp).

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.hpp"

namespace corvane::http {

// The total time-out of a client whose settings name none.
inline constexpr std::chrono::milliseconds default_total_timeout{30000};
// How many redirects a following client takes for one request.
inline constexpr long max_redirects = 10;

// What differs between the clients of the program's purposes.
struct ClientSettings {
    std::optional<std::chrono::milliseconds> total_timeout;  // none: default_total_timeout
    std::optional<std::chrono::milliseconds> connect_timeout;
    bool send_user_agent = false;   // user_agent() when true, else no User-Agent header at all
    bool follow_redirects = false;  // when false a 3xx reaches the caller

    friend bool operator==(const ClientSettings&, const ClientSettings&) = default;
};

struct RequestOptions {
    std::vector<std::pair<std::string, std::string>> headers;  // name, value
    std::size_t body_limit = 65536;
    // A transfer that fails after the final response's head arrived comes back as a reply with
    // body_error set, for callers that tell a broken body from no answer at all.
    bool body_failure_in_reply = false;
};

struct JsonBody {
    std::string text;  // sent as it is, "Content-Type: application/json"
};

struct FormPart {
    std::string name;
    std::optional<std::string> file_name;
    std::string content_type;
    // Any bytes, not copied into the form: they stay alive and unchanged until the post returns,
    // so a form over large attachments costs no copy of its own.
    std::string_view content;
};

// multipart/form-data; every part's size is known, so Content-Length is sent.
struct MultipartForm {
    std::vector<FormPart> parts;
};

using RequestBody = std::variant<JsonBody, MultipartForm>;

struct HttpReply {
    long status = 0;
    std::map<std::string, std::string>
        headers;                   // names lower-cased; a repeated name keeps its last value
    std::string body;              // at most the request's body limit
    bool body_over_limit = false;  // the server had more than the limit to send
    // With RequestOptions::body_failure_in_reply: why the body broke off (libcurl's text), and
    // whether that was the time-out.
    std::optional<std::string> body_error;
    bool body_timed_out = false;
};

// Whom a client trusts: the system store's file and folder (either may be empty), or a bundle of
// PEM roots alone.
struct TrustRoots {
    std::string ca_file;
    std::string ca_dir;
    std::shared_ptr<const std::string> bundled_pem;  // set: these roots and nothing else
};

namespace detail {
struct ClientFactory;
}

class HttpClient {
public:
    common::Result<HttpReply> get(std::string_view url, const RequestOptions& options) const;
    // A GET with no header of the caller's and the given body limit.
    common::Result<HttpReply> get(std::string_view url, std::size_t body_limit) const;
    common::Result<HttpReply> post(std::string_view url, const RequestBody& body,
                                   const RequestOptions& options) const;

    const ClientSettings& settings() const { return settings_; }
    const TrustRoots& trust() const { return trust_; }

private:
    friend struct detail::ClientFactory;
    HttpClient(ClientSettings settings, TrustRoots trust, bool allow_http);

    common::Result<HttpReply> perform(std::string_view url, const RequestBody* body,
                                      const RequestOptions& options) const;

    ClientSettings settings_;
    TrustRoots trust_;
    bool allow_http_ = false;
};

}  // namespace corvane::http
