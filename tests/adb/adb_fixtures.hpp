#pragma once
// The small device-output texts under tests/fixtures/adb/ (CORVANE_ADB_FIXTURES, set by the
// test target).

#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::adb::testing {

inline std::filesystem::path adb_fixture_path(std::string_view name) {
    return std::filesystem::path(CORVANE_ADB_FIXTURES) / name;
}

inline std::string adb_fixture(std::string_view name) {
    return test::read_file(adb_fixture_path(name));
}

// True when the text is `prefix`, 16 lower-case hexadecimal digits, then `suffix`.
inline bool has_hex16_between(std::string_view text, std::string_view prefix,
                              std::string_view suffix) {
    if (text.size() != prefix.size() + 16 + suffix.size() || !text.starts_with(prefix) ||
        !text.ends_with(suffix))
        return false;
    for (const char c : text.substr(prefix.size(), 16))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

}  // namespace corvane::adb::testing
