/*
 * Draws a guild visit from the game screen to a claimed chest and back, and lays its taps on a
 * simulated device. Positions are given in the reader's units and scaled to frame pixels; the
 * drawing functions return the image together with the boxes of its controls, and add_to uses
 * those boxes as tap areas, so a moved control takes its tap along. Templates must be written
 * before anything is drawn. GuildVisitScreens draws the whole sequence once, and add_to can then
 * hand it to a device.
 */
#include "support/simulated_game/guild_screens.hpp"

#include <string_view>

#include <opencv2/imgproc.hpp>

#include "guild_rewards/guild_templates.hpp"
#include "missions/missions_reader.hpp"
#include "missions/missions_templates.hpp"
#include "support/run_screens.hpp"
#include "support/screen_templates.hpp"
#include "support/simulated_game/screens.hpp"
#include "support/test_frames.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::test {
namespace {

constexpr double unit = 1.5;  // frame pixels per 720 x 1600 unit
const cv::Scalar text_grey(235, 235, 235);

// The product is truncated: 100 units become 150 pixels, and 565 units become 847, not 847.5.
int px(int units) {
    return static_cast<int>(units * unit);
}

cv::Rect rect(const common::Bounds& box) {
    return cv::Rect(box.x, box.y, box.width, box.height);
}

// The position is in units, but the returned box is in frame pixels, ready for use as a tap area.
common::Bounds paste_units(ScreenFrame& frame, std::string_view name, int x, int y) {
    return frame.paste(template_texture(name), 720, px(x), px(y));
}

// Light text with its baseline at (x, y) in units; `scale` in units too.
void text_units(ScreenFrame& frame, const std::string& text, int x, int y, double scale) {
    cv::putText(frame.colour(), text, {px(x), px(y)}, cv::FONT_HERSHEY_SIMPLEX, scale * unit,
                text_grey, 3);
}

// Heading, members and chat tabs and the return button.
common::Bounds paste_guild_frame(ScreenFrame& frame) {
    paste_units(frame, "guild_heading.png", 300, 50);
    paste_units(frame, "guild_members_tab.png", 100, 200);
    paste_units(frame, "guild_chat_tab.png", 500, 200);
    return paste_units(frame, "missions_return.png", 300, 1450);
}

}  // namespace

// Both readers' files are written before any set is reset, because a set reloaded earlier could
// miss a file. The shared scale table is dropped as well, so that no scale found on other textures
// carries over.
void write_guild_visit_templates() {
    for (const auto& file : guild_rewards::guild_template_files)
        write_template(file.name);
    for (const auto& file : missions::missions_template_files)
        write_template(file.name);
    guild_rewards::guild_templates_a().reset_for_tests();
    guild_rewards::guild_templates_b().reset_for_tests();
    missions::missions_entry_templates().reset_for_tests();
    missions::missions_full_templates().reset_for_tests();
    vision::testing::reset_shared_scale_table();
}

DrawnScreen guild_game_screen(bool badge) {
    ScreenFrame frame(screen_width, screen_height);
    const common::Bounds button = paste_menu_button(frame, false);
    if (badge)
        frame.badge_dot(button.x + 9, button.y + 9, 10);
    // The clone gives the result pixels of its own, separate from the frame's buffer.
    return {frame.colour().clone(), rect(button)};
}

MenuScreen guild_menu_screen(bool badge) {
    ScreenFrame frame(screen_width, screen_height);
    const common::Bounds close = paste_menu_button(frame, true);
    const common::Bounds entry = paste_units(frame, "guild_menu_banner.png", 450, 500);
    // The badge is centred on the entry's top-right corner. The entry's box was taken before, so
    // it is the same with and without a badge.
    if (badge)
        frame.strict_badge(entry.x + entry.width, entry.y, 12);
    return {frame.colour().clone(), rect(close), rect(entry)};
}

DrawnScreen guild_chat_screen() {
    ScreenFrame frame(screen_width, screen_height);
    paste_guild_frame(frame);
    paste_units(frame, "guild_chat_input.png", 100, 1300);
    // The members tab as the reader finds it: pasted at (100, 200) units.
    const cv::Mat tab = template_texture("guild_members_tab.png");
    // paste_guild_frame returns only the return button's box, so the tab's is worked out again:
    // its corner is at (150, 300) pixels and its size is the template's times 1.5. It must follow
    // the position used there.
    return {frame.colour().clone(), cv::Rect(px(100), px(200), static_cast<int>(tab.cols * unit),
                                             static_cast<int>(tab.rows * unit))};
}

