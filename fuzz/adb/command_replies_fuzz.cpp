// What adb prints, as the readers of three commands take it: the input is split at its first two
// NUL bytes into standard output, standard error and the pairing code, and its first byte is the
// exit code. A pairing reply never shows a code of digits (as pairing codes are); a property value
// is a prefix of what adb printed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "adb/device_facts.hpp"
#include "adb/pairing_reply.hpp"
#include "adb/pull_outcome.hpp"
#include "common/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::adb;
    if (size < 1)
        return 0;
    const std::uint32_t exit_code = data[0] % 4;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto next_part = [&rest] {
        const std::size_t nul = rest.find('\0');
        const std::string_view part = rest.substr(0, nul);
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
        return part;
    };
    const std::string_view out = next_part();
    const std::string_view err = next_part();
    const std::string_view code = rest;

    const auto reply = pairing_reply_from_run(out, err, exit_code, code);
    const bool digits = !code.empty() && code.find_first_not_of("0123456789") == std::string::npos;
    if (digits && reply["output"].get<std::string>().find(code) != std::string::npos)
        std::abort();
    (void)classify_pull_run(exit_code, out, err);
    // read_device_prop's reading of the property's value.
    if (corvane::common::first_characters(out, 128).data() != out.data())
        std::abort();
    return 0;
}
