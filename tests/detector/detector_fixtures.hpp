#pragma once
// Template files for the detector tests, copied from tests/fixtures/vision into the test process's
// templates folder under the names the configuration documents use.

#include <filesystem>
#include <string>

#include "support/templates_folder.hpp"
#include "support/test_frames.hpp"

namespace corvane::test {

inline std::filesystem::path install_template(const std::string& fixture, const std::string& as) {
    const std::filesystem::path target = templates_folder() / as;
    std::filesystem::copy_file(fixture_path(fixture), target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
}

// The built-in battle-stats template is present or missing.
inline void set_stats_template(bool present) {
    if (present) {
        install_template("stats.png", "stats.png");
    } else {
        std::filesystem::remove(templates_folder() / "stats.png");
    }
}

}  // namespace corvane::test
