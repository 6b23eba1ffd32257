// Arbitrary text as the wave line's OCR output: the keyword walk must accept anything and answer
// only numbers in range.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wave_tracker/keyword_number.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::wave_tracker;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto wave = parse_keyword_number(text, wave_keywords, wave_limit);
    const auto tier = parse_keyword_number(text, tier_keywords, tier_limit);
    if ((wave && (*wave < 1 || *wave > wave_limit)) || (tier && (*tier < 1 || *tier > tier_limit)))
        std::abort();
    return 0;
}
