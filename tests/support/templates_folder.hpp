#pragma once
// The templates folder of a test process. The resource lookup records its templates folder once per
// process, so each test process gets one fresh folder and tests put uniquely named files in it.

#include <filesystem>

#include "resources/resource_paths.hpp"
#include "support/temp_dir.hpp"

namespace corvane::test {

inline const std::filesystem::path& templates_folder() {
    static TempDir dir;
    static const std::filesystem::path path = [] {
        const std::filesystem::path wanted = dir / "templates";
        std::filesystem::create_directories(wanted);
        resources::process_resources().template_dir.set(wanted);
        return resources::process_resources().template_dir.get().value_or(wanted);
    }();
    return path;
}

}  // namespace corvane::test
