// The workshop buyer's category choice and scroll memory on a fake clock: when the category moves
// on and what it keeps, the state kept in line with the viewport, the direction turn, the pursuit
// of an off-screen target and the planning of one swipe with its geometry.

#include "automations/upkeep/workshop_scroll.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automations/upkeep/workshop_layout.hpp"
#include "automations/upkeep/workshop_upgrades.hpp"
#include "support/automations/scripted_input_port.hpp"
#include "support/automations/workshop_builders.hpp"
#include "support/game_state/builders.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using workshop::Category;
using workshop::WorkshopPanel;
using workshop::WorkshopRow;
using Names = std::vector<std::string>;

// A buyer on a clock that moves only when a test advances it. The clock is declared first because
// members are initialised in order and the buyer's initialiser takes it. The game state starts
// empty, so no listed upgrade is known to be maxed and each category switched on has work.
struct Buyer {
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    std::unique_ptr<WorkshopUpgrades> buyer =
        new_workshop_upgrades(clock, std::make_shared<test::ScriptedInputPort>());
    game_state::GameState state;

    // Attack buys Damage, defense Health, utility Cash; each switched on as given.
    explicit Buyer(bool attack = true, bool defense = true, bool utility = false) {
        // Both arrays are indexed by category: 0 attack, 1 defense, 2 utility.
        buyer->category_enabled = {attack, defense, utility};
        buyer->upgrade_lists = {"Damage", "Health", "Cash"};
    }
    common::MonoTime now() const { return clock->now_mono(); }
    std::optional<Category> choose() { return choose_workshop_category(*buyer, now(), state); }
};

// Cards named `names`, their buttons 240 apart in a 720 x 900 viewport at y 300.
WorkshopPanel column(Category category, const Names& names) {
    std::vector<WorkshopRow> rows;
    // Tops run 320, 560, 800, so three cards of height 100 end at 900, well inside the viewport,
    // which ends at 1200.
    int y = 320;
    for (const auto& name : names) {
        auto row = test::workshop_row(name, 100.0);
        row.button = common::Bounds{500, y, 160, 100};
        rows.push_back(row);
        y += 240;
    }
    auto panel = test::workshop_panel(category, std::move(rows));
    panel.viewport = common::Bounds{0, 300, 720, 900};
    return panel;
}

// Three ways to choose without the interval running out. A pending purchase names its own category
// and leaves the index and the start time as they were. With nothing eligible there is no choice,
// and again both stay. Otherwise the search passes over attack, which is off, settles on defense
// and starts its interval now.
TEST(WorkshopCategoryChoice, PendingNoneAndFirst) {
    Buyer pending;
    pending.buyer->pending_purchase =
        PendingPurchase{test::workshop_row("Health", 1.0), pending.now(), Category::defense};
    EXPECT_EQ(pending.choose(), Category::defense);
    EXPECT_EQ(pending.buyer->category_index, 0u);
    EXPECT_FALSE(pending.buyer->category_since);

    Buyer none(false, false, false);
    none.buyer->category_index = 2;
    none.buyer->category_since = none.now() - 5s;
    EXPECT_EQ(none.choose(), std::nullopt);
    EXPECT_EQ(none.buyer->category_index, 2u);
    EXPECT_EQ(none.buyer->category_since, none.now() - 5s);

    Buyer first(false, true, true);
    EXPECT_EQ(first.choose(), Category::defense);
    EXPECT_EQ(first.buyer->category_index, 1u);
    EXPECT_EQ(first.buyer->category_since, first.now());
}

