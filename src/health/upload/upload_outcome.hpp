#pragma once
// The pure half of the daily health upload: the batch taken off the front of the pending days, the
// classification of the service's answer, the Retry-After reading and the delay before the next
// step. Nothing here touches the store, the network or a clock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "common/time_format.hpp"
#include "health/stored_days.hpp"
#include "health/upload_days.hpp"
#include "http/http_client.hpp"

namespace corvane::health::upload {

inline constexpr std::uint64_t long_pause_seconds = 21600;
inline constexpr std::size_t largest_report_bytes = 16384;
inline constexpr std::size_t days_per_batch = 8;
// The reports of a batch plus one byte each stay below this.
inline constexpr std::size_t batch_byte_bound = 64512;
inline constexpr std::size_t reply_body_limit = 65536;

// Owned by the upload thread for its life; not stored.
struct HealthUploadState {
    std::uint64_t consecutive_failures =
        0;  // transient failures since the last success or 6 h pause
};

struct HealthBatch {
    std::vector<common::Day> days;        // oldest first
    std::string body;                     // {"summaries":[…]} compact, the reports in batch order
    std::size_t bytes = 0;                // the sum of each report's length plus one
    std::vector<common::Day> over_limit;  // set aside: too large or not encodable
    std::size_t consumed = 0;             // days taken off the front of the pending list
};

// The next batch from the front of `pending` (oldest first): at most days_per_batch days whose
// reports of at most largest_report_bytes each, plus one byte each, stay below batch_byte_bound;
// a larger report goes to `over_limit` and the next day is looked at. Each report is encoded once;
// the body is joined from those texts, the same bytes as encoding the whole object.
HealthBatch build_batch(std::span<const HealthDayRecord> pending);

struct Sent {
    std::vector<common::Day> accepted;
    std::vector<RejectedHealthDay> rejected;
};
struct RateLimited {
    std::uint64_t seconds = 0;
};
// The server declined the content or the service is off: "validation failed", "too large",
// "unsupported media type", "disabled on the server".
struct Refused {
    std::string reason;
};
// A transient failure: "network", "server error", "unreadable response".
struct Failed {
    std::string reason;
};
using UploadOutcome = std::variant<Sent, RateLimited, Refused, Failed>;

// The answer to one POST of the batch `days`: a transport failure is "network"; 200 with an object
// whose "accepted" and "rejected" are arrays is Sent (only the batch's days read from them), any
// other 200 "unreadable response"; 400, 413, 415, 503 refusals; 429 rate limited; the rest
// "server error".
UploadOutcome classify_upload_reply(const common::Result<http::HttpReply>& reply,
                                    const std::vector<common::Day>& days);

// The seconds of a 429 answer's Retry-After: none, a byte outside visible ASCII other than a tab,
// or anything but an unsigned decimal (one leading "+" allowed) after trimming spaces and tabs
// gives 3,600; a number is held within 60 and 86,400.
std::uint64_t retry_after_seconds(const std::optional<std::string>& value);

// The delay after an outcome other than Sent, and the failure count it leaves: Sent resets the
// count and gives 0 (the step goes on); a rate limit gives its seconds and a refusal 6 h, both
// leaving the count; a failure waits 900 s, 3,600 s, then 21,600 s, after which the count starts
// again.
std::uint64_t next_delay(const UploadOutcome& outcome, HealthUploadState& state);

}  // namespace corvane::health::upload
