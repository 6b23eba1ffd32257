#pragma once
// Clients for tests only: the purposes' settings with plain http also allowed, so a test reaches
// a server of its own on 127.0.0.1. Nothing outside tests includes this file.

#include "common/result.hpp"
#include "http/http_client.hpp"

namespace corvane::http::testing {

// weekly_metadata_http_client's settings, with http besides https.
common::Result<HttpClient> weekly_client_allowing_http();

}  // namespace corvane::http::testing
