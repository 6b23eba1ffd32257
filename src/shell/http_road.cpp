/*
 * Builds complete HTTP answers in memory, without touching a socket. http_asset_response() picks
 * the asset and its encoding, and from_asset_response() turns the result, found or not, into a
 * Beast response; http_plain_response() makes the refusals, whose body is just the status's reason
 * phrase. The answers take over the request's version and keep-alive wish, so the sender can tell
 * from the answer whether to read another request.
 */
#include "shell/http_road.hpp"

#include "shell/asset_response.hpp"
#include "shell/upgrade_checks.hpp"

namespace corvane::shell {
namespace {

namespace http = boost::beast::http;

HttpResponse from_asset_response(const HttpRequest& request, AssetResponse asset) {
    HttpResponse response{static_cast<http::status>(asset.status), request.version()};
    // set() replaces a field of the same name, so the Vary and Cache-Control set below win over
    // those the asset brings.
    for (auto& [name, value] : asset.headers)
        response.set(name, value);
    if (asset.body_is_brotli)
        response.set(http::field::content_encoding, "br");
    response.set(http::field::vary, "Accept-Encoding");
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(request.keep_alive());
    // Taken before the body is moved, and for HEAD as well: a 500-byte asset answers HEAD with
    // Content-Length 500 and no bytes.
    response.content_length(asset.body.size());
    if (request.method() != http::verb::head)
        response.body() = std::move(asset.body);
    return response;
}

}  // namespace

HttpResponse http_asset_response(const app_context::AppContext& context, std::uint16_t port,
                                 const HttpRequest& request) {
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        HttpResponse response = http_plain_response(request, http::status::method_not_allowed);
        response.set(http::field::allow, "GET, HEAD");
        return response;
    }
    // A context without an asset table answers like an unknown path, with 404.
    const app_context::AssetEntry* entry =
        context.assets ? find_requested_asset(*context.assets, std_view(request.target()))
                       : nullptr;
    if (entry == nullptr)
        return from_asset_response(request, not_found_response());
    bool brotli = accepts_brotli(std_view(request[http::field::accept_encoding]));
    return from_asset_response(request, answer_asset(context, *entry, port, brotli));
}

HttpResponse http_plain_response(const HttpRequest& request, http::status status) {
    HttpResponse response{status, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set("X-Content-Type-Options", "nosniff");
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(request.keep_alive());
    std::string body(http::obsolete_reason(status));
    response.content_length(body.size());
    if (request.method() != http::verb::head)
        response.body() = std::move(body);
    return response;
}

}  // namespace corvane::shell