// The interval is 60 s, inclusive: 59.9 s still holds attack, 60 s moves on. The search for the
// next category runs in index order and wraps from utility back to attack.
TEST(WorkshopCategoryChoice, MovesOnAfterTheInterval) {
    const struct {
        std::size_t current;
        common::Duration held;
        Category chosen;
    } cases[] = {
        {0, 59900ms, Category::attack},
        {0, 60s, Category::defense},
        {2, 60s, Category::attack},  // wraps
        {1, 61s, Category::utility},
    };
    for (const auto& c : cases) {
        // A new buyer for each case, because choosing changes the index and the start time.
        Buyer b(true, true, true);
        b.buyer->category_index = c.current;
        b.buyer->category_since = b.now() - c.held;
        EXPECT_EQ(b.choose(), c.chosen) << c.current << " " << c.held.count();
        EXPECT_EQ(b.buyer->category_index, static_cast<std::size_t>(c.chosen));
        // The start time moves to now only when the category changes; a category that is kept goes
        // on counting from where it began.
        EXPECT_EQ(*b.buyer->category_since,
                  c.chosen == workshop_category(c.current) ? b.now() - c.held : b.now());
    }
}

// After 61 s the search comes back to attack, the one category with work. Its interval starts
// again, but since nothing was left, the live scroll state stays in place with its count of 7 and
// no copy goes into the saved states.
TEST(WorkshopCategoryChoice, OnlyOneEligibleRestartsTheIntervalAndKeepsTheState) {
    Buyer b(true, false, false);
    b.buyer->category_since = b.now() - 61s;
    auto scroll = fresh_scroll_state(Category::attack);
    scroll.scroll_count = 7;
    b.buyer->scroll = scroll;
    EXPECT_EQ(b.choose(), Category::attack);
    EXPECT_EQ(b.buyer->category_since, b.now());
    ASSERT_TRUE(b.buyer->scroll);
    EXPECT_EQ(b.buyer->scroll->scroll_count, 7u);
    EXPECT_TRUE(b.buyer->saved_scroll_states.empty());
}

// A scroll state is either live or saved. Leaving a category moves its state into the saved map,
// and returning takes it out again with direction, edges, count and both end layouts intact, so a
// scan already made is not repeated.
TEST(WorkshopCategoryChoice, LeavesAnIneligibleCategoryAtOnceAndResumesItsStateLater) {
    Buyer b(true, true, false);
    // The interval has just begun, so the move below can come only from attack being switched off.
    b.buyer->category_since = b.now();
    auto attack = test::scroll_state(Category::attack, test::layout_of({"Damage"}),
                                     test::layout_of({"Range"}));
    attack.direction = ScrollDirection::down;
    attack.edges_reached = 3;
    attack.scroll_count = 5;
    b.buyer->scroll = attack;

    b.buyer->category_enabled[0] = false;
    EXPECT_EQ(b.choose(), Category::defense);
    EXPECT_EQ(b.buyer->category_index, 1u);
    EXPECT_FALSE(b.buyer->scroll);  // defense had none stored
    ASSERT_TRUE(b.buyer->saved_scroll_states.contains(Category::attack));

    // Gives defense a live state, so that leaving it has something to save.
    b.buyer->scroll = fresh_scroll_state(Category::defense);
    b.buyer->category_enabled[0] = true;
    // The switch to defense set the start time to now, so exactly 60 s completes its interval.
    b.clock->advance(60s);
    EXPECT_EQ(b.choose(), Category::attack);
    ASSERT_TRUE(b.buyer->scroll);
    const ScrollState& back = *b.buyer->scroll;
    EXPECT_EQ(back.category, Category::attack);
    EXPECT_EQ(back.direction, ScrollDirection::down);
    EXPECT_EQ(back.edges_reached, 3u);
    EXPECT_EQ(back.scroll_count, 5u);
    // Stops the test here if a layout is missing, as the next lines read through both.
    ASSERT_TRUE(back.top && back.bottom);
    EXPECT_EQ(back.top->items.front().name, "Damage");
    EXPECT_EQ(back.bottom->items.front().name, "Range");
    EXPECT_FALSE(b.buyer->saved_scroll_states.contains(Category::attack));
    EXPECT_TRUE(b.buyer->saved_scroll_states.contains(Category::defense));
}

