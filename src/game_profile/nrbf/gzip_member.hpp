#pragma once
// One RFC 1952 gzip member inflated into memory, with the output capped.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvane::game_profile::nrbf {

// What inflating one member found: the content (at most `max_output` + 1 bytes: one byte past the
// cap tells the caller the content is too long), whether zlib reached the member's end (its CRC-32
// and length checked), and how many input bytes follow that end.
struct GzipMember {
    std::string content;
    bool complete = false;
    std::size_t trailing_bytes = 0;
};

// Inflates the first gzip member of `input` (header, deflate data, CRC-32 and length trailer all
// checked by zlib). A zlib error, or input that ends inside the member, fails with "Save gzip
// stream is incomplete or corrupt"; inflating stops once `max_output` + 1 bytes are out, leaving
// `complete` false.
common::Result<GzipMember> inflate_gzip_member(std::string_view input, std::size_t max_output);

}  // namespace corvane::game_profile::nrbf
