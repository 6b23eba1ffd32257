#pragma once
// The canned machine texts of tests/fixtures/system_info.

#include <string>
#include <string_view>

#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::test {

inline std::string system_fixture(std::string_view name) {
    return read_file(std::string(CORVANE_SYSTEM_INFO_FIXTURES) + "/" + std::string(name));
}

}  // namespace corvane::test
