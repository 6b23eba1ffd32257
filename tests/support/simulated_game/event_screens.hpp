#pragma once
// The screens of an event medals visit on the simulated game, drawn at 720 x 1280 from the
// event-missions observer's templates (support/event_screens.hpp) and the missions reader's menu
// templates, with texts the real OCR reads: the game with its menu button (badged or not), the
// open menu with the event entry (badged or not), the event page on another tab, and the missions
// tab with one quest row, its medal total beside the medal icon. EventVisitScreens adds them to a
// simulated device with the taps and swipes a visit meets.

#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/test_frames.hpp"

namespace corvane::test {

// Writes the twelve event templates and the menu's two into the templates folder and forgets the
// observers' cached sets.
void write_event_visit_templates();

// The game's closed menu button at (590, 60), a badge on its corner when `badge`.
ScreenFrame event_game_screen(bool badge);
// The open menu: its close control at (590, 60), the event entry at (560, 140), badged or not.
ScreenFrame event_menu_screen(bool entry_badge);

// One quest row as the event page shows it.
struct DrawnQuest {
    std::string words;
    std::string tiers;                 // "2/3"
    std::optional<std::string> claim;  // the claim's medal amount, drawn with its claim control
};

// The event page: heading, missions tab (selected or not), return button, the medal total beside
// its icon, and, on the missions tab, the row.
ScreenFrame event_page_screen(bool missions_selected, const std::string& total,
                              const std::optional<DrawnQuest>& row);

// Where the controls are, in frame pixels of a 720 x 1280 screen.
inline const cv::Rect event_menu_button{590, 60, 64, 40};
inline const cv::Rect event_entry_star{560, 140, 60, 60};
inline const cv::Rect event_missions_tab{200, 240, 160, 40};
inline const cv::Rect event_claim_control{400, 530, 170, 40};
inline const cv::Rect event_return_button{300, 1150, 120, 60};
inline const cv::Rect event_list_area{0, 320, 720, 790};

// The screens of one visit: "game" (badged menu) → "menu" → "event_other" → "event_claim"
// ("Defeat 50 bosses" 2/3 with a claim of 50, total "1,200") → its claim → "event_done" (3/3
// without a claim, "1,250"). On the list a swipe toward its top shows "event_top" ("Open 3
// chests" 1/3), which is the top; toward its bottom "event_done", the bottom. The return button
// shows "menu_plain" (no badged entry), whose close control shows "game_plain" (no badge).
void add_event_visit_screens(SimulatedDevice& device);

}  // namespace corvane::test
