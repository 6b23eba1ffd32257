/*
 * Checks the rules of the cache that keeps recognised text by page mode and PNG bytes. Entries lie
 * in order from oldest to newest; a lookup that hits moves its entry to the newest end, and a put
 * evicts from the oldest end when the cache would exceed 32 entries or its byte limit. The tests
 * read the entries and total_bytes directly, so both the order and the running total are fixed
 * here.
 */
#include "ocr_helper/result_cache.hpp"

#include <gtest/gtest.h>

namespace corvane::ocr_helper {
namespace {

std::vector<std::string> pngs_of(const OcrResultCache& cache) {
    std::vector<std::string> out;
    for (const auto& entry : cache.entries)
        out.push_back(entry.png);
    return out;
}

TEST(OcrResultCache, The33rdEntryEvictsTheOldestButNotOneJustHit) {
    OcrResultCache cache;
    for (int i = 0; i < 32; ++i)
        ocr_cache_put(cache, "7", "png" + std::to_string(i), "t");
    EXPECT_EQ(cache.entries.size(), 32u);
    EXPECT_EQ(cache.lookup("7", "png0"), "t");  // png0 becomes the newest
    ocr_cache_put(cache, "7", "png32", "t");
    EXPECT_EQ(cache.entries.size(), 32u);
    EXPECT_EQ(cache.lookup("7", "png1"), std::nullopt);
    EXPECT_EQ(cache.lookup("7", "png0"), "t");
    // The running total must still match after an eviction and a move; each entry counts its psm,
    // png and text.
    std::uint64_t sum = 0;
    for (const auto& entry : cache.entries)
        sum += entry.size();
    EXPECT_EQ(cache.total_bytes, sum);
}

TEST(OcrResultCache, KeyIsPsmAndPngByteForByte) {
    OcrResultCache cache;
    ocr_cache_put(cache, "7", "image", "seven");
    ocr_cache_put(cache, "11", "image", "eleven");
    EXPECT_EQ(cache.lookup("7", "image"), "seven");
    EXPECT_EQ(cache.lookup("11", "image"), "eleven");
    // The key is compared as text with its full length: a trailing zero byte or "07" for "7" is a
    // miss.
    EXPECT_EQ(cache.lookup("7", std::string("image\0", 6)), std::nullopt);
    EXPECT_EQ(cache.lookup("07", "image"), std::nullopt);
}

TEST(OcrResultCache, SizeLimits) {
    OcrResultCache cache;
    const std::string half(ocr_cache_max_bytes / 2, 'a');
    ocr_cache_put(cache, "7", "a", half);
    ocr_cache_put(cache, "7", "b", "small");
    const std::uint64_t before = cache.total_bytes;

    // Too large on its own: not stored, nothing evicted.
    ocr_cache_put(cache, "7", "c", std::string(ocr_cache_max_bytes - 1, 'c'));
    // 1 byte of psm, 1 of png and the limit less 1 of text make one byte too many.
    EXPECT_EQ(pngs_of(cache), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(cache.total_bytes, before);

    // Exactly the limit for psm + png + text is stored, after evicting everything else.
    ocr_cache_put(cache, "7", "d", std::string(ocr_cache_max_bytes - 2, 'd'));
    EXPECT_EQ(pngs_of(cache), (std::vector<std::string>{"d"}));
    EXPECT_EQ(cache.total_bytes, ocr_cache_max_bytes);

    // A new entry evicts the oldest entries only until the total fits.
    OcrResultCache fitting;
    ocr_cache_put(fitting, "7", "1", std::string(3'000'000, 'x'));
    ocr_cache_put(fitting, "7", "2", std::string(3'000'000, 'x'));
    ocr_cache_put(fitting, "7", "3", std::string(2'000'000, 'x'));
    ocr_cache_put(fitting, "7", "4", std::string(3'000'000, 'x'));
    // The first three come to 8,000,006 bytes. The fourth would make 11,000,008, and dropping "1"
    // brings that back to 8,000,006, so "2" stays.
    EXPECT_EQ(pngs_of(fitting), (std::vector<std::string>{"2", "3", "4"}));
}

TEST(OcrResultCache, HitMovesToTheNewestEndWithoutChangingSizes) {
    OcrResultCache cache;
    ocr_cache_put(cache, "7", "a", "1");
    ocr_cache_put(cache, "7", "b", "22");
    ocr_cache_put(cache, "7", "c", "333");
    const std::uint64_t total = cache.total_bytes;
    EXPECT_EQ(cache.lookup("7", "a"), "1");
    EXPECT_EQ(pngs_of(cache), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(cache.total_bytes, total);
}

}  // namespace
}  // namespace corvane::ocr_helper
