#pragma once
// Random identifiers (support reports, the health install id) and the random parts of temporary
// names (the device link's transfer folders, staged helper and dump files), so concurrent calls
// never share a name. They are identifiers, not secrets, but the bytes still come from the kernel's
// generator and never from a weaker fall-back.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/result.hpp"

namespace corvane::common {

// Fills the buffer with random bytes, or gives an error text.
using RandomByteSource = std::function<Result<void>(std::span<std::uint8_t>)>;

// The kernel's generator (getrandom(2)), retried on EINTR and on short reads.
Result<void> fill_random_bytes(std::span<std::uint8_t> out);

// A random UUID version 4 text: 16 bytes, byte 6 set to 0x40 plus its low four bits, byte 8 to 0x80
// plus its low six bits, written in lower-case hex grouped 8-4-4-4-12. A failing source is the
// error.
Result<std::string> new_uuid_v4(const RandomByteSource& source = fill_random_bytes);

// A random 64-bit number from the kernel's generator, or why there is none.
Result<std::uint64_t> random_u64();

// The number as 16 lower-case hexadecimal digits, zero-padded.
std::string hex16(std::uint64_t value);

}  // namespace corvane::common
