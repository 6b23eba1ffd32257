/*
 * Draws the screens of a visit to the event page and wires them into a simulated device as a graph
 * of taps and swipes. The templates must be written first, since the drawing functions paste the
 * same textures that the observers look for. Fixed positions are shared with the header's control
 * boxes, so moving a drawing means moving its box too.
 */
#include "support/simulated_game/event_screens.hpp"

#include <opencv2/imgproc.hpp>

#include "game_controls/event_missions_templates.hpp"
#include "support/event_screens.hpp"
#include "support/screen_templates.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::test {
namespace {

void light_text(ScreenFrame& frame, const std::string& text, int x, int baseline,
                double scale = 1.2) {
    cv::putText(frame.colour(), text, {x, baseline}, cv::FONT_HERSHEY_SIMPLEX, scale,
                cv::Scalar(235, 235, 235), 2);
}

}  // namespace

// The files are written before the caches are reset, so that the next use loads the new templates
// and not a set or scale remembered from an earlier test.
void write_event_visit_templates() {
    (void)templates_folder();
    write_template("missions_menu_close.png");
    write_template("missions_menu_closed.png");
    write_event_templates();
    game_controls::event_missions_templates().reset_for_tests();
    vision::testing::reset_shared_scale_table();
}

ScreenFrame event_game_screen(bool badge) {
    ScreenFrame frame(720, 1280);
    frame.paste(template_texture("missions_menu_closed.png"), 720, event_menu_button.x,
                event_menu_button.y);
    if (badge)
        frame.strict_badge(596, 64, 6);
    return frame;
}

ScreenFrame event_menu_screen(bool entry_badge) {
    ScreenFrame frame(720, 1280);
    frame.paste(template_texture("missions_menu_close.png"), 720, event_menu_button.x,
                event_menu_button.y);
    paste_event(frame, "event_menu_star.png", event_entry_star.x, event_entry_star.y);
    if (entry_badge)
        frame.strict_badge(630, 145);
    return frame;
}

ScreenFrame event_page_screen(bool missions_selected, const std::string& total,
                              const std::optional<DrawnQuest>& row) {
    ScreenFrame frame(720, 1280);
    draw_events_screen(frame, missions_selected);
    paste_event(frame, "event_medal_icon.png", 540, 90);
    light_text(frame, total, 576, 114, 0.7);
    // A row is drawn only on the missions tab; on another tab a given row is ignored. The total is
    // drawn either way.
    if (missions_selected && row) {
        light_text(frame, row->words, 50, 475);
        light_text(frame, row->tiers, 612, 445, 1.0);
        if (row->claim) {
            paste_event(frame, "event_claim_word.png", 400, 530);
            paste_event(frame, "event_claim_medal.png", 540, 535);
            // The amount stands between the claim word at x 400 and the medal at x 540.
            // event_claim_control covers x 400 to 570 and y 530 to 570, so a tap in it lands on
            // this group.
            light_text(frame, *row->claim, 484, 562, 0.9);
        }
        // The outline covers y 400 to 600 and so encloses the words, the tiers and the claim; a
        // row element moved outside it would no longer lie within the row.
        draw_row_outline(frame.colour(), common::Bounds{20, 400, 680, 200});
    }
    return frame;
}

void add_event_visit_screens(SimulatedDevice& device) {
    // The claim moves the row from 2/3 to 3/3 and the total from 1,200 to 1,250, the 50 shown on
    // the claim. Change these texts together, or the screens stop agreeing about the amount.
    const DrawnQuest claimable{"Defeat 50 bosses", "2/3", "50"};
    const DrawnQuest claimed{"Defeat 50 bosses", "3/3", std::nullopt};
    const DrawnQuest top{"Open 3 chests", "1/3", std::nullopt};
    device.add_screen("game", event_game_screen(true).colour());
    device.add_screen("menu", event_menu_screen(true).colour());
    device.add_screen("event_other", event_page_screen(false, "1,200", std::nullopt).colour());
    device.add_screen("event_claim", event_page_screen(true, "1,200", claimable).colour());
    device.add_screen("event_done", event_page_screen(true, "1,250", claimed).colour());
    device.add_screen("event_top", event_page_screen(true, "1,250", top).colour());
    device.add_screen("menu_plain", event_menu_screen(false).colour());
    device.add_screen("game_plain", event_game_screen(false).colour());
    device.set_start("game");

    device.add_tap("game", event_menu_button, "menu");
    device.add_tap("menu", event_entry_star, "event_other");
    device.add_tap("event_other", event_missions_tab, "event_claim");
    device.add_tap("event_claim", event_claim_control, "event_done");
    // A swipe dragging down moves the list toward its top; dragging up toward its bottom.
    device.add_swipe("event_done", event_list_area, "down", "event_top");
    // The list has two positions, and a swipe past either end leads back to the same screen, as a
    // real list stays put at its end.
    device.add_swipe("event_done", event_list_area, "up", "event_done");
    device.add_swipe("event_top", event_list_area, "down", "event_top");
    device.add_swipe("event_top", event_list_area, "up", "event_done");
    // Leaving leads to the plain menu from each of these pages, including event_claim, where the
    // reward has not been taken.
    for (const char* page : {"event_other", "event_claim", "event_done", "event_top"})
        device.add_tap(page, event_return_button, "menu_plain");
    device.add_tap("menu_plain", event_menu_button, "game_plain");
}

}  // namespace corvane::test
