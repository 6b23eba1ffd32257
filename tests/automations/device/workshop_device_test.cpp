// The workshop buyer end to end: the real automation in the whole engine on the real clock, the
// real OCR reading drawn workshop screens of the simulated game. Taps open the panel and buy,
// swipes over the card column scroll it one card at a time; waits end on events or journal lines.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/control.hpp"
#include "support/env_guard.hpp"
#include "support/moving_frames.hpp"
#include "support/real_ocr.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/screens.hpp"
#include "support/templates_folder.hpp"
#include "support/workshop/panel_frames.hpp"
#include "test_paths.hpp"
#include "workshop/panel_reader.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using workshop::Category;

// The column of cards: 700 x 200 at x 190, one every 240 rows from row 1400.
constexpr int card_left = 190;
constexpr int card_top = 1400;
constexpr int card_pitch = 240;
// The card column between the header bar and the tab icons, where a drag scrolls the list.
const cv::Rect card_column{card_left, 1350, 700, 790};

struct Card {
    std::string name;
    std::string price;
    bool affordable = false;
    std::string value = "x1.00";
};

test::CardSpec card_at(const Card& card, int slot) {
    test::CardSpec spec;
    spec.box = {card_left, card_top + card_pitch * slot, 700, 200};
    spec.name = card.name;
    spec.value = card.value;
    spec.price = card.price;
    spec.button_text =
        card.affordable ? test::CardSpec::ButtonText::white : test::CardSpec::ButtonText::grey;
    return spec;
}

// The buy button of the card in `slot`, where a tap buys.
cv::Rect button_of(int slot) {
    const common::Bounds b = card_at(Card{}, slot).button();
    return {b.x, b.y, b.width, b.height};
}

// The battle's HUD patch where the battlefield has it, so every screen is a battle.
cv::Mat in_battle(cv::Mat screen) {
    test::paste_stats(screen, {100, 40}, 960, 700);
    return screen;
}

// Where a screen draws its tab icons: the first one's left column and the step to the next.
struct TabRow {
    int left = 140;
    int gap = 340;
};
// The defense panels of the switching story draw their tabs elsewhere than the attack ones.
constexpr TabRow defense_tabs{100, 380};

cv::Mat open_panel(Category category, const std::string& cash, const std::vector<Card>& cards,
                   TabRow tabs = {}) {
    test::PanelSpec spec;
    spec.bands = {{test::default_header_top, 50}};
    spec.header_scale = 1.3;
    spec.header = category == Category::attack ? "Attack Upgrades" : "Defense Upgrades";
    spec.cash = cash;
    spec.tab_left = tabs.left;
    spec.tab_gap = tabs.gap;
    for (std::size_t i = 0; i < cards.size(); ++i)
        spec.cards.push_back(card_at(cards[i], static_cast<int>(i)));
    return in_battle(test::draw_panel(spec));
}

cv::Mat closed_panel() {
    test::PanelSpec spec;
    spec.bands = {};
    spec.cash = "";
    return in_battle(test::draw_panel(spec));
}

// The tab icon of the `index`th tab, as draw_panel places it.
cv::Rect tab_icon(int index, TabRow tabs = {}) {
    return {tabs.left + tabs.gap * index, test::tab_icon_top, 120, 120};
}

// The workshop templates and stats.png in the process's templates folder, the built OCR helper.
class WorkshopOnDeviceEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        test::write_battle_templates();
        for (const char* name : {"attack_ws.png", "defense_ws.png", "utility_ws.png",
                                 "cash_currency.png", "upgrade_currency.png", "upgrade_max.png"}) {
            std::filesystem::copy_file(std::filesystem::path(CORVANE_WORKSHOP_FIXTURES) / name,
                                       test::templates_folder() / name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    }
};
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new WorkshopOnDeviceEnvironment);

// The buyer's events in order, each as "<kind> <action or upgrade>[ <purchases>]".
std::vector<std::string> story_of(const std::vector<test::StampedEvent>& events) {
    std::vector<std::string> lines;
    for (const auto& event : events) {
        const json::Value& payload = event.payload;
        if (!payload.is_object())
            continue;
        const std::string kind = payload.value("event", "");
        if (kind == "workshop_action")
            lines.push_back("action " + payload.value("action", ""));
        else if (kind == "workshop_purchase_confirmed")
            lines.push_back("confirmed " + payload.value("upgrade", "") + " " +
                            std::to_string(payload.value("purchases", 0)));
        else if (kind == "workshop_recovery")
            lines.push_back("recovery " + payload.value("upgrade", ""));
    }
    return lines;
}

bool is_buyer_event(const json::Value& payload) {
    if (!payload.is_object())
        return false;
    const std::string kind = payload.value("event", "");
    return kind == "workshop_action" || kind == "workshop_purchase_confirmed" ||
           kind == "workshop_recovery";
}

