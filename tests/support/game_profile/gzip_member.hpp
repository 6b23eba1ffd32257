#pragma once
// One gzip member of the given content (zlib, 31 window bits: a header with mtime 0).

#include <string>
#include <string_view>

namespace corvane::test {

std::string gzip_member(std::string_view content, int level = 6);

}  // namespace corvane::test
