#pragma once
// The guild visit's screens on the simulated game, 1080 x 2400, drawn from the guild and missions
// readers' templates (the tests' own seeded textures) and texts that the real Tesseract reads: the
// game with its menu button (badged or not), the open side menu with the guild entry (badged or
// not), the guild on its chat tab, the members tab with its contribution, reset countdown and four
// chests, and the reward popup with its skip control. Positions are laid out in the guild reader's
// 720 x 1600 units, which it reads a 1080-wide frame at, and scaled by 1.5.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "missions/records.hpp"
#include "support/fake_adb/simulated_device.hpp"

namespace corvane::test {

// The guild and missions readers' template files, in the test process's templates folder, with
// their sets reloaded.
void write_guild_visit_templates();

struct DrawnScreen {
    cv::Mat image;
    cv::Rect tap;  // the control this screen's step taps (empty when none)
};

// The game with its menu button, a badge on it when `badge`; `tap` is the button.
DrawnScreen guild_game_screen(bool badge);
// The open side menu: its close control (`tap`) and the guild entry, badged when `badge`.
struct MenuScreen {
    cv::Mat image;
    cv::Rect close;
    cv::Rect entry;
};
MenuScreen guild_menu_screen(bool badge);
// The guild on its chat tab; `tap` is the members tab.
DrawnScreen guild_chat_screen();

struct DrawnChest {
    std::uint32_t milestone = 0;
    missions::RewardState state = missions::RewardState::unknown;  // locked: no icon drawn
};
struct MembersScreen {
    cv::Mat image;
    cv::Rect back;                 // the guild's return button
    std::vector<cv::Rect> chests;  // each chest's icon, in the given order (empty when locked)
};
// The members tab with "Contribution: {contribution}", the reset line ("Reset in {reset} Total")
// and the chests in a row.
MembersScreen guild_members_screen(const std::vector<DrawnChest>& chests,
                                   std::uint32_t contribution, const std::string& reset = "3d");
// The reward popup on a dark screen; `tap` is its skip control.
DrawnScreen guild_reward_screen();

// The visit's screens and taps on the device: "game" (badged menu) → "menu" (badged entry) →
// "chat" → "members" (chests 100 claimed, 250 and 500 available, 750 locked, contribution 300) →
// "reward" → "members_claimed" (250 claimed) → its return → "menu_after" (no badge) → "game_after"
// (no badge). Starts on "game".
struct GuildVisitScreens {
    GuildVisitScreens();
    void add_to(SimulatedDevice& device) const;

    DrawnScreen game;
    MenuScreen menu;
    DrawnScreen chat;
    MembersScreen members;
    DrawnScreen reward;
    MembersScreen claimed;
    MenuScreen menu_after;
    DrawnScreen game_after;
};

}  // namespace corvane::test
