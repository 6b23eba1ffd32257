#pragma once
// Signed 64-bit sums and differences that stop at the type's bounds instead of overflowing, for the
// arithmetic on stored Unix seconds, which a damaged record may push to any value.

#include <cstdint>
#include <limits>

namespace corvane::common {

inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out))
        return b < 0 ? std::numeric_limits<std::int64_t>::min()
                     : std::numeric_limits<std::int64_t>::max();
    return out;
}

inline std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(a, b, &out))
        return b < 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    return out;
}

}  // namespace corvane::common
