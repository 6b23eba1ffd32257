#pragma once
// The IEEE 754 total order of floating-point values as signed integers: comparing the keys
// orders -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN, so sorting by them is well defined
// whatever the values are.

#include <bit>
#include <cstdint>

namespace corvane::common {

inline std::int64_t total_order_key(double value) {
    const auto bits = std::bit_cast<std::int64_t>(value);
    // Negative values order backwards as integers: flip their magnitude bits.
    return bits ^ ((bits >> 63) & 0x7fffffffffffffff);
}

inline std::int32_t total_order_key(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    return bits ^ ((bits >> 31) & 0x7fffffff);
}

}  // namespace corvane::common
