#pragma once
// Bytes given by a scenario: inline text, hex digits, a file beside the scenario, or one byte
// repeated.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fake_adb {

struct ByteSource {
    enum class Kind { text, file, fill };
    Kind kind = Kind::text;
    std::string bytes;           // text and hex, decoded when the scenario is read
    std::filesystem::path file;  // relative paths are resolved against the scenario's folder
    unsigned char fill_byte = 0;
    std::uint64_t fill_count = 0;

    static ByteSource of_bytes(std::string bytes) {
        ByteSource source;
        source.bytes = std::move(bytes);
        return source;
    }
    static ByteSource of_file(std::filesystem::path file) {
        ByteSource source;
        source.kind = Kind::file;
        source.file = std::move(file);
        return source;
    }

    // The bytes; a file is read now (a missing one is a ScenarioError).
    std::string load() const;
};

// {"byte": B, "count": N}
ByteSource parse_fill(const nlohmann::json& value, const std::string& where);
std::string decode_hex(std::string_view hex, const std::string& where);
std::string encode_hex(std::string_view bytes);

// Reads a JSON value as the type the format asks for, or throws a ScenarioError naming `where`.
std::string expect_string(const nlohmann::json& value, const std::string& where);
std::int64_t expect_integer(const nlohmann::json& value, const std::string& where);
const nlohmann::json& expect_object(const nlohmann::json& value, const std::string& where);

}  // namespace fake_adb