TEST(WorkshopScrollState, KeptInLineWithTheViewport) {
    const struct {
        std::int32_t stored_width, stored_height, width, height;
        bool kept;
    } cases[] = {
        {1000, 900, 990, 900, true},
        {1000, 900, 989, 900, false},
        {1000, 900, 1000, 870, true},
        {1000, 900, 1000, 869, false},
    };
    for (const auto& c : cases) {
        // The stored size is put into the top, the bottom and the last layout in turn, the other
        // two left empty: one layout that no longer fits the viewport is enough to restart the
        // state.
        for (int slot = 0; slot < 3; ++slot) {
            ScrollState scroll = fresh_scroll_state(Category::defense);
            auto stored = test::layout_of({"Health"}, c.stored_width, c.stored_height);
            (slot == 0 ? scroll.top : slot == 1 ? scroll.bottom : scroll.last_layout) = stored;
            // A count other than zero shows whether the state was restarted. A restart also drops
            // the layouts but keeps the category.
            scroll.scroll_count = 4;
            auto panel = column(Category::defense, {"Health"});
            panel.viewport.width = c.width;
            panel.viewport.height = c.height;
            keep_scroll_state_in_line(scroll, panel);
            EXPECT_EQ(scroll.scroll_count, c.kept ? 4u : 0u) << c.width << "x" << c.height;
            EXPECT_EQ(scroll.top || scroll.bottom || scroll.last_layout, c.kept);
            EXPECT_EQ(scroll.category, Category::defense);
        }
    }
}

// The direction turns when no wanted upgrade lies ahead and one lies behind. The shown cards span
// positions 1 to 2: going down, Damage at 0 is behind and nothing wanted is past 2, so it turns
// up. Going up, nothing wanted is before 1 but Critical Factor at 3 is after 2, so it turns down.
TEST(WorkshopScrollState, DirectionTurn) {
    // Attack's list: Damage 0, Attack Speed 1, Critical Chance 2, Critical Factor 3, Range 4.
    const auto shown = column(Category::attack, {"Attack Speed", "Critical Chance"});
    // A card outside the catalog has no position, so there is nothing to measure ahead or behind
    // from and the direction stays. The same holds for a wanted name without a position: it could
    // still lie ahead.
    const auto foreign = column(Category::attack, {"Not An Upgrade"});
    const struct {
        ScrollDirection direction;
        Names wanted;
        const WorkshopPanel* panel;
        ScrollDirection after;
    } cases[] = {
        {ScrollDirection::down, {"Damage", "Critical Chance"}, &shown, ScrollDirection::up},
        {ScrollDirection::down, {"Range"}, &shown, ScrollDirection::down},
        {ScrollDirection::up, {"Critical Factor", "Attack Speed"}, &shown, ScrollDirection::down},
        {ScrollDirection::up, {"Damage"}, &shown, ScrollDirection::up},
        {ScrollDirection::down, {"Damage", "No Such Upgrade"}, &shown, ScrollDirection::down},
        {ScrollDirection::down, {"Damage"}, &foreign, ScrollDirection::down},
    };
    const game_state::GameState state;
    for (const auto& c : cases) {
        ScrollState scroll = fresh_scroll_state(Category::attack);
        scroll.direction = c.direction;
        // Set so that a turn can be seen to clear them. The last layout and the stall count
        // describe progress in the old direction and would give a false end of the list in the new
        // one.
        scroll.last_layout = layout_snapshot(*c.panel);
        scroll.stalled_scrolls = 1;
        const bool turned = turn_scroll_direction(scroll, *c.panel, c.wanted, state);
        EXPECT_EQ(turned, c.after != c.direction) << c.wanted.front();
        EXPECT_EQ(scroll.direction, c.after) << c.wanted.front();
        EXPECT_EQ(scroll.last_layout.has_value(), !turned);
        EXPECT_EQ(scroll.stalled_scrolls, turned ? 0u : 1u);
    }
}

