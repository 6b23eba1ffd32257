/*
 * Wraps one OpenSSL digest context behind an opaque pointer: the constructor starts it, update
 * feeds it, and hex_digest finalizes it and hands the raw bytes to hex_lower.
 */
#include "common/sha256.hpp"

#include <array>
#include <new>

#include <openssl/evp.h>

#include "common/text.hpp"

namespace corvane::common {

struct Sha256::Context {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    // The digest is built into the library; only a failed allocation stops it.
    if (!context_->md || EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

// Defined here because deleting the unique_ptr needs the complete Context, which the header only
// declares.
Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size());
}

std::string Sha256::hex_digest() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->md.get(), digest.data(), &length) != 1)
        throw std::bad_alloc();
    // Only the first length bytes are the digest; the buffer fits the largest one.
    return hex_lower(std::span<const std::uint8_t>(digest.data(), length));
}

}  // namespace corvane::common
