// config.yaml read into the gem detector, with a small template folder of our own (the built-in
// battle-stats panel and two gem images): whatever the text says, building answers a detector
// whose values lie in their ranges, and never crashes.

#include <stdlib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/log.hpp"
#include "detector/gem_detector.hpp"
#include "resources/resource_paths.hpp"
#include "resources/yaml_view.hpp"

namespace {

std::filesystem::path template_folder;

void remove_template_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(template_folder.parent_path(), ignored);
}

// Small images: a build reads the built-in panel at eight scales and each moving gem at 24 angles.
void write_templates(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    cv::Mat stats(12, 24, CV_8UC1, cv::Scalar(40));
    cv::rectangle(stats, cv::Rect(3, 3, 10, 5), cv::Scalar(220), cv::FILLED);
    cv::imwrite((folder / "stats.png").string(), stats);
    cv::Mat gem(12, 12, CV_8UC3, cv::Scalar(30, 30, 30));
    cv::circle(gem, cv::Point(6, 6), 4, cv::Scalar(240, 60, 200), cv::FILLED);
    cv::imwrite((folder / "gem.png").string(), gem);
    cv::imwrite((folder / "static_gem.png").string(), gem(cv::Rect(2, 2, 8, 8)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    template_folder = std::filesystem::path(pattern) / "templates";
    write_templates(template_folder);
    std::atexit(remove_template_folder);
    corvane::resources::process_resources().template_dir.set(template_folder);
    corvane::common::set_log_level(corvane::common::LogLevel::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::detector;
    using corvane::resources::YamlValue;
    const auto document =
        YamlValue::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!document)
        return 0;
    const GemDetector d = build_detector(*document);
    const bool in_range =
        d.match_threshold >= 0.55 && d.match_threshold <= 1.0 && d.confirm_frames >= 1 &&
        d.confirm_frames <= 10 && d.max_color_candidates >= 1 && d.max_color_candidates <= 60 &&
        d.max_confirmation_shift_px >= 0.0 && d.max_confirmation_shift_px <= 1500.0 &&
        !std::isnan(d.static_match_threshold) &&
        d.static_scale_caches.size() == d.static_templates.size();
    if (!in_range)
        std::abort();
    return 0;
}
