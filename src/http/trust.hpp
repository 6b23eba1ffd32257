#pragma once
// Whom the program's clients trust. First the system store as OpenSSL finds it: SSL_CERT_FILE and
// SSL_CERT_DIR when set, else OpenSSL's default file and folder. When neither names a readable
// file or folder, one WARN for the whole process and the bundled roots alone
// (fallback_root_certificates: the Mozilla list as Debian ships it, compiled in).

#include <string_view>

#include "common/result.hpp"
#include "http/http_client.hpp"

namespace corvane::http {

// The committed root certificates, PEM, in the program as data.
std::string_view fallback_root_certificates();

// The system store's readable file and folder, or "no system certificate file or folder: {file},
// {dir}" when neither is readable.
common::Result<TrustRoots> system_trust_roots();

// Builds a client with `settings` on the system store, falling back to the bundled roots.
common::Result<HttpClient> build_client(const ClientSettings& settings, bool allow_http);

namespace detail {
struct ClientFactory {
    static HttpClient make(ClientSettings settings, TrustRoots trust, bool allow_http) {
        return HttpClient(std::move(settings), std::move(trust), allow_http);
    }
};
}  // namespace detail

}  // namespace corvane::http
