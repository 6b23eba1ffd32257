/*
 * Assembles the UpdateService, settling for the fallback client when the usual one cannot be
 * built, so that only a second failure reaches the caller.
 */
#include "updates/update_service.hpp"

#include "common/log.hpp"
#include "http/clients.hpp"

namespace corvane::updates {

common::Result<std::shared_ptr<UpdateService>> update_service(std::shared_ptr<db::Database> db,
                                                              UpdateConfig config) {
    auto client = http::update_http_client();
    if (!client) {
        common::logger("app_lib::updates")
            ->warn("Could not build update HTTP client with timeout: {}", client.error());
        // Overwrites the first error, which is why it is logged beforehand.
        client = http::update_fallback_http_client();
        if (!client)
            return common::fail("HTTP client with bundled roots: " + client.error());
    }
    return std::make_shared<UpdateService>(std::move(config), std::move(*client), std::move(db));
}

}  // namespace corvane::updates
