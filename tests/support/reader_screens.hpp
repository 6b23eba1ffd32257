/*
 * Builds five fixed screens for the readers, each function returning a new ScreenFrame by value,
 * so a caller may draw on it without affecting others. Templates are pasted first by name and
 * position, then any words are drawn over them. Positions are pixels on the shared screen size,
 * and the readers' outputs are held by a test, so moving a template or changing a text can change
 * the expected results.
 */
#pragma once
// The screen readers' drawn 1080 x 2400 screens, shared by their benchmark and the test that holds
// their outputs: a battle frame with nothing to find, the open side menu, and the missions, guild
// and store screens composed of the generated templates of screen_templates.hpp with light text.

#include <string>
#include <string_view>

#include <opencv2/imgproc.hpp>

#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"

namespace corvane::test {

inline constexpr int reader_screen_width = 1080;
inline constexpr int reader_screen_height = 2400;

namespace detail {
// Each template is pasted with the same 720, so a screen chooses only name and position.
inline void paste_named(ScreenFrame& frame, std::string_view name, int x, int y) {
    frame.paste(template_texture(name), 720, x, y);
}
// For putText, (x, y) is the left end of the baseline, so the words stand above y. Its fonts cover
// ASCII only; other characters come out as question marks.
inline void light_text(ScreenFrame& frame, const std::string& words, int x, int y) {
    cv::putText(frame.colour(), words, {x, y}, cv::FONT_HERSHEY_DUPLEX, 2.0,
                cv::Scalar(235, 235, 235), 3);
}
}  // namespace detail

// The last constructor argument differs from screen to screen, 11 to 15.
inline ScreenFrame reader_battle_screen() {
    return ScreenFrame(reader_screen_width, reader_screen_height, 11);
}

inline ScreenFrame reader_open_menu_screen() {
    ScreenFrame f(reader_screen_width, reader_screen_height, 12);
    detail::paste_named(f, "missions_menu_close.png", 950, 40);
    detail::paste_named(f, "missions_menu_icon.png", 700, 300);
    return f;
}

inline ScreenFrame reader_missions_screen() {
    ScreenFrame f(reader_screen_width, reader_screen_height, 13);
    detail::paste_named(f, "missions_heading.png", 450, 150);
    detail::paste_named(f, "missions_completed.png", 650, 250);
    detail::paste_named(f, "missions_weekly_heading.png", 450, 450);
    detail::paste_named(f, "missions_weekly_claimed.png", 200, 600);
    detail::paste_named(f, "missions_return.png", 450, 2200);
    // The baseline at 300 puts the count to the right of the completed label's corner at (650,
    // 250).
    detail::light_text(f, "12/35", 760, 300);
    detail::light_text(f, "5      10      15", 150, 830);
    return f;
}

inline ScreenFrame reader_guild_screen() {
    ScreenFrame f(reader_screen_width, reader_screen_height, 14);
    detail::paste_named(f, "guild_heading.png", 450, 80);
    detail::paste_named(f, "guild_members_tab.png", 150, 300);
    detail::paste_named(f, "guild_chat_tab.png", 800, 300);
    // The guild screen shares its return template, and its place, with the missions screen.
    detail::paste_named(f, "missions_return.png", 450, 2200);
    detail::paste_named(f, "guild_members_heading.png", 450, 1300);
    detail::paste_named(f, "guild_chest_available.png", 200, 950);
    detail::light_text(f, "Contribution: 250", 40, 1150);
    return f;
}

inline ScreenFrame reader_store_screen() {
    ScreenFrame f(reader_screen_width, reader_screen_height, 15);
    detail::paste_named(f, "store_heading.png", 450, 150);
    detail::paste_named(f, "store_return.png", 450, 2200);
    detail::paste_named(f, "weekly_website_label.png", 150, 500);
    // Icon and free label share x = 600, the label 80 pixels lower.
    detail::paste_named(f, "daily_gem_icon.png", 600, 500);
    detail::paste_named(f, "daily_free_label.png", 600, 580);
    return f;
}

}  // namespace corvane::test