// "Swipe(x1, y1, x2, y2, ms)" as its five numbers.
std::vector<int> swipe_numbers(const std::string& action) {
    std::vector<int> numbers;
    std::string digits;
    for (char c : action.substr(action.find('(') + 1)) {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (!digits.empty()) {
            numbers.push_back(std::stoi(digits));
            digits.clear();
        }
    }
    return numbers;
}

// How long one read of `screen` takes with a fresh OCR cache (a thread of its own) whose helper
// already runs (started on another screen first).
std::chrono::steady_clock::duration one_panel_read(const cv::Mat& screen, const cv::Mat& warm_up) {
    std::chrono::steady_clock::duration took{};
    std::thread([&] {
        ocr_helper::thread_ocr_client().greeting_timeout = std::chrono::seconds(60);
        (void)workshop::read_workshop_panel(warm_up);
        const auto start = std::chrono::steady_clock::now();
        const auto read = workshop::read_workshop_panel(screen);
        took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(read) << read.error();
    }).join();
    return took;
}

double seconds(std::chrono::steady_clock::duration span) {
    return std::chrono::duration<double>(span).count();
}

bool is_input(const test::DeviceCall& call) {
    return call.action == "tap" || call.action == "swipe";
}

class WorkshopOnDevice : public ::testing::Test {
protected:
    WorkshopOnDevice() {
        env.unset("CORVANE_OCR_HELPER");
        env.unset("VANTOR_TESSERACT");
        battle.use_workshop_upgrades();
        battle.store_setting("automation.workshop_upgrades.enabled", true);
    }

    void settings(const json::Value& value) {
        battle.store_setting("automation.workshop_upgrades.settings", value);
    }

    json::Value status() {
        auto held = battle.engine->lock_ignoring_poison();
        for (auto& descriptor : engine::list_automation_descriptors(*held))
            if (descriptor["name"] == "workshop_upgrades")
                return descriptor["status"];
        return nullptr;
    }

    std::vector<std::string> story() const { return story_of(battle.sink->events()); }
    // The story so far and the device's journal, for failure messages.
    std::string told() const {
        std::string text;
        for (const auto& line : story())
            text += line + "\n";
        return text + battle.journal_text();
    }
    // Waits until the story holds `line` (the `nth` one of its kind, from 1).
    bool wait_for_line(const std::string& prefix, std::size_t nth = 1) {
        return battle.sink->wait([&](const std::vector<test::StampedEvent>& events) {
            std::size_t seen = 0;
            for (const auto& line : story_of(events))
                if (line.rfind(prefix, 0) == 0)
                    ++seen;
            return seen >= nth;
        });
    }
    // The instant the `nth` event whose story line starts with `prefix` was emitted.
    std::chrono::steady_clock::time_point emitted(const std::string& prefix, std::size_t nth = 1) {
        std::size_t seen = 0;
        for (const auto& event : battle.sink->events()) {
            const auto lines = story_of({event});
            if (!lines.empty() && lines[0].rfind(prefix, 0) == 0 && ++seen == nth)
                return event.at;
        }
        ADD_FAILURE() << "no " << prefix << " #" << nth;
        return {};
    }

    // The health sink saw each of the buyer's events once, bundles split.
    void expect_health_saw_every_event() {
        std::vector<std::string> emitted_events;
        for (const auto& event : battle.sink->events())
            if (is_buyer_event(event.payload))
                emitted_events.push_back(json::to_compact_text(event.payload));
        std::vector<std::string> recorded;
        for (const auto& event : battle.health->events())
            if (is_buyer_event(event))
                recorded.push_back(json::to_compact_text(event));
        EXPECT_EQ(recorded, emitted_events);
    }

    test::EnvGuard env;
    test::BattleEngine battle{"moving_gem:\n  enabled: false\n"};
};

