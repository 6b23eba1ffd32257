/*
 * Finds a template file by name and returns it as a grey image with its reference size; a failure
 * at any step gives nullopt.
 */
#include "vision/named_template.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

#include "vision/png_image.hpp"

#include "resources/resource_paths.hpp"

namespace corvane::vision {

std::optional<ScreenTemplate> load_named_template(std::string_view name,
                                                  std::int32_t reference_width,
                                                  std::int32_t reference_height) {
    const std::filesystem::path path =
        resources::resolve_template_path(std::filesystem::path("templates") / std::string(name));
    std::error_code error;
    // symlink_status looks at the link itself, whereas read_png_file follows links, so this test
    // is what keeps them out.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) {
        return std::nullopt;
    }
    auto image = read_png_file(path, cv::IMREAD_GRAYSCALE);
    if (!image)
        return std::nullopt;
    ScreenTemplate out;
    out.image = std::move(*image);
    out.reference_width = reference_width;
    out.reference_height = reference_height;
    return out;
}

}  // namespace corvane::vision