// Pursuit keeps the target's name and a swipe count in the scroll state. The name tells a new
// target, whose count starts at 0, from one already sought, whose count goes on. A changed
// direction also clears the last layout and the stall count.
TEST(WorkshopScrollState, TargetPursuit) {
    const common::MonoTime now = common::MonoTime{} + 500s;
    const OffscreenTarget range{"range", 500.0, ScrollDirection::down};

    ScrollState scroll = fresh_scroll_state(Category::attack);
    scroll.seek_target = "damage";
    scroll.seek_scrolls = 5;
    scroll.last_layout = test::layout_of({"Damage"});
    scroll.stalled_scrolls = 1;
    EXPECT_TRUE(pursue_offscreen_target(scroll, range, now));  // new target, new direction
    EXPECT_EQ(scroll.seek_target, "range");
    EXPECT_EQ(scroll.seek_scrolls, 0u);
    EXPECT_EQ(scroll.direction, ScrollDirection::down);
    EXPECT_FALSE(scroll.last_layout);
    EXPECT_EQ(scroll.stalled_scrolls, 0u);

    scroll.seek_scrolls = 7;
    scroll.last_layout = test::layout_of({"Damage"});
    EXPECT_TRUE(pursue_offscreen_target(scroll, range, now));  // the same: the count stays
    EXPECT_EQ(scroll.seek_scrolls, 7u);
    EXPECT_TRUE(scroll.last_layout);  // no direction change, nothing forgotten

    // Eight swipes without finding the target are the limit: the pursuit ends and the name is
    // barred for 30 s, which leaves other targets their turn.
    scroll.seek_scrolls = 8;
    EXPECT_FALSE(pursue_offscreen_target(scroll, range, now));
    EXPECT_FALSE(scroll.seek_target);
    EXPECT_EQ(scroll.skipped_targets.at("range"), now + 30s);

    // Without a target the old name is dropped too; left in place, it would let a later pursuit
    // resume an old count.
    scroll.seek_target = "range";
    EXPECT_FALSE(pursue_offscreen_target(scroll, std::nullopt, now));
    EXPECT_FALSE(scroll.seek_target);
}

// Both ends of the list are found without being told: the bottom by a screen that stops changing,
// the top by the first catalog upgrade being visible. Each end stores its layout, counts an edge
// and turns the direction.
TEST(WorkshopScrollPlan, EndsOfTheList) {
    // Down: the layout unchanged on two plans in a row is the bottom.
    const auto middle = column(Category::attack, {"Attack Speed", "Critical Chance"});
    ScrollState scroll = fresh_scroll_state(Category::attack);
    scroll.direction = ScrollDirection::down;
    // The first plan has no earlier layout to compare with, so it leaves 0 stalls; the second sees
    // the same cards and makes it 1. Both still swipe down, and the third plan, again unchanged,
    // takes this for the bottom.
    for (int plan = 0; plan < 2; ++plan) {
        ASSERT_TRUE(plan_workshop_scroll(scroll, middle, 350));
        EXPECT_EQ(scroll.stalled_scrolls, static_cast<std::uint32_t>(plan));
        EXPECT_EQ(scroll.direction, ScrollDirection::down);
    }
    EXPECT_EQ(scroll.scroll_count, 2u);
    const auto up = plan_workshop_scroll(scroll, middle, 350);
    ASSERT_TRUE(up);
    EXPECT_LT(up->y1, up->y2);  // now dragging down, back up the list
    EXPECT_EQ(scroll.direction, ScrollDirection::up);
    ASSERT_TRUE(scroll.bottom);
    EXPECT_TRUE(same_card_layout(*scroll.bottom, layout_snapshot(middle)));
    EXPECT_EQ(scroll.edges_reached, 1u);
    EXPECT_EQ(scroll.stalled_scrolls, 0u);
    EXPECT_FALSE(scroll.last_layout);
    EXPECT_EQ(scroll.scroll_count, 1u);  // restarted, then this swipe

    // Up with the category's first upgrade on screen: the top.
    const auto top = column(Category::attack, {"Damage", "Attack Speed"});
    ScrollState rising = fresh_scroll_state(Category::attack);
    // Taps on this screen and the rotation are set beforehand to show that reaching an end clears
    // them.
    rising.taps_on_screen = 4;
    rising.rotating = true;
    const auto down = plan_workshop_scroll(rising, top, 350);
    ASSERT_TRUE(down);
    EXPECT_GT(down->y1, down->y2);
    EXPECT_TRUE(rising.top);
    EXPECT_EQ(rising.direction, ScrollDirection::down);
    EXPECT_EQ(rising.taps_on_screen, 0u);
    EXPECT_FALSE(rising.rotating);

    // Top and bottom both this screen: the whole list fits, no swipe.
    ScrollState whole =
        test::scroll_state(Category::attack, layout_snapshot(top), layout_snapshot(top));
    // The count of 9 shows that the finished pass restarts it at 0, with no swipe added.
    whole.scroll_count = 9;
    EXPECT_EQ(plan_workshop_scroll(whole, top, 350), std::nullopt);
    EXPECT_EQ(whole.scroll_count, 0u);
    EXPECT_EQ(whole.edges_reached, 1u);
}

