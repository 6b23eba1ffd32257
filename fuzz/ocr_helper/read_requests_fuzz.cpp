// Arbitrary bytes as the helper's standard input: headers and payloads are read until the input
// ends or a header is refused. No Tesseract is involved.

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "ocr_helper/wire_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::ocr_helper;
    MemorySource source(std::span<const std::uint8_t>(data, size));
    for (;;) {
        RequestRead read = read_request(source);
        const auto* request = std::get_if<Request>(&read);
        if (request == nullptr)
            break;
        if (request->payload.size() != request->header.payload_length)
            __builtin_trap();
        (void)crlf_line_ends(std::string_view(
            reinterpret_cast<const char*>(request->payload.data()), request->payload.size()));
    }
    return 0;
}
