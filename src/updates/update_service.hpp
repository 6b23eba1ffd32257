#pragma once
// The shared update state made once at start-up: the configuration, the update HTTP client it keeps
// (the 10 s client, or the second choice when that cannot be built) and the store. Read-only after
// construction, so it needs no lock; the store does its own.
//
// The updates unit is the update feature over it: the check of the manifest with its cache, the
// status records and the operations the page calls (status, dismiss, download link), and
// open_external, which hands only http and https links to platform::open_url.

#include <memory>

#include "common/result.hpp"
#include "db/database.hpp"
#include "http/http_client.hpp"
#include "updates/update_config.hpp"

namespace corvane::updates {

struct UpdateService {
    UpdateService(UpdateConfig config, http::HttpClient client, std::shared_ptr<db::Database> db)
        : config(std::move(config)), client(std::move(client)), db(std::move(db)) {}

    UpdateConfig config;
    http::HttpClient client;
    std::shared_ptr<db::Database> db;
};

// Builds update_http_client, else (WARN "Could not build update HTTP client with timeout: {e}")
// update_fallback_http_client; fails with "HTTP client with bundled roots: {e}" when neither
// builds.
common::Result<std::shared_ptr<UpdateService>> update_service(std::shared_ptr<db::Database> db,
                                                              UpdateConfig config);

}  // namespace corvane::updates
