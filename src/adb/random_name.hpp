#pragma once
// Random parts of the temporary names the device link makes (transfer folders, staged helper and
// dump files), so concurrent calls never share a name.

#include <cstdint>
#include <string>

#include "common/result.hpp"

namespace corvane::adb {

// A random 64-bit number from the kernel's generator, or why there is none.
common::Result<std::uint64_t> random_u64();

// The number as 16 lower-case hexadecimal digits, zero-padded.
std::string hex16(std::uint64_t value);

}  // namespace corvane::adb
