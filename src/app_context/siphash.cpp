#include "app_context/siphash.hpp"

#include <cstring>

namespace corvane::app_context {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void rounds(int n) {
        for (int i = 0; i < n; ++i)
            round();
    }
    void absorb(std::uint64_t m, int compression_rounds) {
        v3 ^= m;
        rounds(compression_rounds);
        v0 ^= m;
    }
    std::uint64_t sum() const { return v0 ^ v1 ^ v2 ^ v3; }
};

std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value |= std::uint64_t{p[i]} << (8 * i);
    return value;
}

// Initialises, absorbs every block and the length-tagged last block; leaves v2 for the caller's
// finalisation constant.
State absorb_all(SipHashKey key, std::string_view bytes, int compression_rounds, bool wide) {
    State s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull,
            key.k0 ^ 0x6c7967656e657261ull, key.k1 ^ 0x7465646279746573ull};
    if (wide)
        s.v1 ^= 0xee;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    std::size_t whole = n - n % 8;
    for (std::size_t i = 0; i < whole; i += 8)
        s.absorb(load_le(p + i, 8), compression_rounds);
    std::uint64_t last = load_le(p + whole, n % 8) | (std::uint64_t{n & 0xff} << 56);
    s.absorb(last, compression_rounds);
    return s;
}

}  // namespace

std::uint64_t siphash_64(SipHashKey key, std::string_view bytes, int compression_rounds,
                         int finalization_rounds) {
    State s = absorb_all(key, bytes, compression_rounds, false);
    s.v2 ^= 0xff;
    s.rounds(finalization_rounds);
    return s.sum();
}

SipHash128 siphash_128(SipHashKey key, std::string_view bytes, int compression_rounds,
                       int finalization_rounds) {
    State s = absorb_all(key, bytes, compression_rounds, true);
    s.v2 ^= 0xee;
    s.rounds(finalization_rounds);
    SipHash128 out;
    out.first = s.sum();
    s.v1 ^= 0xdd;
    s.rounds(finalization_rounds);
    out.second = s.sum();
    return out;
}

}  // namespace corvane::app_context
