#pragma once
// Strict base64 (RFC 4648, standard alphabet): canonical "=" padding, no white space, and the
// unused bits of the last symbol zero, so every byte string has exactly one accepted text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace corvane::common {

// The decoded bytes, or one of the texts "Invalid symbol {byte}, offset {offset}.",
// "Encoded text cannot have a 6-bit remainder.", "Invalid last symbol {byte}, offset {offset}."
// and "Invalid padding" ({byte} is the byte's decimal value, {offset} its index in the text).
Result<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

// The one text decode_base64_strict accepts for `bytes`: "+" and "/", "=" padding to whole groups
// of four, no line breaks.
std::string encode_base64(std::string_view bytes);

}  // namespace corvane::common
