// Arbitrary text as OCR output: the word-row parsers and the line walk must accept anything.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.hpp"
#include "vision/ocr_words.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::vision;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const double scale = size % 2 == 0 ? 1.0 : 2.0;
    (void)ocr_tsv_words(text, scale);
    (void)ocr_tsv_word_boxes(text);
    for (auto line : corvane::common::split_lines(text)) {
        (void)parse_ocr_word_box(line);
        (void)parse_ocr_word_conf70(line, 4.0);
    }
    return 0;
}
