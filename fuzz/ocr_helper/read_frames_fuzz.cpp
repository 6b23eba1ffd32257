// Arbitrary bytes as the helper's output, read frame by frame as the client's reader does.

#include <cstddef>
#include <cstdint>
#include <span>

#include "ocr_helper/wire_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::ocr_helper;
    MemorySource source(std::span<const std::uint8_t>(data, size));
    while (auto frame = read_ocr_frame(source)) {
        if (frame->payload.size() > max_payload_length)
            __builtin_trap();
    }
    return 0;
}
