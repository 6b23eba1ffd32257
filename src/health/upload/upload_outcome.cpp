/*
 * Turns pending days into one request body, and the service's reply into a delay. build_batch cuts
 * the next request off the front of the list. The days it put in the body go to
 * classify_upload_reply, which uses them to ignore any day the request did not carry, and
 * next_delay turns the resulting variant into seconds. The failure count in the caller's
 * HealthUploadState is the only state carried between calls, and next_delay alone changes it here.
 */
#include "health/upload/upload_outcome.hpp"

#include <algorithm>
#include <exception>

#include "common/text.hpp"
#include "json/value.hpp"

namespace corvane::health::upload {
namespace {

constexpr std::uint64_t kRetryAfterMissing = 3600;
constexpr std::uint64_t kRetryAfterLeast = 60;
constexpr std::uint64_t kRetryAfterMost = 86400;
constexpr std::uint64_t kBackOff[] = {900, 3600, 21600};

// An exception from the encoder becomes nullopt, so one bad report lands in over_limit instead of
// ending the whole batch.
std::optional<std::string> encode_report(const json::Value& report) {
    try {
        return json::to_compact_text(report);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

HealthBatch build_batch(std::span<const HealthDayRecord> pending) {
    HealthBatch batch;
    batch.body = R"({"summaries":[)";
    for (const HealthDayRecord& record : pending) {
        const auto text = encode_report(record.report);
        // Tested before the batch limits, so an unusable day is consumed even when the batch is
        // already full: after eight good days a too-large ninth still goes to over_limit.
        if (!text || text->size() > largest_report_bytes) {
            batch.over_limit.push_back(record.day);
            ++batch.consumed;
            continue;
        }
        // Stops without consuming the day, which then heads the next batch. With reports of 16,384
        // bytes, three leave bytes at 49,155, and a fourth would make 65,539, past the bound. An
        // empty batch cannot stop here, so a non-empty list always moves forward.
        if (batch.days.size() == days_per_batch || batch.bytes + text->size() >= batch_byte_bound)
            break;
        if (!batch.days.empty())
            batch.body += ',';
        batch.body += *text;
        batch.days.push_back(record.day);
        batch.bytes += text->size() + 1;
        ++batch.consumed;
    }
    batch.body += "]}";
    return batch;
}

UploadOutcome classify_upload_reply(const common::Result<http::HttpReply>& reply,
                                    const std::vector<common::Day>& days) {
    if (!reply)
        return Failed{"network"};
    switch (reply->status) {
        case 200: {
            const auto parsed = json::parse_json_value(reply->body);
            if (!parsed || !parsed->is_object())
                return Failed{"unreadable response"};
            const auto accepted = parsed->find("accepted");
            const auto rejected = parsed->find("rejected");
            // Both arrays must be present, but they may be empty or name no day of the batch; the
            // outcome is still Sent, with empty lists.
            if (accepted == parsed->end() || !accepted->is_array() || rejected == parsed->end() ||
                !rejected->is_array())
                return Failed{"unreadable response"};
            return Sent{
                filter_known_health_days(accepted->get_ref<const json::Value::array_t&>(), days),
                collect_rejected_health_days(rejected->get_ref<const json::Value::array_t&>(),
                                             days)};
        }
        case 400:
            return Refused{"validation failed"};
        case 413:
            return Refused{"too large"};
        case 415:
            return Refused{"unsupported media type"};
        case 429: {
            // The key is lower case because the client stores header names that way.
            const auto header = reply->headers.find("retry-after");
            return RateLimited{retry_after_seconds(
                header == reply->headers.end() ? std::nullopt : std::optional(header->second))};
        }
        case 503:
            return Refused{"disabled on the server"};
        // Also takes redirects and success codes other than 200.
        default:
            return Failed{"server error"};
    }
}

std::uint64_t retry_after_seconds(const std::optional<std::string>& value) {
    if (!value)
        return kRetryAfterMissing;
    for (const char c : *value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c != '\t' && (byte < 0x20 || byte > 0x7e))
            return kRetryAfterMissing;
    }
    std::string_view text = *value;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    const auto seconds = common::parse_u64(text);
    if (!seconds)
        return kRetryAfterMissing;
    // For example, "5" gives 60, "120" stays 120 and "100000" gives 86,400.
    return std::clamp(*seconds, kRetryAfterLeast, kRetryAfterMost);
}

std::uint64_t next_delay(const UploadOutcome& outcome, HealthUploadState& state) {
    if (std::holds_alternative<Sent>(outcome)) {
        state.consecutive_failures = 0;
        return 0;
    }
    if (const auto* limited = std::get_if<RateLimited>(&outcome))
        return limited->seconds;
    if (std::holds_alternative<Refused>(outcome))
        return long_pause_seconds;
    // Caps the index at the last entry of kBackOff. Counts 0, 1 and 2 wait 900, 3,600 and 21,600 s
    // and leave 1, 2 and 0.
    const std::uint64_t step = std::min<std::uint64_t>(state.consecutive_failures, 2);
    state.consecutive_failures = step == 2 ? 0 : step + 1;
    return kBackOff[step];
}

}  // namespace corvane::health::upload
