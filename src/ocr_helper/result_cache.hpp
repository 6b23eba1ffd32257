#pragma once
// The per-thread cache of OCR results: at most 32 entries and 8 MiB, keyed by the page
// segmentation text and the PNG bytes, evicted oldest first; a hit becomes the newest entry.

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::ocr_helper {

inline constexpr std::size_t ocr_cache_max_entries = 32;
inline constexpr std::uint64_t ocr_cache_max_bytes = 8'388'608;

struct OcrCacheEntry {
    std::string psm;
    std::string png;
    std::string text;
    std::uint64_t size() const { return psm.size() + png.size() + text.size(); }
};

struct OcrResultCache {
    std::list<OcrCacheEntry> entries;  // oldest first
    std::uint64_t total_bytes = 0;

    // The text stored for (psm, png), moving that entry to the newest end.
    std::optional<std::string> lookup(std::string_view psm, std::string_view png);
};

// Stores one result; a result larger than the whole cache is not stored and evicts nothing.
void ocr_cache_put(OcrResultCache& cache, std::string psm, std::string png, std::string text);

}  // namespace corvane::ocr_helper
