#pragma once
// The http road's answers (GET and HEAD of the front-end from the context's asset table, with the
// same headers as the scheme road) and the listener's plain refusals.

#include <cstdint>
#include <string_view>

#include <boost/beast/http.hpp>

#include "app_context/app_context.hpp"

namespace corvane::shell {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

// Beast's views as the standard's.
inline std::string_view std_view(boost::beast::string_view text) {
    return {text.data(), text.size()};
}

// The asset the request names: 200 (the stored Brotli bytes with `Content-Encoding: br` when the
// request offers br), 404, or 405 for a method other than GET and HEAD; `Cache-Control: no-store`.
// HEAD gets the headers of GET and no body.
HttpResponse http_asset_response(const app_context::AppContext& context, std::uint16_t port,
                                 const HttpRequest& request);

// A short plain-text answer: 400, 403, 404.
HttpResponse http_plain_response(const HttpRequest& request, boost::beast::http::status status);

}  // namespace corvane::shell
