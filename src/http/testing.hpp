#pragma once
// For tests only; nothing outside tests includes this file, and only builds that build the tests
// define these (a release build has no plain-http client). A client with any purpose's settings
// that may also speak plain http, so a test reaches a server of its own on 127.0.0.1 (trust and
// verification stay as in production), and the seams of the trust fallback.

#include <string>

#include "common/result.hpp"
#include "http/http_client.hpp"

namespace corvane::http::testing {

common::Result<HttpClient> client_for_test(const ClientSettings& settings, bool allow_http);

// The roots a fallback client trusts, in place of the committed set, until reset.
void set_fallback_roots_for_test(std::string pem);
void reset_fallback_roots_for_test();
// The next fallback logs its warning again. Only while no builder runs.
void reset_trust_warning_for_test();

}  // namespace corvane::http::testing
