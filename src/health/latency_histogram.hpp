#pragma once
// One day's distribution of durations in milliseconds: 64 unsigned 32-bit buckets on a logarithmic
// scale of ratio 1.25 (bucket b counts the durations whose ln(ms + 1) / ln 1.25 rounds to b; bucket
// 63 also takes everything longer). Counts only, never the durations themselves.

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::health {

using LatencyHistogram = std::vector<std::uint32_t>;

inline constexpr std::size_t latency_bucket_count = 64;

// 64 buckets of 0.
LatencyHistogram new_latency_histogram();

// Counts one duration. Not a number, infinite or negative: ignored (−0 counts as 0). A histogram
// of another length than 64 (one read from storage) is first replaced by 64 empty buckets. A
// bucket at the largest count stays there.
void add_duration(LatencyHistogram& histogram, double ms);

// The q-quantile in milliseconds: round(1.25^b − 1) of the first bucket b whose running count
// reaches ceil(total × q) (at least 1); none when the histogram counts nothing.
std::optional<std::uint64_t> histogram_percentile(const LatencyHistogram& histogram, double q);

}  // namespace corvane::health
