// Feeds arbitrary text to the device-fact readers; what they accept must lie in its range.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "adb/device_facts_text.hpp"

// Gives the same text to each reader in turn and aborts when an accepted value breaks its bound. A
// refusal always passes, and the size and emulator-kind readers are run for crashes alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::adb;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)read_wm_size(text);
    // The range test is negated as a whole so that a NaN density, which fails both comparisons,
    // aborts too.
    if (const auto dpi = read_wm_density(text); dpi && !(*dpi >= 60.0 && *dpi <= 1000.0))
        std::abort();
    if (const auto uptime = read_uptime(text); uptime && (!std::isfinite(*uptime) || *uptime < 0.0))
        std::abort();
    if (const auto version = read_version_name(text);
        version && (version->empty() || version->size() > 32))
        std::abort();
    (void)emulator_kind_of_dump(text);
    return 0;
}
