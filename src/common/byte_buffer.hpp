#pragma once
// A byte vector whose resize leaves the new bytes unset, for a buffer that a decoder fills in full
// right after sizing it: a frame of tens of MiB is then written once instead of zeroed first.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::common {

// std::allocator, except that value-initialisation becomes default-initialisation.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

using ByteBuffer = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

// The same bytes as a plain byte vector.
inline bool operator==(const ByteBuffer& buffer, const std::vector<std::uint8_t>& bytes) {
    return buffer.size() == bytes.size() && std::equal(buffer.begin(), buffer.end(), bytes.begin());
}

}  // namespace corvane::common
