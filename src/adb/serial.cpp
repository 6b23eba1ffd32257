/*
 * Reduces a device serial to its trimmed text, or explains why it is refused. The dash test runs
 * after trimming, so leading blanks cannot hide a dash from it.
 */
#include "adb/serial.hpp"

#include <unicode/utf8.h>

#include <fmt/format.h>

#include "common/unicode.hpp"

namespace corvane::adb {

namespace {

bool has_inner_space_or_control(std::string_view text) {
    if (common::contains_control_char(text))
        return true;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        UChar32 c;
        // U8_NEXT moves `at` past the whole sequence and never reads beyond `length`; for
        // ill-formed bytes it sets c to a negative value.
        U8_NEXT(bytes, at, length, c);
        // Bytes that are not UTF-8 cannot be a serial adb gave us.
        if (c < 0 || common::is_white_space(static_cast<char32_t>(c)))
            return true;
    }
    return false;
}

}  // namespace

common::Result<std::string> validate_device_serial(std::string_view serial) {
    const auto trimmed = common::trim_white_space(serial);
    // front() needs at least one character, hence the emptiness test. A blank serial also passes
    // the next check and comes back as an empty string.
    if (!trimmed.empty() && trimmed.front() == '-') {
        return common::fail(fmt::format("Invalid ADB device serial: {} starts with '-'",
                                        common::debug_quote(trimmed)));
    }
    if (has_inner_space_or_control(trimmed)) {
        return common::fail(
            fmt::format("Invalid ADB device serial: {} contains whitespace or control characters",
                        common::debug_quote(trimmed)));
    }
    return std::string(trimmed);
}

}  // namespace corvane::adb
