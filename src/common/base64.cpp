#include "common/base64.hpp"

#include <array>
#include <cstddef>
#include <string>

#include <fmt/format.h>

namespace corvane::common {
namespace {

constexpr std::uint8_t kNotInAlphabet = 0xff;
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> make_symbol_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table)
        entry = kNotInAlphabet;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr auto kSymbols = make_symbol_table();

std::string invalid_symbol(std::string_view text, std::size_t offset) {
    return fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[offset]),
                       offset);
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
    // The symbols before the padding: "=" may only end the text, at most two of them.
    std::size_t data_len = text.size();
    while (data_len > 0 && text[data_len - 1] == '=')
        --data_len;
    const std::size_t padding = text.size() - data_len;

    for (std::size_t i = 0; i < data_len; ++i)
        if (kSymbols[static_cast<unsigned char>(text[i])] == kNotInAlphabet)
            return fail(invalid_symbol(text, i));

    const std::size_t remainder = data_len % 4;
    if (remainder == 1)
        return fail("Encoded text cannot have a 6-bit remainder.");
    // Canonical padding: the text is whole quads, and the padding fills exactly the last one.
    const std::size_t needed_padding = remainder == 0 ? 0 : 4 - remainder;
    if (padding != needed_padding)
        return fail("Invalid padding");

    std::vector<std::uint8_t> bytes;
    bytes.reserve(data_len / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_len; ++i) {
        acc = (acc << 6) | kSymbols[static_cast<unsigned char>(text[i])];
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    // Left-over bits of the last symbol must be zero, or two texts would give the same bytes.
    if (bits > 0 && acc != 0) {
        const std::size_t last = data_len - 1;
        return fail(fmt::format("Invalid last symbol {}, offset {}.",
                                static_cast<unsigned char>(text[last]), last));
    }
    return bytes;
}

std::string encode_base64(std::string_view bytes) {
    const auto byte = [&](std::size_t i) -> std::uint32_t {
        return static_cast<unsigned char>(bytes[i]);
    };
    std::string text((bytes.size() + 2) / 3 * 4, '=');
    char* out = text.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        *out++ = kAlphabet[group >> 18];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = kAlphabet[(group >> 6) & 63];
        *out++ = kAlphabet[group & 63];
    }
    // One or two bytes left: two or three symbols, and the padding already in place.
    if (const std::size_t left = bytes.size() - i; left > 0) {
        const std::uint32_t group = byte(i) << 16 | (left == 2 ? byte(i + 1) << 8 : 0);
        *out++ = kAlphabet[group >> 18];
        *out++ = kAlphabet[(group >> 12) & 63];
        if (left == 2)
            *out = kAlphabet[(group >> 6) & 63];
    }
    return text;
}

}  // namespace corvane::common
