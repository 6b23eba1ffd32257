#pragma once
// The daily health upload: the thread "health-upload" sends every finished, unsent day's report to
// "{base}/v1/health/daily" in batches, marks the days the service acknowledged as sent, and waits
// between steps as the answers say (upload_outcome.hpp). Logs go to "app_lib::health::upload",
// each beginning "[health] ", with counts, reasons and filtered field names, never a report.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "common/thread_starter.hpp"
#include "db/database.hpp"
#include "health/health_counters.hpp"
#include "health/upload/upload_outcome.hpp"
#include "http/http_client.hpp"

namespace corvane::health::upload {

// What the upload runs on; the defaults are the program's own.
struct UploadParts {
    std::shared_ptr<db::Database> db;
    std::shared_ptr<HealthCounters> health;
    std::string base;  // the service API base; trailing "/" removed when the URL is made
    std::function<common::Result<http::HttpClient>()> make_client;  // default: health_http_client
    std::shared_ptr<common::Clock> clock = common::system_clock();
    common::ThreadStarter starter = common::default_thread_starter();
};

// One step: nothing when the upload is switched off or no day waits; otherwise at most three
// batches, stopping at the first answer that is not a success. Returns the seconds until the next
// step.
std::uint64_t upload_health_report(UploadParts& parts, HealthUploadState& state);

// The thread's body: 120 s, then a step and its delay for ever.
void health_upload_loop(UploadParts parts);

// Starts the detached thread "health-upload"; a thread that cannot be made is logged and start-up
// goes on.
void start_health_upload(UploadParts parts);

}  // namespace corvane::health::upload