// The icons, milestones, reset line and contribution have to lie in the band between y 560 and the
// heading at y 800, here at 565, 641, 690 and 760 units.
MembersScreen guild_members_screen(const std::vector<DrawnChest>& chests,
                                   std::uint32_t contribution, const std::string& reset) {
    ScreenFrame frame(screen_width, screen_height);
    MembersScreen screen;
    screen.back = rect(paste_guild_frame(frame));
    // The members heading at y 800 (40 high): the band above it runs from y 560.
    paste_units(frame, "guild_members_heading.png", 300, 800);
    // Chests stand 170 units apart, so four of them start at 40, 210, 380 and 550. A fifth would
    // start at 720, the right edge of the frame.
    int x = 40;
    for (const DrawnChest& chest : chests) {
        cv::Rect icon;
        if (chest.state == missions::RewardState::available)
            icon = rect(paste_units(frame, "guild_chest_available.png", x, 565));
        else if (chest.state == missions::RewardState::claimed)
            icon = rect(paste_units(frame, "guild_chest_check.png", x, 565));
        // A chest that is neither available nor claimed adds an empty box, which keeps the indexes
        // of chests equal to those of the input. Its milestone is still written.
        screen.chests.push_back(icon);
        // The milestone under the icon: its top within the reader's reach of the icon.
        text_units(frame, std::to_string(chest.milestone), x + 8, 641, 0.9);
        x += 170;
    }
    text_units(frame, "Reset in " + reset + " Total", 20, 690, 0.9);
    text_units(frame, "Contribution: " + std::to_string(contribution), 20, 760, 0.9);
    screen.image = frame.colour().clone();
    return screen;
}

// On a 1080 x 2400 frame the skip control lands at (900, 150), right of the last third's start at
// x 720, and the next control at y 1920, below the bottom third's start at y 1600. Multiplying
// before dividing keeps the integer arithmetic exact.
DrawnScreen guild_reward_screen() {
    ScreenFrame frame(screen_width, screen_height);
    // The skip control in the upper right third.
    const common::Bounds skip = frame.paste(template_texture("missions_reward_skip.png"), 720,
                                            600 * screen_width / 720, 100 * screen_width / 720);
    // The next control in the bottom third.
    frame.paste(template_texture("missions_reward_next.png"), 720, 300 * screen_width / 720,
                screen_height * 4 / 5);
    return {frame.colour().clone(), rect(skip)};
}

// The two members screens differ only in the 250 chest, which goes from available to claimed. The
// 500 chest is available in both, so one unclaimed reward is still on show after the claim.
GuildVisitScreens::GuildVisitScreens()
    : game(guild_game_screen(true)),
      menu(guild_menu_screen(true)),
      chat(guild_chat_screen()),
      members(guild_members_screen({{100, missions::RewardState::claimed},
                                    {250, missions::RewardState::available},
                                    {500, missions::RewardState::available},
                                    {750, missions::RewardState::locked}},
                                   300)),
      reward(guild_reward_screen()),
      claimed(guild_members_screen({{100, missions::RewardState::claimed},
                                    {250, missions::RewardState::claimed},
                                    {500, missions::RewardState::available},
                                    {750, missions::RewardState::locked}},
                                   300)),
      menu_after(guild_menu_screen(false)),
      game_after(guild_game_screen(false)) {}

void GuildVisitScreens::add_to(SimulatedDevice& device) const {
    device.add_screen("game", game.image);
    device.add_screen("menu", menu.image);
    device.add_screen("chat", chat.image);
    device.add_screen("members", members.image);
    device.add_screen("reward", reward.image);
    device.add_screen("members_claimed", claimed.image);
    device.add_screen("menu_after", menu_after.image);
    device.add_screen("game_after", game_after.image);
    // The screens are added under their names first, and the taps below refer to them by those
    // names.
    device.set_start("game");
    device.add_tap("game", game.tap, "menu");
    device.add_tap("menu", menu.entry, "chat");
    device.add_tap("chat", chat.tap, "members");
    // Index 1 is the 250 chest, by the order in which the constructor lists them. Reordering that
    // list would move this tap to another chest, or to an empty box if a locked one took its
    // place.
    device.add_tap("members", members.chests[1], "reward");
    device.add_tap("reward", reward.tap, "members_claimed");
    // The way back starts from the claimed screen only; the first members screen has no tap on its
    // return button.
    device.add_tap("members_claimed", claimed.back, "menu_after");
    device.add_tap("menu_after", menu_after.close, "game_after");
}

}  // namespace corvane::test
