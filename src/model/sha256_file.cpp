#include "model/sha256_file.hpp"

#include <array>
#include <memory>

#include <openssl/evp.h>

#include "common/text.hpp"
#include "model/file_bytes.hpp"

namespace corvane::model {

common::Result<std::string, std::error_code> sha256_file(const std::filesystem::path& path) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return common::unexpected(std::make_error_code(std::errc::not_enough_memory));
    }
    auto streamed = stream_file(path, [&](std::span<const unsigned char> chunk) {
        EVP_DigestUpdate(context.get(), chunk.data(), chunk.size());
    });
    if (!streamed) {
        return common::unexpected(streamed.error());
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
        return common::unexpected(std::make_error_code(std::errc::not_enough_memory));
    }
    return common::hex_lower(std::span<const std::uint8_t>(digest.data(), length));
}

}  // namespace corvane::model
