// A template image in the resources folder as any bytes: loaded as grey through the resource
// lookup (VANTOR_TEMPLATE_DIR names a folder of this run's own) or refused, never a crash; a loaded
// template is never empty.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "resources/resource_paths.hpp"
#include "vision/named_template.hpp"

namespace {

const std::filesystem::path& template_folder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("corvane-fuzz-templates-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        ::setenv("VANTOR_TEMPLATE_DIR", path.c_str(), 1);
        corvane::resources::resolve_resources();  // as start-up does, once
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = template_folder() / "fuzz_template.png";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto loaded = corvane::vision::load_named_template("fuzz_template.png", 1080, 2400);
    if (loaded && (loaded->image.empty() || loaded->image.channels() != 1))
        std::abort();
    return 0;
}
