/*
 * Counts durations in logarithmic buckets and turns a bucket number back into milliseconds, so a
 * percentile is only as exact as its bucket is wide.
 */
#include "health/latency_histogram.hpp"

#include <cmath>
#include <limits>

namespace corvane::health {
namespace {

constexpr double kLnRatio = 0.22314355131420976;  // ln 1.25

// The rounded value as an unsigned 64-bit integer: negative values and NaN give 0, values past
// the range the largest integer.
std::uint64_t saturating_u64(double value) {
    // Written as a negation so that NaN, which fails every ordered comparison, lands here too.
    if (!(value > 0.0))
        return 0;
    // The bound is 2^64; converting a double that large to the integer type is undefined.
    if (value >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

}  // namespace

LatencyHistogram new_latency_histogram() {
    return LatencyHistogram(latency_bucket_count, 0);
}

void add_duration(LatencyHistogram& histogram, double ms) {
    if (!std::isfinite(ms) || ms < 0.0)
        return;
    if (histogram.size() != latency_bucket_count)
        histogram.assign(latency_bucket_count, 0);
    // 100 ms gives ln 101 / ln 1.25 = 20.68, so bucket 21, which histogram_percentile reads back
    // as 107 ms.
    const std::uint64_t rounded = saturating_u64(std::round(std::log(ms + 1.0) / kLnRatio));
    const std::size_t bucket = rounded < latency_bucket_count - 1
                                   ? static_cast<std::size_t>(rounded)
                                   : latency_bucket_count - 1;
    if (histogram[bucket] != std::numeric_limits<std::uint32_t>::max())
        ++histogram[bucket];
}

std::optional<std::uint64_t> histogram_percentile(const LatencyHistogram& histogram, double q) {
    std::uint64_t total = 0;
    for (const std::uint32_t count : histogram)
        total += count;
    if (total == 0)
        return std::nullopt;
    double wanted = std::ceil(static_cast<double>(total) * q);
    // Rank 0 would be reached at bucket 0 even if that bucket were empty.
    if (!(wanted >= 1.0))
        wanted = 1.0;
    // Counts of 2 in bucket 3 and 2 in bucket 10 with q 0.95 give ceil(3.8) = 4, reached in bucket
    // 10: 8 ms.
    const std::uint64_t rank = saturating_u64(wanted);
    std::uint64_t running = 0;
    for (std::size_t bucket = 0; bucket < histogram.size(); ++bucket) {
        running += histogram[bucket];
        if (running >= rank) {
            return saturating_u64(std::round(std::pow(1.25, static_cast<double>(bucket)) - 1.0));
        }
    }
    // A rank past the total (q above 1): the last bucket.
    return saturating_u64(
        std::round(std::pow(1.25, static_cast<double>(histogram.size() - 1)) - 1.0));
}

}  // namespace corvane::health
