/*
 * Draws bytes from the kernel's generator and shapes them into UUID texts and 64-bit numbers. A
 * failed read is passed up as an error, so no identifier is built from a partly filled buffer.
 */
#include "common/random_id.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include <sys/random.h>

#include <fmt/format.h>

#include "common/text.hpp"

namespace corvane::common {

Result<void> fill_random_bytes(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // One call may deliver fewer bytes than asked, so each round continues after those already
        // filled.
        const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(std::string("Could not read random bytes: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

Result<std::string> new_uuid_v4(const RandomByteSource& source) {
    std::array<std::uint8_t, 16> bytes{};
    if (auto filled = source(bytes); !filled)
        return fail(std::move(filled).error());
    // The masks keep the random low bits: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes
    // 0xBF.
    bytes[6] = static_cast<std::uint8_t>(0x40 | (bytes[6] & 0x0F));
    bytes[8] = static_cast<std::uint8_t>(0x80 | (bytes[8] & 0x3F));
    const std::string hex = hex_lower(bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

Result<std::uint64_t> random_u64() {
    std::array<std::uint8_t, 8> bytes{};
    if (auto filled = fill_random_bytes(bytes); !filled)
        return fail(filled.error());
    std::uint64_t value = 0;
    // The first byte ends up as the most significant.
    for (const std::uint8_t byte : bytes)
        value = (value << 8) | byte;
    return value;
}

std::string hex16(std::uint64_t value) {
    return fmt::format("{:016x}", value);
}

}  // namespace corvane::common
