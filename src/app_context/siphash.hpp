#pragma once
// SipHash (Aumasson and Bernstein), one implementation for every round count: the asset tables use
// SipHash-1-3 in its 128-bit form, the reference vectors check the 2-4 form of the same code.

#include <cstdint>
#include <string_view>

namespace corvane::app_context {

struct SipHashKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// The 128-bit output as its two 64-bit halves: `first` is the output's first eight bytes read
// little-endian, `second` the last eight.
struct SipHash128 {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
};

// `compression_rounds` per 8-byte block, `finalization_rounds` at the end.
std::uint64_t siphash_64(SipHashKey key, std::string_view bytes, int compression_rounds,
                         int finalization_rounds);
SipHash128 siphash_128(SipHashKey key, std::string_view bytes, int compression_rounds,
                       int finalization_rounds);

}  // namespace corvane::app_context