// The attack list of story 1: Damage at the top, Range at the bottom, one card a swipe.
void add_attack_list(test::SimulatedDevice& device) {
    const Card speed{"Attack Speed", "$2.00K"};
    const Card chance{"Critical Chance", "$3.00K"};
    const Card factor{"Critical Factor", "$4.00K"};
    const Card damage_b{"Damage", "$800", false, "x1.10"};
    device.add_screen("closed", closed_panel());
    device.add_screen(
        "top_a", open_panel(Category::attack, "$1.00K", {{"Damage", "$400", true}, speed, chance}));
    device.add_screen("top_b", open_panel(Category::attack, "$600", {damage_b, speed, chance}));
    device.add_screen("mid_b", open_panel(Category::attack, "$600", {speed, chance, factor}));
    device.add_screen("bottom_b", open_panel(Category::attack, "$600",
                                             {chance, factor, {"Range", "$500", true}}));
    device.add_screen("bottom_c",
                      open_panel(Category::attack, "$100",
                                 {chance, factor, {"Range", "$1.00K", false, "x1.10"}}));
    device.add_screen("mid_c", open_panel(Category::attack, "$100", {speed, chance, factor}));
    device.add_screen("top_c", open_panel(Category::attack, "$100", {damage_b, speed, chance}));
    device.add_screen("twice", open_panel(Category::attack, "$600", {damage_b, speed, chance}));
    device.set_start("closed");

    device.add_tap("closed", tab_icon(0), "top_a");
    device.add_tap("top_a", button_of(0), "top_b");
    device.add_tap("bottom_b", button_of(2), "bottom_c");
    // A second buy of what the screen shows as too dear.
    device.add_tap("top_b", button_of(0), "twice");
    device.add_tap("top_c", button_of(0), "twice");
    device.add_tap("bottom_c", button_of(2), "twice");
    const char* lists[][3] = {{"top_b", "mid_b", "bottom_b"}, {"top_c", "mid_c", "bottom_c"}};
    for (const auto& list : lists) {
        device.add_swipe(list[0], card_column, "up", list[1]);
        device.add_swipe(list[1], card_column, "up", list[2]);
        device.add_swipe(list[2], card_column, "down", list[1]);
        device.add_swipe(list[1], card_column, "down", list[0]);
    }
}

const json::Value story_settings = {
    {"attack_enabled", true}, {"attack_upgrades", "Damage, Range"}, {"action_interval_secs", 0.5}};

TEST_F(WorkshopOnDevice, BuysDownTheListThenWaitsForCashAndTurnsBack) {
    add_attack_list(battle.device());
    settings(story_settings);
    battle.build();
    const auto began = std::chrono::steady_clock::now();
    battle.start();

    ASSERT_TRUE(wait_for_line("confirmed Range")) << told();
    // Then the wait for cash, and 5 s after the last swipe the turn back up the list.
    ASSERT_TRUE(wait_for_line("action Swipe", 3)) << told();
    const auto confirmed = emitted("confirmed Range");
    std::this_thread::sleep_until(confirmed + 10s);
    battle.stop();
    // Reported, not checked: the buy tap of Damage to its confirmation against one read of the
    // screen that confirms it.
    std::optional<std::chrono::steady_clock::time_point> damage_tap;
    for (const auto& call : battle.device().calls())
        if (call.action == "tap" && call.screen == "top_a" && !damage_tap)
            damage_tap = call.start;
    const auto read = one_panel_read(
        open_panel(Category::attack, "$600",
                   {{"Damage", "$800", false, "x1.10"},
                    {"Attack Speed", "$2.00K"},
                    {"Critical Chance", "$3.00K"}}),
        open_panel(Category::attack, "$7", {{"Bounce Shot Range", "$9", true, "x3.00"}}));
    if (damage_tap) {
        const auto to_confirmation = emitted("confirmed Damage") - *damage_tap;
        std::cout << "story: " << seconds(confirmed - began)
                  << " s to the second confirmation; buy tap to confirmation "
                  << seconds(to_confirmation) << " s, one read of the confirming screen "
                  << seconds(read) << " s, ratio " << seconds(to_confirmation) / seconds(read)
                  << "\n";
    }

    const auto lines = story();
    ASSERT_GE(lines.size(), 8u) << told();
    EXPECT_EQ(lines[0], "action open_panel");
    EXPECT_EQ(lines[1], "action " + adb::input_action_text(adb::Tap{712, 1557})) << told();
    EXPECT_EQ(lines[2], "confirmed Damage 1");
    EXPECT_EQ(lines[3].rfind("action Swipe", 0), 0u) << told();
    EXPECT_EQ(lines[4].rfind("action Swipe", 0), 0u) << told();
    EXPECT_EQ(lines[5], "action " + adb::input_action_text(adb::Tap{712, 2037})) << told();
    EXPECT_EQ(lines[6], "confirmed Range 2");
    for (std::size_t i : {3u, 4u}) {
        const auto numbers = swipe_numbers(lines[i]);
        ASSERT_EQ(numbers.size(), 5u) << lines[i];
        EXPECT_LT(numbers[3], numbers[1]) << "a drag up moves down the list: " << lines[i];
        EXPECT_EQ(numbers[4], 350);
    }
    const auto back = swipe_numbers(lines[7]);
    ASSERT_EQ(back.size(), 5u) << lines[7];
    EXPECT_GT(back[3], back[1]) << "back up the list: " << lines[7];
    // 5 s of the buyer's clock from the swipe's step; the stamps come after each swipe's call.
    EXPECT_GE(emitted("action Swipe", 3) - emitted("action Swipe", 2), 4s) << told();
    for (std::size_t i = 7; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind("action Swipe", 0), 0u)
            << "no buy after the cash ran out: " << told();

    const auto prices = battle.events_of("workshop_action");
    std::vector<double> bought;
    for (const auto& event : prices)
        if (event.payload.contains("upgrade"))
            bought.push_back(event.payload["price"].get<double>());
    EXPECT_EQ(bought, (std::vector<double>{400.0, 500.0}));

    const auto calls = battle.device().calls();
    std::optional<std::chrono::steady_clock::time_point> input_ended;
    int buys = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& call = calls[i];
        EXPECT_NE(call.screen, "twice") << told();
        EXPECT_NE(call.to, "twice") << told();
        if (!is_input(call))
            continue;
        const bool buy = call.action == "tap" && call.screen != "closed";
        if (buy && input_ended) {
            ++buys;
            const bool looked = std::any_of(calls.begin(), calls.begin() + i, [&](const auto& c) {
                return c.action.rfind("screencap", 0) == 0 && c.start > *input_ended;
            });
            EXPECT_TRUE(looked) << "buy tap " << call.number << " decided on an old screen";
        }
        input_ended = call.end.value_or(call.start);
    }
    EXPECT_EQ(buys, 2);
    const auto screen = battle.device().screen();
    EXPECT_TRUE(screen == "bottom_c" || screen == "mid_c" || screen == "top_c") << *screen;

    const json::Value shown = status();
    EXPECT_EQ(shown["purchases"], 2) << shown.dump();
    EXPECT_EQ(shown["last_purchase"], "Range");
    expect_health_saw_every_event();
}

