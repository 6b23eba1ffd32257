/*
 * Feeds each chunk that stream_file hands over into one running SHA-256 and returns it as hex
 * text.
 */
#include "model/sha256_file.hpp"

#include "common/sha256.hpp"
#include "model/file_bytes.hpp"

namespace corvane::model {

common::Result<std::string, std::error_code> sha256_file(const std::filesystem::path& path) {
    common::Sha256 digest;
    auto streamed = stream_file(path, [&](std::span<const unsigned char> chunk) {
        digest.update(std::span<const std::uint8_t>(chunk.data(), chunk.size()));
    });
    // A failed read returns here, before a partial digest could be taken.
    if (!streamed) {
        return common::unexpected(streamed.error());
    }
    return digest.hex_digest();
}

}  // namespace corvane::model
