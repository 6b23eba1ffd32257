#include "workshop/read_context.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

#include "ocr_helper/ocr_runner.hpp"
#include "resources/resource_paths.hpp"
#include "vision/opencv_error.hpp"

namespace corvane::workshop {

namespace {

// imread gives an empty image for a missing or undecodable file; only an exception is an error.
// A missing file is not handed to OpenCV, whose warning would be the only report of it.
TemplateImage read_grey(const std::filesystem::path& path) {
    std::error_code missing;
    if (!std::filesystem::is_regular_file(path, missing))
        return cv::Mat();
    try {
        return cv::imread(path.string(), cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception& error) {
        return common::fail(vision::opencv_error_text(error));
    }
}

}  // namespace

WorkshopTemplates load_workshop_templates() {
    WorkshopTemplates templates;
    for (Category category : {Category::attack, Category::defense, Category::utility}) {
        const std::string name = "templates/" + std::string(category_name(category)) + "_ws.png";
        templates.tabs.emplace(category, read_grey(resources::resolve_template_path(name)));
    }
    templates.cash_currency =
        read_grey(resources::resolve_resource_path("templates/cash_currency.png"));
    templates.upgrade_currency =
        read_grey(resources::resolve_resource_path("templates/upgrade_currency.png"));
    templates.upgrade_max =
        read_grey(resources::resolve_resource_path("templates/upgrade_max.png"));
    return templates;
}

const WorkshopReadContext& default_workshop_context() {
    static const WorkshopReadContext context{
        load_workshop_templates(),
        [](const cv::Mat& image, std::string_view psm) { return ocr_helper::run_ocr(image, psm); }};
    return context;
}

}  // namespace corvane::workshop
