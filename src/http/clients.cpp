/*
 * Pairs each purpose's settings with a client built from them. Every *_http_client function passes
 * its own settings function's result to build_client with plain http refused, and hands back the
 * client or the build error unchanged. The settings are separate functions, so they can be read or
 * compared without building a client. Nothing is cached except the User-Agent text.
 */
#include "http/clients.hpp"

#include <chrono>

#include "common/version.hpp"
#include "http/testing.hpp"
#include "http/trust.hpp"

namespace corvane::http {

using namespace std::chrono_literals;

// Built on the first call, which the language makes thread-safe for a local static; the reference
// stays valid for the rest of the program.
const std::string& user_agent() {
    static const std::string text = "Corvane/" + std::string(common::app_version) + " (" +
                                    std::string(common::platform_name) + ")";
    return text;
}

ClientSettings support_client_settings() {
    return {.total_timeout = 45s,
            .connect_timeout = 10s,
            .send_user_agent = true,
            .follow_redirects = false};
}

ClientSettings health_client_settings() {
    return {.total_timeout = 30s,
            .connect_timeout = 10s,
            .send_user_agent = true,
            .follow_redirects = false};
}

// With no connect limit of its own, connecting is bounded by the 10 s total, which also covers any
// redirects followed.
ClientSettings update_client_settings() {
    return {.total_timeout = 10s,
            .connect_timeout = std::nullopt,
            .send_user_agent = false,
            .follow_redirects = true};
}

ClientSettings update_fallback_client_settings() {
    // No total of its own: the client's default holds.
    return {.total_timeout = std::nullopt,
            .connect_timeout = std::nullopt,
            .send_user_agent = false,
            .follow_redirects = true};
}

// Redirects are off, so a 3xx comes back to the caller as the reply.
ClientSettings weekly_metadata_client_settings() {
    return {.total_timeout = 4s,
            .connect_timeout = std::nullopt,
            .send_user_agent = false,
            .follow_redirects = false};
}

common::Result<HttpClient> support_http_client() {
    return build_client(support_client_settings(), false);
}

common::Result<HttpClient> health_http_client() {
    return build_client(health_client_settings(), false);
}

common::Result<HttpClient> update_http_client() {
    return build_client(update_client_settings(), false);
}

common::Result<HttpClient> update_fallback_http_client() {
    return build_client(update_fallback_client_settings(), false);
}

common::Result<HttpClient> weekly_metadata_http_client() {
    return build_client(weekly_metadata_client_settings(), false);
}

#if CORVANE_TEST_SEAMS
namespace testing {

// The one builder here whose caller chooses the settings and may permit plain http.
common::Result<HttpClient> client_for_test(const ClientSettings& settings, bool allow_http) {
    return build_client(settings, allow_http);
}

}  // namespace testing
#endif

}  // namespace corvane::http
