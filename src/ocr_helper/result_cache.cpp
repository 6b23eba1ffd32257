/*
 * Answers repeated OCR requests from memory. The list order is the only record of age: lookup
 * moves a hit to the back and ocr_cache_put drops from the front. Both count on total_bytes being
 * the summed size of the listed entries, and neither takes a lock.
 */
#include "ocr_helper/result_cache.hpp"

namespace corvane::ocr_helper {

std::optional<std::string> OcrResultCache::lookup(std::string_view psm, std::string_view png) {
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        // Lengths first: string_view equality compares sizes before bytes.
        if (entry->png == png && entry->psm == psm) {
            // Splicing relinks the node without copying it, so total_bytes stays right.
            entries.splice(entries.end(), entries, entry);
            return entries.back().text;
        }
    }
    return std::nullopt;
}

void ocr_cache_put(OcrResultCache& cache, std::string psm, std::string png, std::string text) {
    OcrCacheEntry entry{std::move(psm), std::move(png), std::move(text)};
    const std::uint64_t size = entry.size();
    if (size > ocr_cache_max_bytes)
        return;
    while (!cache.entries.empty() && (cache.entries.size() >= ocr_cache_max_entries ||
                                      cache.total_bytes + size > ocr_cache_max_bytes)) {
        // Subtract before the pop, while the front entry can still be measured.
        cache.total_bytes -= cache.entries.front().size();
        cache.entries.pop_front();
    }
    cache.total_bytes += size;
    cache.entries.push_back(std::move(entry));
}

}  // namespace corvane::ocr_helper
