/*
 * Posts the unsent days before today in batches from a thread of its own. A step reads the pending
 * days once, cuts batches off the front, posts each and marks the days settled by the reply; it
 * answers with the seconds to wait before the next step. The mark in the database keeps a day from
 * being picked again, so whatever a step leaves unmarked is read anew by the next one. The state
 * behind the delays lives in the loop and ends with the process.
 */
#include "health/upload/health_upload.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/thread_name.hpp"
#include "health/stored_days.hpp"
#include "http/clients.hpp"

namespace corvane::health::upload {
namespace {

constexpr const char* kUploadLogTarget = "app_lib::health::upload";
constexpr std::chrono::seconds kFirstStep{120};
constexpr int kBatchesPerStep = 3;

std::string daily_url(std::string base) {
    // The path brings its own slash, so a base ending in one or more gives the same address.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/v1/health/daily";
}

std::string field_names(const std::vector<RejectedHealthDay>& rejected) {
    std::string names;
    for (const auto& [day, field] : rejected) {
        if (!names.empty())
            names += ", ";
        names += field.empty() ? "?" : field;
    }
    return names;
}

// The log line of an outcome and its delay.
void log_outcome(const UploadOutcome& outcome, std::uint64_t delay) {
    const auto log = common::logger(kUploadLogTarget);
    if (const auto* sent = std::get_if<Sent>(&outcome)) {
        if (sent->rejected.empty())
            log->info("[health] Sent {} daily summaries", sent->accepted.size());
        else
            log->warn("[health] Sent {} daily summaries, {} rejected (fields: {})",
                      sent->accepted.size(), sent->rejected.size(), field_names(sent->rejected));
    } else if (std::holds_alternative<RateLimited>(outcome)) {
        log->info("[health] Rate limited; next try in {} s", delay);
    } else if (const auto* refused = std::get_if<Refused>(&outcome)) {
        log->info("[health] Not sent ({}); next try in 6 h", refused->reason);
    } else if (const auto* failed = std::get_if<Failed>(&outcome)) {
        log->info("[health] Not sent ({}); next try in {} min", failed->reason, delay / 60);
    }
}

}  // namespace

std::uint64_t upload_health_report(UploadParts& parts, HealthUploadState& state) {
    // Read at every step, so turning the switch off or on takes effect at the next step without a
    // restart.
    if (!health_reporting_enabled(*parts.db))
        return long_pause_seconds;
    const std::string url = daily_url(parts.base);
    auto client = parts.make_client ? parts.make_client() : http::health_http_client();
    if (!client) {
        common::logger(kUploadLogTarget)->warn("[health] No HTTP client: {}", client.error());
        return long_pause_seconds;
    }
    const std::vector<HealthDayRecord> pending = pending_health_days(*parts.health, *parts.db);
    // A view into `pending`, which must stay unchanged while batches are cut from it.
    std::span<const HealthDayRecord> rest(pending);
    for (int posted = 0; posted < kBatchesPerStep; ++posted) {
        HealthBatch batch = build_batch(rest);
        rest = rest.subspan(batch.consumed);
        if (!batch.over_limit.empty()) {
            common::logger(kUploadLogTarget)
                ->warn("[health] {} day(s) over the size limit, not sent", batch.over_limit.size());
            // Marked as sent although never posted, since pending_health_days would otherwise
            // bring them back at every step.
            mark_report_sent(*parts.db, batch.over_limit);
        }
        if (batch.days.empty())
            return long_pause_seconds;
        http::RequestOptions options;
        options.body_limit = reply_body_limit;
        const auto reply = client->post(url, http::JsonBody{std::move(batch.body)}, options);
        UploadOutcome outcome = classify_upload_reply(reply, batch.days);
        const std::uint64_t delay = next_delay(outcome, state);
        // Logged before the marking below moves the accepted and rejected lists away.
        log_outcome(outcome, delay);
        auto* sent = std::get_if<Sent>(&outcome);
        // Any other outcome ends the step; this batch and the days after it stay unsent for the
        // next one.
        if (sent == nullptr)
            return delay;
        mark_report_sent(*parts.db,
                         sent_health_days(std::move(sent->accepted), std::move(sent->rejected)));
    }
    // The batch quota is used up; days left over wait for the next step.
    return long_pause_seconds;
}

void health_upload_loop(UploadParts parts) {
    HealthUploadState state;
    parts.clock->sleep_for(kFirstStep);
    for (;;) {
        const std::uint64_t delay = upload_health_report(parts, state);
        parts.clock->sleep_for(std::chrono::seconds(delay));
    }
}

void start_health_upload(UploadParts parts) {
    // Copied out first, as the lambda takes `parts` whole, its starter included.
    common::ThreadStarter starter = parts.starter;
    auto started = starter([parts = std::move(parts)]() mutable {
        common::set_current_thread_name("health-upload");
        health_upload_loop(std::move(parts));
    });
    if (!started) {
        common::logger(kUploadLogTarget)
            ->warn("[health] Could not start the upload thread: {}", started.error());
        return;
    }
    // A joinable std::thread ends the program when destroyed, and detaching one that is not
    // joinable throws.
    if (started->joinable())
        started->detach();
}

}  // namespace corvane::health::upload
