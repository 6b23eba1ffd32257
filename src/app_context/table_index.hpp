#pragma once
// The lookup rule of the perfect hash tables, one copy shared by the lookup and by the build-time
// packer that places the keys.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvane::app_context {

struct DisplacementPair {
    std::uint32_t d1 = 0;
    std::uint32_t d2 = 0;
};

// The three 32-bit numbers of a key: SipHash-1-3, 128-bit, keyed (0, table key), over the key's
// bytes alone. g picks the displacement pair, f1 and f2 are displaced by it.
struct KeyHashes {
    std::uint32_t g = 0;
    std::uint32_t f1 = 0;
    std::uint32_t f2 = 0;
};

KeyHashes key_hashes(std::uint64_t table_key, std::string_view key);

// ((d2 + f1 * d1 + f2) mod 2^32) mod entry_count; entry_count must not be 0.
inline std::size_t displaced_index(const KeyHashes& h, DisplacementPair d,
                                   std::size_t entry_count) {
    std::uint32_t mixed = d.d2 + h.f1 * d.d1 + h.f2;
    return mixed % entry_count;
}

// The one slot where `key` may sit, or entry_count when the table is empty.
inline std::size_t table_slot(std::uint64_t table_key, std::span<const DisplacementPair> pairs,
                              std::size_t entry_count, std::string_view key) {
    if (entry_count == 0 || pairs.empty())
        return entry_count;
    KeyHashes h = key_hashes(table_key, key);
    return displaced_index(h, pairs[h.g % pairs.size()], entry_count);
}

// ceil(entry_count / 5): the number of displacement pairs a table of that many keys has.
constexpr std::size_t displacement_pair_count(std::size_t entry_count) {
    return (entry_count + 4) / 5;
}

}  // namespace corvane::app_context
