/*
 * Compresses the content with a single deflate call into a buffer sized up front, then trims it to
 * the bytes written.
 */
#include "support/game_profile/gzip_member.hpp"

#include <stdexcept>

#include <zlib.h>

namespace corvane::test {

std::string gzip_member(std::string_view content, int level) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives the worst-case size, so one Z_FINISH call can complete the stream.
    std::string out(deflateBound(&stream, content.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    // Frees zlib's state before the status check, so the throw leaks nothing.
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    out.resize(stream.total_out);
    return out;
}

}  // namespace corvane::test
