/*
 * Loads the reader's template images and pairs them with the OCR function in one shared context.
 * Loading does not fail as a whole: each template holds its own image, empty image or error text,
 * which users must check before matching. The shared context is built on the first request and
 * handed out by reference afterwards.
 */
#include "workshop/read_context.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

#include "ocr_helper/ocr_runner.hpp"
#include "resources/resource_paths.hpp"
#include "vision/png_image.hpp"

namespace corvane::workshop {

namespace {

// A missing template reads as an empty image (the reader reports what it lacks); a file that is
// there but no readable PNG is an error naming it.
TemplateImage read_grey(const std::filesystem::path& path) {
    auto image = vision::read_png_file(path, cv::IMREAD_GRAYSCALE);
    if (image)
        return std::move(*image);
    if (image.error().kind == vision::PngFileError::missing)
        return cv::Mat();
    return common::fail(image.error().text);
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
    // A function-local static is initialised once even when several threads arrive together.
    // Template files changed later are not picked up until the process restarts.
    static const WorkshopReadContext context{
        load_workshop_templates(),
        [](const cv::Mat& image, std::string_view psm) { return ocr_helper::run_ocr(image, psm); }};
    return context;
}

}  // namespace corvane::workshop