// K is the spacing of the cards, P the length of the drag (half of K) and Q its upper end. Around
// the viewport's middle, 300 + 900 / 2 = 750, a drag of 150 runs between 675 and 825. Going down
// the list drags from the larger y to the smaller; going up swaps the two.
TEST(WorkshopScrollPlan, Geometry) {
    const auto buttons = [](std::vector<int> tops, int viewport_height) {
        std::vector<WorkshopRow> rows;
        for (int top : tops) {
            // Range is not attack's first upgrade. With Damage here, the upward case would see the
            // top and turn round instead of swiping up.
            auto row = test::workshop_row("Range", 10.0);
            // Tops may come in any order: 700, 400, 450 sort to gaps of 50 and 250, and the 50 is
            // passed over because it is less than a button's height of 120.
            row.button = common::Bounds{600, top, 120, 120};
            rows.push_back(row);
        }
        auto panel = test::workshop_panel(Category::attack, std::move(rows));
        panel.viewport = common::Bounds{0, 300, 1000, viewport_height};
        return panel;
    };
    const struct {
        WorkshopPanel panel;
        ScrollDirection direction;
        std::int32_t duration;
        adb::Swipe swipe;
    } cases[] = {
        // d 120, K 300, P 150, Q 675.
        {buttons({400}, 900), ScrollDirection::down, 350, {540, 825, 540, 675, 350}},
        {buttons({400}, 900), ScrollDirection::up, 350, {540, 675, 540, 825, 350}},
        // K 250 (50 is not more than a button), P 125, Q 688.
        {buttons({700, 400, 450}, 900), ScrollDirection::down, 900, {540, 813, 540, 688, 900}},
        // P at least 1: Q = 1 + 300.
        {buttons({400}, 2), ScrollDirection::down, 100, {540, 302, 540, 301, 100}},
    };
    for (const auto& c : cases) {
        ScrollState scroll = fresh_scroll_state(Category::attack);
        scroll.direction = c.direction;
        EXPECT_EQ(plan_workshop_scroll(scroll, c.panel, c.duration), c.swipe)
            << adb::input_action_text(c.swipe);
    }
}

// The check itself restarts the count when it reports the limit, so asking twice gives true and
// then false. Below the limit it changes nothing.
TEST(WorkshopScrollPlan, LimitAfterSixtySwipes) {
    ScrollState scroll = fresh_scroll_state(Category::attack);
    scroll.scroll_count = 59;
    EXPECT_FALSE(scroll_limit_reached(scroll));
    EXPECT_EQ(scroll.scroll_count, 59u);
    scroll.scroll_count = 60;
    EXPECT_TRUE(scroll_limit_reached(scroll));
    EXPECT_EQ(scroll.scroll_count, 0u);
}

}  // namespace
}  // namespace corvane::automations
