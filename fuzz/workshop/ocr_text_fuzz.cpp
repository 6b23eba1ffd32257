// Arbitrary text as the workshop's OCR output: the word rows, the region text, the cash search and
// the amount parser must accept anything.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vision/ocr_words.hpp"
#include "workshop/text_routines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto words = vision::ocr_tsv_word_boxes(text);
    (void)workshop::text_in_region(words, {0, 0, 1600, 1600});
    (void)workshop::text_in_region(words, {-2147483647, -2147483647, 2147483647, 2147483647});
    (void)workshop::find_cash_amount(words);
    for (const auto& word : words) {
        if (auto amount = workshop::parse_amount(word.text); amount && !(*amount > 0))
            std::abort();
    }
    if (auto amount = workshop::parse_amount(text); amount && !std::isfinite(*amount))
        std::abort();
    return 0;
}
