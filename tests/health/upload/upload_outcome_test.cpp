// The pure half of the health upload: batches over synthetic pending days of exact report lengths,
// the Retry-After reading and the back-off.

#include "health/upload/upload_outcome.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/value.hpp"

namespace corvane::health::upload {
namespace {

using namespace std::chrono;

// Counts from 0, so nth_day(0) is 2026-04-01 and nth_day(1) is 2026-04-02.
common::Day nth_day(int n) {
    return common::Day{sys_days{year{2026} / 4 / 1} + days{n}};
}

// A pending day whose report's compact text is exactly `length` bytes: a JSON string.
HealthDayRecord report_of_length(int n, std::size_t length) {
    // The two quotes of a JSON string make up the missing 2 bytes, and 'r' needs no escape. A
    // length below 2 would wrap around, as it is unsigned.
    return HealthDayRecord{json::Value(std::string(length - 2, 'r')), nth_day(n), false};
}

// The index doubles as the day number, so the records come oldest first, as build_batch receives
// them.
std::vector<HealthDayRecord> reports(const std::vector<std::size_t>& lengths) {
    std::vector<HealthDayRecord> pending;
    for (std::size_t i = 0; i < lengths.size(); ++i)
        pending.push_back(report_of_length(static_cast<int>(i), lengths[i]));
    return pending;
}

TEST(BuildBatch, TakesDaysWhileTheCountAndBytesAllow) {
    struct Case {
        std::string name;
        std::vector<std::size_t> lengths;
        std::size_t days;
        std::size_t over_limit;
        // Days taken plus days set aside; a report that stops the batch is not counted, so it
        // stays for the next one.
        std::size_t consumed;
    };
    // S grows by a report's length plus one: four of 16,000 give 64,004. A fifth would make
    // 80,004, past 64,512, and the batch stops. A report of 508 would land exactly on the bound
    // and is refused too.
    const std::vector<Case> cases = {
        {"nothing pending", {}, 0, 0, 0},
        {"nine small days: the eight oldest", std::vector<std::size_t>(9, 100), 8, 0, 8},
        {"16,000-byte reports: four (S 64,004)", std::vector<std::size_t>(6, 16000), 4, 0, 4},
        {"a report of 16,384 bytes is sent", {16384}, 1, 0, 1},
        {"one of 16,385 is set aside", {16385, 10}, 1, 1, 2},
        {"only reports over the limit", {20000, 16385}, 0, 2, 2},
        // After four of 16,000 (S 64,004) a 500 fits (64,504 < 64,512), then a 5 (64,510).
        {"the byte bound is S + L below 64,512", {16000, 16000, 16000, 16000, 500, 5}, 6, 0, 6},
        {"S + L of exactly 64,512 stops", {16000, 16000, 16000, 16000, 508}, 4, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pending = reports(c.lengths);
        const HealthBatch batch = build_batch(pending);
        EXPECT_EQ(batch.days.size(), c.days);
        EXPECT_EQ(batch.over_limit.size(), c.over_limit);
        EXPECT_EQ(batch.consumed, c.consumed);
        // S may equal the bound: a report that brings S + L to 64,511 is taken, and its extra 1
        // makes 64,512.
        EXPECT_LT(batch.bytes, batch_byte_bound + 1);
        // The body is the compact text of {"summaries": the batch's reports, oldest first}.
        json::Value summaries = json::Value::array();
        for (const auto& record : pending) {
            if (std::find(batch.days.begin(), batch.days.end(), record.day) != batch.days.end())
                summaries.push_back(record.report);
        }
        EXPECT_EQ(batch.body, json::to_compact_text(json::Value{{"summaries", summaries}}));
        for (std::size_t i = 1; i < batch.days.size(); ++i)
            EXPECT_LT(batch.days[i - 1], batch.days[i]);
    }
}

TEST(BuildBatch, ADaySetAsideIsNamedAndTheNextDayStillJoins) {
    const auto pending = reports({100, 16385, 100});
    const HealthBatch batch = build_batch(pending);
    EXPECT_EQ(batch.over_limit, std::vector<common::Day>{nth_day(1)});
    EXPECT_EQ(batch.days, (std::vector<common::Day>{nth_day(0), nth_day(2)}));
    // Two reports of 100 bytes plus 1 each; the one set aside adds nothing.
    EXPECT_EQ(batch.bytes, 202u);
}

TEST(RetryAfter, ReadsWholeSecondsWithinTheirBounds) {
    struct Case {
        std::optional<std::string> value;
        std::uint64_t seconds;
    };
    // Spaces and tabs are trimmed and one plus is allowed, then the number is held within 60 to
    // 86,400. The largest 64-bit value still parses and is capped; one more overflows and gives
    // the default 3,600, as do signs, fractions, inner blanks, control characters and a no-break
    // space, which is not trimmed.
    const std::vector<Case> cases = {
        {"120", 120},
        {"10", 60},
        {"100000", 86400},
        {" +90 ", 90},
        {"\t75\t", 75},
        {"60", 60},
        {"86400", 86400},
        {"18446744073709551615", 86400},
        {"18446744073709551616", 3600},
        {"Wed, 21 Oct 2026 07:28:00 GMT", 3600},
        {std::nullopt, 3600},
        {"", 3600},
        {"  ", 3600},
        {"1\x01", 3600},
        {"12\x7f", 3600},
        {"\xc2\xa0 90", 3600},
        {"-90", 3600},
        {"++90", 3600},
        {"9.5", 3600},
        {"1 2", 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(none)"));
        EXPECT_EQ(retry_after_seconds(c.value), c.seconds);
    }
}

TEST(NextDelay, BacksOffOverTransientFailuresAndResetsOnSuccess) {
    HealthUploadState state;
    const UploadOutcome failed = Failed{"network"};
    EXPECT_EQ(next_delay(failed, state), 900u);
    EXPECT_EQ(next_delay(failed, state), 3600u);
    // The third failure in a row returns the longest wait and sets the count back to 0, so the
    // fourth is treated as a first.
    EXPECT_EQ(next_delay(failed, state), 21600u);
    EXPECT_EQ(state.consecutive_failures, 0u);
    EXPECT_EQ(next_delay(failed, state), 900u);
    // The count stood at 1 here, so the 0 below shows the reset. A delay of 0 lets a step go
    // straight on to its next batch.
    EXPECT_EQ(next_delay(Sent{}, state), 0u);
    EXPECT_EQ(state.consecutive_failures, 0u);
    EXPECT_EQ(next_delay(failed, state), 900u);

    // Rate limits and refusals leave the count where it was.
    state.consecutive_failures = 1;
    EXPECT_EQ(next_delay(RateLimited{120}, state), 120u);
    EXPECT_EQ(next_delay(Refused{"too large"}, state), 21600u);
    EXPECT_EQ(state.consecutive_failures, 1u);
    // With the count still at 1 this is the second failure, hence 3,600 and not 900.
    EXPECT_EQ(next_delay(failed, state), 3600u);
}

}  // namespace
}  // namespace corvane::health::upload
