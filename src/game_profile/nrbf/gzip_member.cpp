#include "game_profile/nrbf/gzip_member.hpp"

#include <algorithm>
#include <climits>

#include <zlib.h>

namespace corvane::game_profile::nrbf {

namespace {

constexpr std::string_view corrupt_text = "Save gzip stream is incomplete or corrupt";

// The output starts at the size the member's trailer states (its last four bytes, the length modulo
// 2^32), within the cap: a true trailer makes one buffer of the right size; a false one only makes
// the buffer grow by doubling, or start larger than needed, never past the cap.
constexpr std::size_t least_output_size = 64 * 1024;

std::size_t stated_size(std::string_view input) {
    if (input.size() < 18)
        return 0;
    std::size_t size = 0;
    for (std::size_t i = 0; i < 4; ++i)
        size |= static_cast<std::size_t>(static_cast<unsigned char>(input[input.size() - 4 + i]))
                << (8 * i);
    return size;
}

class Inflater {
public:
    Inflater() = default;
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() {
        if (started_)
            inflateEnd(&stream_);
    }
    bool start() {
        started_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
        return started_;
    }
    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
    bool started_ = false;
};

}  // namespace

common::Result<GzipMember> inflate_gzip_member(std::string_view input, std::size_t max_output) {
    Inflater inflater;
    if (!inflater.start())
        return common::fail(std::string(corrupt_text));
    z_stream& stream = inflater.stream();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    std::size_t input_left = input.size();

    GzipMember member;
    const std::size_t output_cap = max_output + 1;
    std::size_t produced = 0;
    member.content.resize(std::min(output_cap, std::max(least_output_size, stated_size(input))));
    for (;;) {
        if (produced == member.content.size()) {
            if (produced == output_cap)
                break;
            member.content.resize(std::min(output_cap, member.content.size() * 2));
        }
        const std::size_t room = std::min<std::size_t>(member.content.size() - produced, UINT_MAX);
        const std::size_t feed = std::min<std::size_t>(input_left, UINT_MAX);
        stream.next_out = reinterpret_cast<Bytef*>(member.content.data() + produced);
        stream.avail_out = static_cast<uInt>(room);
        stream.avail_in = static_cast<uInt>(feed);
        const int status = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        input_left -= feed - stream.avail_in;
        if (status == Z_STREAM_END) {
            member.complete = true;
            member.trailing_bytes = input_left;
            break;
        }
        if (status == Z_OK)
            continue;
        // Z_BUF_ERROR with room left means the input ended inside the member.
        if (status == Z_BUF_ERROR && stream.avail_out == 0)
            continue;
        return common::fail(std::string(corrupt_text));
    }
    member.content.resize(produced);
    return member;
}

}  // namespace corvane::game_profile::nrbf
