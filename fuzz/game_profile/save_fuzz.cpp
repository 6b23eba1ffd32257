// Arbitrary bytes as a save: a file when they start 1F 8B, else MS-NRBF content wrapped in a stored
// gzip member here. Whatever decodes is collected; every failure must be a text, never a crash,
// and every limit must hold.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <zlib.h>

#include "game_profile/nrbf/decoder.hpp"
#include "game_profile/nrbf/expansion.hpp"

namespace {

std::string stored_gzip_member(std::string_view content) {
    z_stream stream{};
    if (deflateInit2(&stream, 0, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    std::string out(deflateBound(&stream, content.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        std::abort();
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::game_profile::nrbf;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool is_file = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
    const std::string file = is_file ? std::string(input) : stored_gzip_member(input);
    auto save = decode_player_save(file);
    if (!save) {
        if (save.error().empty())
            std::abort();
        return 0;
    }
    if (!save->root || save->root->class_name() != save_root_class ||
        save->record_count > max_save_records || save->objects.size() > max_save_objects)
        std::abort();
    const auto fields = collect_save_fields(*save, SAVE_FIELD_NAMES);
    if (!fields && fields.error().empty())
        std::abort();
    if (save->expansion_text_bytes > max_expansion_text_bytes + max_save_string_bytes)
        std::abort();
    return 0;
}
