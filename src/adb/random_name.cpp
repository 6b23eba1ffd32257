/*
 * Draws 64 random bits, passing on the error if there are none, and formats numbers as fixed-width
 * hexadecimal.
 */
#include "adb/random_name.hpp"

#include <array>

#include <fmt/format.h>

#include "common/random_id.hpp"

namespace corvane::adb {

common::Result<std::uint64_t> random_u64() {
    std::array<std::uint8_t, 8> bytes{};
    if (auto filled = common::fill_random_bytes(bytes); !filled)
        return common::fail(filled.error());
    std::uint64_t value = 0;
    // The first byte ends up highest: 01 02 03 04 05 06 07 08 gives 0x0102030405060708.
    for (const std::uint8_t byte : bytes)
        value = (value << 8) | byte;
    return value;
}

std::string hex16(std::uint64_t value) {
    return fmt::format("{:016x}", value);
}

}  // namespace corvane::adb
