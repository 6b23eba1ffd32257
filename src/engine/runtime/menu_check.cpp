/*
 * Names the open menu page in two stages on a grey frame: first a sign of the return button, then
 * a search through the headings. The overload without templates takes the shared set and holds it
 * by shared pointer while the search runs. The moving-gem lookup is independent of both and takes
 * only the search bounds from the image.
 */
#include "engine/runtime/menu_check.hpp"

#include "vision/region_tests.hpp"

namespace corvane::engine::runtime {
namespace {

constexpr double kReturnScore = 0.85;
constexpr double kHeadingScore = 0.75;
constexpr std::uint8_t kBrightLevel = 200;

}  // namespace

std::optional<game_state::Scene> menu_scene_from_heading(
    HeadingTemplates& templates, const cv::Mat& grey,
    const automations::FrameDetections& detections) {
    const int w = grey.cols;
    const int h = grey.rows;
    if (w < 200 || h < 300)
        return std::nullopt;
    // Integer division leaves the odd rows to the bottom band: for h = 1000 it starts at row 666
    // and is 334 rows high.
    const int top = (2 * h) / 3;
    const common::Bounds bottom_band{0, top, w, h - top};
    // A list that is present but empty still decides, and ends the search; templates are tried
    // only when there is no list.
    if (detections.has_value()) {
        if (!vision::best_label_candidate(*detections, "return_to_game", bottom_band))
            return std::nullopt;
    } else {
        bool found = false;
        for (vision::ScreenTemplate& templ : templates.returns) {
            if (vision::match_in_rect_checked(templ, grey, bottom_band, kReturnScore,
                                              kBrightLevel)) {
                found = true;
                break;
            }
        }
        if (!found)
            return std::nullopt;
    }
    const common::Bounds top_band{0, 0, w, h / 3};
    // Order matters: the first heading to match wins, even if a later one would score higher.
    for (HeadingTemplate& heading : templates.headings) {
        if (vision::match_in_rect_checked(heading.templ, grey, top_band, kHeadingScore,
                                          kBrightLevel))
            return heading.scene;
    }
    return std::nullopt;
}

std::optional<game_state::Scene> menu_scene_from_heading(
    const cv::Mat& grey, const automations::FrameDetections& detections) {
    const std::shared_ptr<HeadingTemplates> templates = heading_templates();
    return menu_scene_from_heading(*templates, grey, detections);
}

std::vector<vision::ModelCandidate> moving_gem_candidates(
    const cv::Mat& image, const std::vector<vision::ModelDetection>& detections) {
    return vision::find_label_candidates(detections, "moving_gem",
                                         common::Bounds{0, 0, image.cols, image.rows});
}

}  // namespace corvane::engine::runtime
