#pragma once
// SHA-256 over bytes fed in pieces, written as 64 lower-case hexadecimal digits.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace corvane::common {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything fed; the object is spent afterwards.
    std::string hex_digest();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace corvane::common
