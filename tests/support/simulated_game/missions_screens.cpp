/*
 * Draws the missions screens of one visit, in which a daily claim raises the completed count, a
 * milestone is collected and the ribbon is swiped on, and connects them on a simulated device.
 * missions_frame draws the variants of the missions screen and reports where the controls landed;
 * the constructor keeps those boxes, and add_to turns them into taps and a swipe. Templates have
 * to be written before the constructor runs, since it pastes from them.
 */
#include "support/simulated_game/missions_screens.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "missions/missions_templates.hpp"
#include "support/screen_templates.hpp"
#include "support/templates_folder.hpp"
#include "support/test_frames.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::test {
namespace {

constexpr int width = 1080;
constexpr int height = 2400;
constexpr int reference = 720;  // the reader's templates are sized for this width

// In template pixels at the 720 reference; pasted on a 1080-wide frame, the marker becomes 240 x
// 48.
const cv::Size completed_marker_size{160, 32};

// The word the completed count follows, white on the dark screen, as the OCR line begins with it.
cv::Mat completed_marker() {
    cv::Mat marker(completed_marker_size, CV_8UC1, cv::Scalar(20));
    cv::putText(marker, "completed", {4, 24}, cv::FONT_HERSHEY_DUPLEX, 0.8, cv::Scalar(240), 2);
    return marker;
}

// The position is in frame pixels and y is the text's baseline, not its top.
void light_text(cv::Mat& colour, const std::string& text, int x, int baseline) {
    cv::putText(colour, text, {x, baseline}, cv::FONT_HERSHEY_DUPLEX, 1.6,
                cv::Scalar(235, 235, 235), 3);
}

common::Bounds paste(ScreenFrame& frame, std::string_view name, int x, int y) {
    return frame.paste(template_texture(name), reference, x, y);
}

// The reader's badge: a red disc over the box's top-left corner.
void badge(ScreenFrame& frame, const common::Bounds& box) {
    frame.badge_dot(box.x + 9, box.y + 9, 10);
}

// cx is the horizontal centre shared by a box's icon and its number, in frame pixels.
struct Box {
    int milestone;
    std::string_view state_template;
    int cx;
};

// The missions screen: its two headings, the return control, the completed count, the daily
// claim when `claim`, and the ribbon's boxes with their numbers in the band under them.
ScreenFrame missions_frame(int completed, bool claim, const std::vector<Box>& boxes,
                           common::Bounds* claim_box = nullptr,
                           std::vector<common::Bounds>* reward_boxes = nullptr) {
    ScreenFrame frame(width, height);
    paste(frame, "missions_heading.png", 300, 100);
    paste(frame, "missions_weekly_heading.png", 300, 300);  // height 60: the ribbon 390..690
    paste(frame, "missions_return.png", 100, 2200);
    // The marker starts at x 560 and, at 240 pixels wide, ends at 800. The count starts at 830
    // with its baseline at 200, so both read as one line of text.
    frame.paste(completed_marker(), reference, 560, 160);
    light_text(frame.colour(), std::to_string(completed) + "/35", 830, 200);
    if (claim) {
        const common::Bounds box = paste(frame, "missions_daily_claim.png", 800, 1000);
        if (claim_box != nullptr)
            *claim_box = box;
    }
    for (const Box& box : boxes) {
        // Starting 48 pixels left of cx centres an icon 96 pixels wide. The icon at y 450 and the
        // number's baseline at y 665 both lie inside the ribbon's 390 to 690.
        const common::Bounds pasted = paste(frame, box.state_template, box.cx - 48, 450);
        if (reward_boxes != nullptr)
            reward_boxes->push_back(pasted);
        const std::string number = std::to_string(box.milestone);
        // Allows 30 pixels per digit to centre the number: "10" at cx 500 counts as 60 wide and
        // starts at x 470, while "5" at cx 200 starts at 185.
        const int text_width = 30 * static_cast<int>(number.size());
        light_text(frame.colour(), number, box.cx - text_width / 2, 665);
    }
    return frame;
}

cv::Rect rect(const common::Bounds& b) {
    return cv::Rect(b.x, b.y, b.width, b.height);
}

constexpr std::string_view claimed = "missions_weekly_claimed.png";
constexpr std::string_view available = "missions_weekly_available.png";
constexpr std::string_view locked = "missions_weekly_locked.png";

}  // namespace

