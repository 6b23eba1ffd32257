/*
 * Tests the histogram that sorts durations in milliseconds into 64 buckets and reads percentiles
 * back from them. Adding a duration raises the count of one bucket. A percentile walks the buckets
 * from the lowest and gives the whole number of milliseconds that stands for the bucket it stops
 * in, so it is an estimate and not a measured value. The tests cover the bucket limits, the
 * reported values, durations that are refused and histograms of an unexpected length.
 */
#include "health/latency_histogram.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace corvane::health {
namespace {

// The bucket a lone duration lands in, or -1 when it is not counted.
int bucket_of(double ms) {
    // Starts from an empty histogram, so at most one bucket is filled and the first one found is
    // the answer.
    LatencyHistogram histogram = new_latency_histogram();
    add_duration(histogram, ms);
    for (std::size_t b = 0; b < histogram.size(); ++b) {
        if (histogram[b] != 0)
            return static_cast<int>(b);
    }
    return -1;
}

// 0.117 and 0.119 lie on either side of the first limit, 0.118. Negative, infinite and NaN
// durations are not counted, while negative zero counts as zero. The last bucket has no upper
// limit and takes even 1e9.
TEST(LatencyHistogram, DurationsLandInTheirBuckets) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double ms;
        int bucket;
    } cases[] = {
        {0.0, 0},   {-0.0, 0},   {0.117, 0},         {0.119, 1},    {1.0, 3},
        {10.0, 11}, {100.0, 21}, {1000.0, 31},       {60000.0, 49}, {1200000.0, 63},
        {1e9, 63},  {-1.0, -1},  {std::nan(""), -1}, {inf, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bucket_of(c.ms), c.bucket) << c.ms;
}

// The telling rows: the middle of each bucket's range lands in it, and a lone count there reports
// the bucket's value.
TEST(LatencyHistogram, TellingRows) {
    // Each bucket is about a quarter wider than the one before: 0.280 ms for bucket 1, 0.349 for
    // bucket 2 and 0.437 for bucket 3. Small durations are thus told apart finely, and 64 buckets
    // still reach beyond 1,000,000 ms.
    struct Row {
        int bucket;
        double low;
        double high;
        std::uint64_t reported;
    } rows[] = {
        {0, 0.0, 0.118, 0},
        {1, 0.118, 0.398, 0},
        {2, 0.398, 0.747, 1},
        {3, 0.747, 1.184, 1},
        {5, 1.730, 2.412, 2},
        {10, 7.330, 9.413, 8},
        {11, 9.413, 12.016, 11},
        {20, 76.579, 95.974, 86},
        {21, 95.974, 120.217, 107},
        {30, 721.513, 902.141, 807},
        {31, 902.141, 1127.926, 1009},
        {40, 6727.922, 8410.153, 7522},
        {50, 62666.972, 78333.966, 70064},
        {62, 911938.023, 1139922.778, 1019578},
        {63, 1139922.778, 2860077.222, 1274473},  // its middle is 2,000,000
    };
    for (const auto& row : rows) {
        EXPECT_EQ(bucket_of((row.low + row.high) / 2), row.bucket) << row.bucket;
        LatencyHistogram lone = new_latency_histogram();
        lone[static_cast<std::size_t>(row.bucket)] = 1;
        // With a single count every percentile stops in the same bucket, so 0.5 and 0.95 have to
        // agree.
        EXPECT_EQ(histogram_percentile(lone, 0.5), row.reported) << row.bucket;
        EXPECT_EQ(histogram_percentile(lone, 0.95), row.reported) << row.bucket;
    }
}

// Both histograms hold 20 counts, so the 95th percentile is the 19th. In the even one it falls in
// bucket 31. In the other the first 19 are all in bucket 3, so the one slow sample does not show.
TEST(LatencyHistogram, Percentiles) {
    LatencyHistogram even = new_latency_histogram();
    even[3] = 10;
    even[31] = 10;
    EXPECT_EQ(histogram_percentile(even, 0.5), 1u);
    EXPECT_EQ(histogram_percentile(even, 0.95), 1009u);

    LatencyHistogram mostly_fast = new_latency_histogram();
    mostly_fast[3] = 19;
    mostly_fast[31] = 1;
    EXPECT_EQ(histogram_percentile(mostly_fast, 0.5), 1u);
    EXPECT_EQ(histogram_percentile(mostly_fast, 0.95), 1u);

    // Without any counts there is no percentile, whether the buckets are all zero or there are
    // none.
    EXPECT_EQ(histogram_percentile(new_latency_histogram(), 0.5), std::nullopt);
    EXPECT_EQ(histogram_percentile(LatencyHistogram{}, 0.95), std::nullopt);
    // A stored histogram of another length is walked as it is.
    EXPECT_EQ(histogram_percentile(LatencyHistogram{0, 0, 0, 4}, 0.5), 1u);
}

// 10 ms lands in bucket 11, which is already at its limit. One more count would wrap it to 0 and
// lose everything in it.
TEST(LatencyHistogram, AFullBucketStays) {
    LatencyHistogram histogram = new_latency_histogram();
    histogram[11] = std::numeric_limits<std::uint32_t>::max();
    add_duration(histogram, 10.0);
    EXPECT_EQ(histogram[11], std::numeric_limits<std::uint32_t>::max());
}

// A refused duration leaves the ten stored buckets alone. The first one that counts puts a
// histogram of the usual length in their place, so the old sevens are gone and only the new count
// is left.
TEST(LatencyHistogram, AStoredHistogramOfAnotherLengthIsReplacedOnlyByACount) {
    LatencyHistogram stored(10, 7);
    add_duration(stored, -1.0);
    EXPECT_EQ(stored, LatencyHistogram(10, 7));
    add_duration(stored, 10.0);
    LatencyHistogram expected = new_latency_histogram();
    expected[11] = 1;
    EXPECT_EQ(stored, expected);
}

}  // namespace
}  // namespace corvane::health