TEST_F(WorkshopOnDevice, ARestartedEngineForgetsThePendingPurchase) {
    add_attack_list(battle.device());
    settings(story_settings);
    battle.build();
    battle.start();
    ASSERT_TRUE(wait_for_line("action Tap")) << told();
    battle.stop();
    battle.start();

    ASSERT_TRUE(wait_for_line("confirmed Range")) << told();
    battle.stop();
    const auto lines = story();
    std::size_t damage_taps = 0;
    for (const auto& line : lines) {
        EXPECT_NE(line.rfind("confirmed Damage", 0), 0u) << told();
        if (line == "action " + adb::input_action_text(adb::Tap{712, 1557}))
            ++damage_taps;
    }
    EXPECT_EQ(damage_taps, 1u) << told();
    EXPECT_EQ(lines.back(), "confirmed Range 1") << told();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "action " + adb::input_action_text(adb::Tap{712, 2037})),
              1);
    expect_health_saw_every_event();
}

TEST_F(WorkshopOnDevice, SwitchesCategoryByTheTabsAfterTheInterval) {
    auto& device = battle.device();
    device.add_screen("attack_waits",
                      open_panel(Category::attack, "$400", {{"Damage", "$800", false}}));
    device.add_screen("defense_a", open_panel(Category::defense, "$400", {{"Health", "$300", true}},
                                              defense_tabs));
    device.add_screen("defense_b", open_panel(Category::defense, "$100",
                                              {{"Health", "$600", false, "x1.10"}}, defense_tabs));
    device.add_screen("attack_c",
                      open_panel(Category::attack, "$100", {{"Damage", "$800", false}}));
    device.set_start("attack_waits");
    device.add_tap("attack_waits", tab_icon(1), "defense_a");
    device.add_tap("defense_a", button_of(0), "defense_b");
    device.add_tap("defense_b", tab_icon(0, defense_tabs), "attack_c");
    settings({{"attack_enabled", true},
              {"attack_upgrades", "Damage"},
              {"defense_enabled", true},
              {"defense_upgrades", "Health"},
              {"switch_interval_secs", 10},
              {"action_interval_secs", 0.5}});
    battle.build();
    battle.start();

    ASSERT_TRUE(wait_for_line("action Tap", 3)) << told();
    const auto to_defense = emitted("action Tap", 1);
    const auto to_attack = emitted("action Tap", 3);
    battle.stop();

    const std::vector<std::string> expected = {
        "action " + adb::input_action_text(adb::Tap{540, 2210}),
        "action " + adb::input_action_text(adb::Tap{712, 1557}),
        "confirmed Health 1",
        // The attack tab where the defense panel shows it.
        "action " + adb::input_action_text(adb::Tap{160, 2210}),
    };
    EXPECT_EQ(story(), expected) << told();
    // The interval runs from the step that chose defense to the one that leaves it; the events
    // are stamped after their taps, whose own time varies on a busy machine.
    EXPECT_GE(to_attack - to_defense, 9s) << told();
    EXPECT_EQ(battle.device().screen(), "attack_c");
    const json::Value shown = status();
    EXPECT_EQ(shown["category"], "attack") << shown.dump();
    EXPECT_EQ(shown["purchases"], 1);
    EXPECT_EQ(shown["last_purchase"], "Health");
    expect_health_saw_every_event();
}

}  // namespace
}  // namespace corvane::automations
