// Arbitrary bytes as a stored health day: the reading either fails or gives a record whose stored
// form reads back to the same record, and each part's decoder stands alone on the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "health/counts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace health = corvane::health;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)health::decode_device(text);
    (void)health::decode_memory(text);
    (void)health::decode_ocr(text);
    (void)health::decode_vision_counts(text);
    auto counts = health::read_counts_text(text);
    if (!counts)
        return 0;
    auto again = health::read_counts_text(health::write_counts_text(*counts));
    // A non-finite double cannot come from text, so the record always reads back the same.
    if (!again || !(*again == *counts))
        std::abort();
    return 0;
}