void write_missions_templates() {
    for (const auto& file : missions::missions_template_files)
        write_template(file.name);
    // The word comes from the same function that missions_frame pastes, so template and screen
    // match. It is written after the loop, so this drawing is the one that stays even if the list
    // names the same file.
    cv::imwrite((templates_folder() / "missions_completed.png").string(), completed_marker());
    // The sets are reset after the last file is written; a set loaded before that would keep the
    // earlier images.
    missions::missions_entry_templates().reset_for_tests();
    missions::missions_full_templates().reset_for_tests();
    vision::testing::reset_shared_scale_table();
}

MissionsScreens::MissionsScreens() {
    {
        ScreenFrame frame(width, height);
        menu_button = paste(frame, "missions_menu_closed.png", 900, 100);
        // The plain picture is copied before the badge is drawn on the same frame. Without the
        // clone, or with the order turned round, game_done would show the badge too; the menu
        // below relies on the same order.
        game_done = frame.colour().clone();
        badge(frame, menu_button);
        game = frame.colour().clone();
    }
    {
        ScreenFrame frame(width, height);
        paste(frame, "missions_menu_close.png", 900, 100);
        const common::Bounds icon = paste(frame, "missions_menu_icon.png", 800, 400);
        // The entry box the reader derives from the icon.
        entry = common::Bounds{icon.x - icon.width / 3, icon.y - icon.height / 2,
                               5 * icon.width / 3, 2 * icon.height};
        menu_done = frame.colour().clone();
        badge(frame, entry);
        menu = frame.colour().clone();
    }
    // The same three boxes serve the screens before and after the daily claim, so only the count,
    // 12 to 13, and the claim button differ between them.
    const std::vector<Box> start{{5, claimed, 200}, {10, available, 500}, {15, locked, 800}};
    missions_12 = missions_frame(12, true, start, &daily_claim).colour();
    std::vector<common::Bounds> boxes;
    missions_13 = missions_frame(13, false, start, nullptr, &boxes).colour();
    // Position 1 is milestone 10, since the boxes come back in the order of start; at() throws if
    // the list ever becomes too short.
    milestone_10 = boxes.at(1);
    missions_claimed =
        missions_frame(13, false, {{5, claimed, 200}, {10, claimed, 500}, {15, locked, 800}})
            .colour();
    missions_later =
        missions_frame(13, false,
                       {{20, locked, 150}, {25, locked, 400}, {30, locked, 650}, {35, locked, 900}})
            .colour();
    // missions_frame does not report this box, so it is written out by hand and must follow the
    // (100, 2200) at which the return control is pasted.
    return_button = common::Bounds{100, 2200, 96, 60};
    ribbon = common::Bounds{0, 390, width, 300};
    {
        ScreenFrame frame(width, height);
        skip = paste(frame, "missions_reward_skip.png", 900, 150);
        paste(frame, "missions_reward_next.png", 500, 2000);
        splash = frame.colour().clone();
    }
}

void MissionsScreens::add_to(SimulatedDevice& device) const {
    // The list holds pointers, so the images are not copied while it is built; they belong to this
    // object.
    const std::vector<std::pair<std::string, const cv::Mat*>> screens{
        {"game", &game},
        {"menu", &menu},
        {"missions_12", &missions_12},
        {"missions_13", &missions_13},
        {"splash", &splash},
        {"missions_claimed", &missions_claimed},
        {"missions_later", &missions_later},
        {"menu_done", &menu_done},
        {"game_done", &game_done},
    };
    for (const auto& [name, image] : screens)
        device.add_screen(name, *image);
    device.set_start("game");
    device.add_tap("game", rect(menu_button), "menu");
    device.add_tap("menu", rect(entry), "missions_12");
    device.add_tap("missions_12", rect(daily_claim), "missions_13");
    device.add_tap("missions_13", rect(milestone_10), "splash");
    device.add_tap("splash", rect(skip), "missions_claimed");
    // Swiping left brings up the later milestones, 20 to 35. No swipe leads back, so from there
    // the visit goes on through the return button.
    device.add_swipe("missions_claimed", rect(ribbon), "left", "missions_later");
    // The return control sits at the same place on these screens, so one box serves them, and
    // leaving leads to the unbadged menu even before the daily claim is taken.
    for (const char* on : {"missions_12", "missions_13", "missions_claimed"})
        device.add_tap(on, rect(return_button), "menu_done");
    device.add_tap("missions_later", rect(return_button), "menu_done");
    // The open menu's close control is pasted at (900, 100), the same corner as the closed menu
    // button, so that button's box is used to tap it.
    device.add_tap("menu_done", rect(menu_button), "game_done");
}

}  // namespace corvane::test
