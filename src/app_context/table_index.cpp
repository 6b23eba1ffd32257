#include "app_context/table_index.hpp"

#include "app_context/siphash.hpp"

namespace corvane::app_context {

KeyHashes key_hashes(std::uint64_t table_key, std::string_view key) {
    SipHash128 h = siphash_128({0, table_key}, key, 1, 3);
    return {static_cast<std::uint32_t>(h.first >> 32), static_cast<std::uint32_t>(h.first),
            static_cast<std::uint32_t>(h.second)};
}

}  // namespace corvane::app_context
