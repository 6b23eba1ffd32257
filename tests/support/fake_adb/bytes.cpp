/*
 * Produces the bytes a scenario describes and checks the JSON values they come from. Hex is
 * decoded and fill parameters are range-checked while parsing, whereas file contents and repeated
 * bytes are only produced by load. The expect_ functions are the shared type checks; they throw a
 * ScenarioError that starts with the caller's path to the value.
 */
#include "bytes.hpp"

#include <fstream>
#include <sstream>

#include "scenario_error.hpp"

namespace fake_adb {

// Each call builds the bytes afresh, so a file changed between two loads gives its new contents. A
// fill count of 0 gives an empty string.
std::string ByteSource::load() const {
    switch (kind) {
        case Kind::text:
            return bytes;
        case Kind::fill:
            return std::string(static_cast<std::size_t>(fill_count), static_cast<char>(fill_byte));
        case Kind::file: {
            std::ifstream in(file, std::ios::binary);
            if (!in)
                throw ScenarioError("cannot read " + file.string());
            std::ostringstream content;
            content << in.rdbuf();
            return content.str();
        }
    }
    return {};
}

std::string expect_string(const nlohmann::json& value, const std::string& where) {
    if (!value.is_string())
        throw ScenarioError(where + " must be a string");
    return value.get<std::string>();
}

// Numbers written with a fraction are refused even when whole, so 3.0 fails where 3 passes.
std::int64_t expect_integer(const nlohmann::json& value, const std::string& where) {
    if (!value.is_number_integer())
        throw ScenarioError(where + " must be an integer");
    return value.get<std::int64_t>();
}

// Hands back the same reference it was given, so a caller can check and use a value in one
// expression; it copies nothing and must not outlive the value.
const nlohmann::json& expect_object(const nlohmann::json& value, const std::string& where) {
    if (!value.is_object())
        throw ScenarioError(where + " must be an object");
    return value;
}

ByteSource parse_fill(const nlohmann::json& value, const std::string& where) {
    expect_object(value, where);
    ByteSource source;
    source.kind = ByteSource::Kind::fill;
    for (const auto& [key, member] : value.items()) {
        if (key == "byte") {
            const auto byte = expect_integer(member, where + ".byte");
            if (byte < 0 || byte > 255)
                throw ScenarioError(where + ".byte must be 0 to 255");
            source.fill_byte = static_cast<unsigned char>(byte);
        } else if (key == "count") {
            const auto count = expect_integer(member, where + ".count");
            if (count < 0)
                throw ScenarioError(where + ".count must not be negative");
            source.fill_count = static_cast<std::uint64_t>(count);
        } else {
            throw ScenarioError(where + ": unknown key \"" + key + "\"");
        }
    }
    // Tested after the loop, so a misspelt key is reported as unknown before its proper name is
    // reported as missing.
    if (!value.contains("byte") || !value.contains("count")) {
        throw ScenarioError(where + " needs \"byte\" and \"count\"");
    }
    return source;
}

std::string decode_hex(std::string_view hex, const std::string& where) {
    const auto digit = [&](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        throw ScenarioError(where + ": not a hex digit: '" + std::string(1, c) + "'");
    };
    // An even length also guarantees that hex[i + 1] exists in the loop below. "4f0A" becomes the
    // two bytes 0x4f and 0x0a; an empty string gives no bytes.
    if (hex.size() % 2 != 0)
        throw ScenarioError(where + ": odd number of hex digits");
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    }
    return bytes;
}

std::string encode_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, 0xE9 would be negative and index before the table. As unsigned it
        // splits into 14 and 9, giving "e9".
        const auto byte = static_cast<unsigned char>(c);
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

}  // namespace fake_adb
