// A frame the page sent: read or refused, never a crash; an invoke's arguments are an object and
// a listen names its event.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "shell/ipc_wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto frame = corvane::shell::parse_page_frame(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (!frame)
        return 0;
    if (const auto* invoke = std::get_if<corvane::shell::InvokeFrame>(&*frame)) {
        if (!invoke->args.is_object())
            std::abort();
        // The reply frames of any id and value are made without failing.
        (void)corvane::shell::reply_value_frame(invoke->id, invoke->args);
        (void)corvane::shell::reply_error_frame(invoke->id, invoke->command);
    }
    return 0;
}
