// Scans arbitrary output for a PNG; a found range lies inside the input, starts with the
// signature, and is found again, unchanged, when scanned alone.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "adb/crlf_repair.hpp"
#include "adb/png_scan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::adb;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto png = find_complete_png(bytes);
    if (png) {
        if (png->data() < bytes.data() || png->data() + png->size() > bytes.data() + bytes.size())
            std::abort();
        if (!png->starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8)))
            std::abort();
        const auto again = find_complete_png(*png);
        if (!again || *again != *png)
            std::abort();
        (void)png_size(*png);
    }
    if (crlf_to_lf(bytes).size() > bytes.size())
        std::abort();
    return 0;
}
