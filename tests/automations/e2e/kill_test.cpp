// The engine killed with SIGKILL at each step of a claim, then started again on the same database,
// config and simulated game: battle_engine_child runs it in a process of its own, holding at the
// step named. Across both children's lines, the device's journal and the database file afterwards:
// the file is sound, every claim the first child emitted is stored with its id, and no tap is
// stored twice or sent twice.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "automations/battle/nuke_fleet.hpp"
#include "automations/claims/claim_frame.hpp"
#include "automations/claims/claim_store.hpp"
#include "automations/registry_table.hpp"
#include "daily_gems/store_templates.hpp"
#include "db/claims.hpp"
#include "db/settings.hpp"
#include "support/run_screens.hpp"
#include "support/screen_templates.hpp"
#include "support/simulated_game/engine_child.hpp"
#include "support/simulated_game/run_flow_screens.hpp"
#include "support/simulated_game/screens.hpp"
#include "support/simulated_game/timeline.hpp"
#include "support/sqlite_file.hpp"
#include "support/templates_folder.hpp"
#include "support/test_frame.hpp"
#include "support/wave_lines.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

// How long a second child is watched, in the device's captures, to show it taps nothing: longer
// than any delay of the automations under test.
constexpr auto quiet_span = 6s;

using test::EngineChild;
using KillFiles = test::ChildFiles;

// kill() reports its result in the shell's form, 128 plus the signal number, so 137 for SIGKILL
// (9). Any other value means the child ended in some other way, and the kill point the test asked
// for was not reached.
void expect_killed(EngineChild& child) {
    EXPECT_EQ(child.kill(), 128 + SIGKILL);
}

// The child is a process of its own, so its stderr is carried into the failure message to show why
// it ended with something other than 0.
void expect_finished(EngineChild& child) {
    EXPECT_EQ(child.finish(), 0) << child.stderr_text();
}

// What holds in every row: the file opens and is sound, each claim the first child emitted is
// stored under its claim_id, and no two rows share an id.
void expect_store_sound(KillFiles& files, const EngineChild& first) {
    test::SqliteFile raw(files.files.file);
    EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
    const std::vector<db::ClaimRecord> rows = files.claims();
    std::set<std::int64_t> ids;
    for (const auto& row : rows)
        EXPECT_TRUE(ids.insert(row.id).second) << "claim id " << row.id << " stored twice";
    // The check runs one way only: an emitted claim must have its row, while a row without an
    // emitted line is accepted, since a child may be killed after the store and before the line.
    for (const auto& claim : first.emitted("claim")) {
        // An ASSERT in a void helper returns from the helper alone. The calling test goes on after
        // it, though already marked as failed.
        ASSERT_TRUE(claim["claim_id"].is_number_integer()) << claim.dump();
        EXPECT_TRUE(ids.contains(claim["claim_id"].get<std::int64_t>())) << claim.dump();
    }
}

// Minimum and maximum get the same number, so the delay is exact rather than drawn from a range.
// The templates' text is inserted inside the static_gem mapping, so it has to consist of indented
// keys and end with a newline, or the moving_gem key after it would not start a mapping of its
// own.
std::string gem_config(int delay_secs) {
    return "static_gem:\n  enabled: true\n  claim_delay_min: " + std::to_string(delay_secs) +
           "\n  claim_delay_max: " + std::to_string(delay_secs) + "\n  post_claim_cooldown: 10\n" +
           test::static_gem_templates_yaml() + "moving_gem:\n  enabled: false\n";
}

// One kill point and what must follow from it. The number after the colon in `hold` picks which
// passing of that step to stop at, so "after_tap:1" stops after the first tap.
struct GemKill {
    const char* hold;
    bool tapped_again;  // the second child finds the gem and taps it
    // Claims in the database once both children are done, whichever of them stored the row.
    std::size_t rows;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of GemKill; without it a failing row would be printed as raw bytes.
void PrintTo(const GemKill& row, std::ostream* out) {
    *out << row.hold;
}

class StaticGemKill : public ::testing::TestWithParam<GemKill> {};

// The simulated device outlives the first child, and so does the database. The second child
// therefore begins on the screen the kill left behind: still "battle_gem" when no tap was sent,
// already "battle" when one was.
TEST_P(StaticGemKill, OneTapAndAtMostItsOneRowAcrossBothChildren) {
    const GemKill row = GetParam();
    test::write_battle_templates();
    KillFiles files(gem_config(3));
    cv::Rect box;
    files.device().add_screen("battle", test::battle_screen());
    // static_gem_screen writes the gem's rectangle into `box`, so this line has to come before the
    // tap rule that uses it.
    files.device().add_screen("battle_gem", test::static_gem_screen({540, 1200}, box));
    files.device().set_start("battle_gem");
    files.device().add_tap("battle_gem", test::grown(box, 10), "battle");

    EngineChild first(files, "static_gem", row.hold);
    // The "held " line says that the child has stopped at the step. Killing before it appears
    // would hit the child at an arbitrary moment instead of the one the row names.
    ASSERT_TRUE(first.wait_line("held ")) << first.text() << files.journal_text();
    expect_killed(first);

    EngineChild second(files, "static_gem", "");
    // A claim that is expected can be waited for and ends the wait at once. The absence of a tap
    // can only be shown by letting captures go by, so the other rows run for the whole of
    // quiet_span.
    if (row.tapped_again)
        ASSERT_TRUE(second.wait([&](const auto&) { return !second.emitted("claim").empty(); }))
            << second.text() << files.journal_text();
    else
        ASSERT_TRUE(second.run_for(quiet_span)) << second.text() << files.journal_text();
    expect_finished(second);

    const auto taps = files.taps();
    // One tap across both children in every row: for "before_tap:1" the second child sends it, for
    // the other two the first child already has. It is an ASSERT because taps[0] is read next.
    ASSERT_EQ(taps.size(), 1u) << files.journal_text();
    EXPECT_EQ(taps[0].device->to, "battle");
    // Counted from the second child's own lines, this tells which child tapped, which the journal
    // total of one does not.
    EXPECT_EQ(second.count("before_tap"), row.tapped_again ? 1u : 0u) << second.text();
    EXPECT_EQ(files.claims().size(), row.rows);
    expect_store_sound(files, first);
    for (const auto& claim : second.emitted("claim"))
        EXPECT_EQ(claim["automation"], "static_gem");
}

INSTANTIATE_TEST_SUITE_P(AtEachStep, StaticGemKill,
                         ::testing::Values(GemKill{"before_tap:1", true, 1},  // nothing sent
                                           GemKill{"after_tap:1", false,
                                                   0},  // sent, stored after the tap: lost
                                           GemKill{"emitted:1", false, 1}),  // stored and emitted
                         [](const ::testing::TestParamInfo<GemKill>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so the colon is replaced: "before_tap:1" becomes
                             // "before_tap_1".
                             std::string name = info.param.hold;
                             std::replace(name.begin(), name.end(), ':', '_');
                             return name;
                         });

// By the "emitted" step both the tap and the row exist. The second child then finds "battle",
// which has no retry button to tap, so one tap and one row must remain.
TEST(RestartRunKill, KilledAfterTheRestartIsStoredTheNewRunIsLeftAlone) {
    test::write_run_flow_templates();
    KillFiles files("moving_gem:\n  enabled: false\n");
    const test::RunFlowScreen battle = test::nuke_battle_screen(false);
    const test::ResultsScreen results = test::results_screen();
    files.device().add_screen("battle", battle.image);
    files.device().add_screen("results", results.image);
    files.device().set_start("results");
    files.device().add_tap("results", test::rect_of(results.retry), "battle");
    // Half a second lies well inside the six seconds the second child is watched, so a second
    // restart would have time to show itself.
    files.store_setting("automation.restart_run.settings", json::Value{{"delay_secs", 0.5}});

    EngineChild first(files, "restart_run", "emitted:1");
    ASSERT_TRUE(first.wait_line("held ")) << first.text() << files.journal_text();
    expect_killed(first);
    EngineChild second(files, "restart_run", "");
    ASSERT_TRUE(second.run_for(quiet_span)) << second.text() << files.journal_text();
    expect_finished(second);

    const auto taps = files.taps();
    ASSERT_EQ(taps.size(), 1u) << files.journal_text();
    EXPECT_EQ(taps[0].device->screen, "results");
    const auto rows = files.claims();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].automation_name, "restart_run");
    EXPECT_EQ(rows[0].template_name, "run_retry");
    expect_store_sound(files, first);
}

TEST(MovingGemKill, KilledAfterItsTapTheGemIsGoneAndNothingIsStored) {
    test::write_battle_templates();
    // The orbit's middle is given here as fractions of the screen and below as the pixel point
    // `centre`, about which the gems are drawn. The two describe one point and have to be changed
    // together.
    KillFiles files("moving_gem:\n  enabled: true\n  orbit_center: {x: 0.5, y: 0.5}\n" +
                    test::moving_gem_templates_yaml());
    const cv::Point2d centre{540.0, 1200.0};
    constexpr int screens = 40;
    files.device().add_screen("battle", test::battle_screen());
    test::Timeline timeline(files.device());
    // The gem's angle runs from 150 to 150 + 2.5 * 39 = 247.5 in 40 screens. At 250 ms each that
    // is 10 a second, and the last screen is reached after 39 * 250 ms = 9.75 s.
    for (int i = 0; i < screens; ++i) {
        cv::Rect box;
        const std::string name = "orbit_" + std::to_string(i);
        const cv::Point at = test::orbit_point(centre, 300.0, 150.0 + 2.5 * i);
        files.device().add_screen(name, test::moving_gem_screen(at, box));
        // The margin is 30 pixels, against 10 for the static gem, because this gem moves on
        // between the capture a tap is aimed from and the tap's arrival. A hit leads to "battle",
        // which the timeline does not move on from, so the gem never returns.
        files.device().add_tap(name, test::grown(box, 30), "battle");
        // The last screen gets no successor, as there is no "orbit_40"; it stays up until it is
        // tapped.
        if (i + 1 < screens)
            timeline.hold(name, 250ms, "orbit_" + std::to_string(i + 1));
    }
    files.device().set_start("orbit_0");
    timeline.start();

    EngineChild first(files, "moving_gem", "after_tap:1");
    ASSERT_TRUE(first.wait_line("held ")) << first.text() << files.journal_text();
    expect_killed(first);
    EngineChild second(files, "moving_gem", "");
    ASSERT_TRUE(second.run_for(quiet_span)) << second.text() << files.journal_text();
    expect_finished(second);
    timeline.stop();

    const auto taps = files.taps();
    ASSERT_EQ(taps.size(), 1u) << files.journal_text();
    EXPECT_EQ(taps[0].device->to, "battle") << "the tap missed the gem";
    EXPECT_EQ(second.count("before_tap"), 0u) << second.text();
    // The kill fell between the tap and the store, so the claim is lost. The second child sees no
    // gem and has nothing from which to make the row up later.
    EXPECT_TRUE(files.claims().empty());
    expect_store_sound(files, first);
}

// nuke_fleet over waves 2483 to 2497 of tier 14, the Nuke ready, 1.5 s a wave on the timeline; its
// tap spends the Nuke.
class NukeFleetKill : public ::testing::Test {
protected:
    // The names form two parallel tracks, "wave_2483" with the Nuke ready and "wave_2483_spent"
    // without it. Screens, tap rules, holds and tests all have to build them here to agree.
    static std::string wave_screen(std::int64_t wave, bool ready) {
        return "wave_" + std::to_string(wave) + (ready ? "" : "_spent");
    }

    NukeFleetKill() : files("moving_gem:\n  enabled: false\n"), timeline(files.device()) {
        test::write_run_flow_templates();
        // The HUD marker's top edge, as the scene probe reports it.
        const double marker_y = (test::screen_height * 0.30 - 20) / test::screen_height;
        // Filled by `draw`, and only when the Nuke is drawn. The ready screen of a wave therefore
        // has to be drawn before that wave's tap rule reads the rectangle; drawing the spent one
        // leaves it as it was.
        common::Bounds nuke;
        const auto draw = [&](std::int64_t wave, bool ready) {
            test::ScreenFrame screen(test::screen_width, test::screen_height);
            test::paste_hud(screen);
            test::paste_menu_button(screen, false);
            if (ready)
                nuke = test::paste_ringed(screen, "nuke.png", 480, 1940, test::ring_green);
            test::paste_wave_lines(screen.colour(), wave, 14, marker_y, test::screen_width - 120);
            return screen.colour().clone();
        };
        // Time moves along a track and a tap crosses from ready to spent on the same wave; no rule
        // leads back. The 14 steps take 21 s, and wave 2495 comes after 12 of them, 18 s in. Wave
        // 2497 has no hold, so the story rests there.
        for (std::int64_t wave = 2483; wave <= 2497; ++wave) {
            for (bool ready : {true, false}) {
                files.device().add_screen(wave_screen(wave, ready), draw(wave, ready));
                if (wave < 2497)
                    timeline.hold(wave_screen(wave, ready), 1500ms, wave_screen(wave + 1, ready));
            }
            files.device().add_tap(wave_screen(wave, true), test::rect_of(nuke),
                                   wave_screen(wave, false));
        }
        files.device().set_start(wave_screen(2483, true));
        files.store_setting("automation.nuke_fleet.settings",
                            json::Value{{"tier", "auto"}, {"match_threshold", 0.8}});
    }

    std::size_t nuke_taps() const { return files.taps().size(); }

    // Members are built in the order declared. `timeline` is made from files.device(), so `files`
    // has to come first, which also makes it the last to be destroyed.
    KillFiles files;
    test::Timeline timeline;
};

TEST_F(NukeFleetKill, KilledAfterTheTapBeforeTheStoreTheSpentNukeIsNotTappedAgain) {
    EngineChild first(files, "nuke_fleet", "after_tap:1");
    // The waves start only once the child is up, so a slow start uses up none of the time before
    // the fleet's wave.
    ASSERT_TRUE(first.wait_line("started")) << first.text();
    timeline.start();
    ASSERT_TRUE(first.wait_line("held ")) << first.text() << files.journal_text();
    expect_killed(first);
    // The key may be absent or hold null, and both mean that no wave was recorded. The value is
    // kept to show later that the second child did not alter it either.
    const std::optional<json::Value> before = files.setting(nuke_fleet_wave_key);
    EXPECT_TRUE(!before || before->is_null()) << (before ? before->dump() : "absent");

    EngineChild second(files, "nuke_fleet", "");
    ASSERT_TRUE(second.run_for(quiet_span)) << second.text() << files.journal_text();
    expect_finished(second);
    timeline.stop();

    // With no wave stored, it is the screen that prevents a second tap: the story has crossed to
    // the spent track, where no Nuke is drawn.
    ASSERT_EQ(nuke_taps(), 1u) << files.journal_text();
    EXPECT_EQ(second.count("before_tap"), 0u) << second.text();
    EXPECT_EQ(files.setting(nuke_fleet_wave_key), before);
    expect_store_sound(files, first);
}

TEST_F(NukeFleetKill, KilledAfterTheWaveIsStoredAReadyNukeIsNotFiredAgain) {
    EngineChild first(files, "nuke_fleet", "emitted:1");
    ASSERT_TRUE(first.wait_line("started")) << first.text();
    timeline.start();
    ASSERT_TRUE(first.wait_line("held ")) << first.text() << files.journal_text();
    expect_killed(first);
    const auto fired = first.emitted("nuke_fleet_fired");
    ASSERT_EQ(fired.size(), 1u) << first.text();
    ASSERT_TRUE(fired[0]["wave"].is_number_integer()) << fired[0].dump();
    const std::int64_t wave = fired[0]["wave"].get<std::int64_t>();
    // The wave is not fixed, since it depends on which capture the fleet acted on. Anything from
    // 2495 up to the last drawn wave, 2497, is possible, so the tests below work from the wave
    // reported.
    EXPECT_GE(wave, 2495);
    EXPECT_EQ(files.setting(nuke_fleet_wave_key), json::Value(wave));

    // The Nuke ready again within the fleet's window: the stored wave keeps it unfired.
    timeline.stop();
    // The timeline is stopped first, or it could move the screen set here. Fired on 2496, the next
    // screen is 2497; fired on 2497, it stays 2497, because no later wave was drawn. The explicit
    // template argument is needed as `wave + 1` and 2497 differ in type.
    files.device().set_screen(wave_screen(std::min<std::int64_t>(wave + 1, 2497), true));
    EngineChild second(files, "nuke_fleet", "");
    ASSERT_TRUE(second.run_for(quiet_span)) << second.text() << files.journal_text();
    expect_finished(second);

    ASSERT_EQ(nuke_taps(), 1u) << files.journal_text();
    EXPECT_EQ(second.count("before_tap"), 0u) << second.text();
    EXPECT_EQ(files.setting(nuke_fleet_wave_key), json::Value(wave));
    expect_store_sound(files, first);
}

// farm_nuke killed part-way through its exit chain: a farm cycle keeps nothing stored, so the
// second child starts from the first phase on whatever the screen shows.
TEST(FarmNukeKill, KilledAfterTheExitTapTheDialogIsCancelledAndNothingSurrendered) {
    test::write_run_flow_templates();
    KillFiles files("moving_gem:\n  enabled: false\n");
    const test::NukeFlowScreens screens;
    screens.add_to(files.device());
    screens.add_cycle_taps(files.device());
    files.device().set_start("nuke_ready");
    files.store_setting("automation.farm_nuke.settings",
                        json::Value{{"nuke_delay_secs", 0}, {"click_delay_secs", 1}});

    // The third tap is the one from "menu" to "exit", so the first child dies with the exit dialog
    // open and the surrender not yet sent.
    EngineChild first(files, "farm_nuke", "after_tap:3");
    ASSERT_TRUE(first.wait_line("held ")) << first.text() << files.journal_text();
    expect_killed(first);
    EngineChild second(files, "farm_nuke", "");
    // The first wait makes sure the second child has acted on the dialog; the quiet run after it
    // shows that nothing follows, a surrender least of all.
    ASSERT_TRUE(second.wait([&](const auto&) { return second.count("after_tap") >= 1; }))
        << second.text() << files.journal_text();
    ASSERT_TRUE(second.run_for(quiet_span)) << second.text() << files.journal_text();
    expect_finished(second);

    // Each tap becomes "from>to", with "-" where the journal has no screen. The first three moves
    // belong to the first child. The fourth is the second child's: "exit>nuke_spent" is the
    // cancel, where "exit>results" would be a surrender.
    std::vector<std::string> moves;
    for (const auto& tap : files.taps())
        moves.push_back(tap.device->screen.value_or("-") + ">" + tap.device->to.value_or("-"));
    EXPECT_EQ(moves, (std::vector<std::string>{"nuke_ready>nuke_spent", "nuke_spent>menu",
                                               "menu>exit", "exit>nuke_spent"}))
        << files.journal_text();
    const auto actions = second.emitted("farm_nuke_action");
    ASSERT_EQ(actions.size(), 1u) << second.text();
    EXPECT_EQ(actions[0]["action"], "cancel_exit");
    EXPECT_TRUE(files.claims().empty());
}

TEST(FarmNukeKill, KilledAfterTheSurrenderTheResultsRuleRestartsWithoutACycle) {
    test::write_run_flow_templates();
    KillFiles files("moving_gem:\n  enabled: false\n");
    const test::NukeFlowScreens screens;
    screens.add_to(files.device());
    screens.add_cycle_taps(files.device());
    files.device().set_start("nuke_ready");
    files.store_setting("automation.farm_nuke.settings",
                        json::Value{{"nuke_delay_secs", 0}, {"click_delay_secs", 1}});

    // The fourth tap is the surrender itself, so the second child starts on the results screen
    // without knowing how the run ended.
    EngineChild first(files, "farm_nuke", "after_tap:4");
    ASSERT_TRUE(first.wait_line("held ")) << first.text() << files.journal_text();
    expect_killed(first);
    // The second child restarts the run and, on the new run's ready Nuke, begins a new flow.
    EngineChild second(files, "farm_nuke", "");
    // The child is finished as soon as two actions are seen, and a third may slip in before it
    // stops. For that reason the size is checked as a minimum and only the first two actions are
    // compared.
    ASSERT_TRUE(second.wait([&](const auto&) {
        return second.emitted("farm_nuke_action").size() >= 2;
    })) << second.text()
        << files.journal_text();
    expect_finished(second);

    std::vector<std::string> actions;
    for (const auto& action : second.emitted("farm_nuke_action"))
        actions.push_back(action["action"].get<std::string>());
    ASSERT_GE(actions.size(), 2u) << second.text();
    EXPECT_EQ(actions[0], "restart");
    EXPECT_EQ(actions[1], "activate_nuke");
    EXPECT_TRUE(second.emitted("farm_nuke_cycle_confirmed").empty()) << second.text();
    // The comparison adds 1 or 0 for each tap. A tap without a screen compares unequal to the text
    // and so adds nothing.
    std::size_t surrenders = 0;
    for (const auto& tap : files.taps())
        surrenders += tap.device->screen == "exit" && tap.device->to == "results";
    EXPECT_EQ(surrenders, 1u) << files.journal_text();
}

// The store screen of the test claim, 720 x 1280: the heading, the return button and, while
// `offer`, the daily free offer under its gem icon and label.
cv::Mat store_screen(bool offer, common::Bounds* offer_box) {
    test::ScreenFrame frame(720, 1280);
    const auto paste = [&](const char* name, int x, int y) {
        return frame.paste(test::template_texture(name), 720, x, y);
    };
    paste("store_heading.png", 300, 100);
    paste("store_return.png", 300, 1150);
    // `offer_box` is written only when the offer is drawn and the pointer is not null; otherwise
    // the caller's rectangle stays untouched.
    if (offer) {
        paste("daily_gem_icon.png", 400, 300);
        paste("daily_free_label.png", 400, 350);
        const common::Bounds box = paste("daily_free_offer.png", 400, 400);
        if (offer_box)
            *offer_box = box;
    }
    return frame.colour().clone();
}

// IntentThenTap writes its intent, then taps: killed after the write nothing was sent, killed after
// the tap one was; either way the second child meets the stored intent and sends nothing.
class IntentKill : public ::testing::TestWithParam<const char*> {};

TEST_P(IntentKill, TheStoredIntentIsNeverTappedAgain) {
    // Held as a std::string so that the comparison with "after_write:1" further down is one of
    // text; on the plain pointer it would compare addresses.
    const std::string hold = GetParam();
    for (const auto& file : daily_gems::store_template_files)
        test::write_template(file.name);
    // The store templates are shared by the whole test process, so they are reset after the files
    // are written, not before.
    daily_gems::store_templates().reset_for_tests();
    KillFiles files("moving_gem:\n  enabled: false\n");
    common::Bounds offer;
    files.device().add_screen("store", store_screen(true, &offer));
    files.device().add_screen("store_spent", store_screen(false, nullptr));
    files.device().set_start("store");
    files.device().add_tap("store", test::rect_of(offer), "store_spent");

    EngineChild first(files, "intent_then_tap", hold);
    ASSERT_TRUE(first.wait_line("held ")) << first.text() << files.journal_text();
    expect_killed(first);
    const std::string key = progress_key(claim_daily_gems_id, "SIM123");
    // The stored record is the same for both kill points, so it cannot tell the second child
    // whether the tap went out. The extra parentheses keep the commas inside the braces from
    // splitting the macro's arguments.
    EXPECT_EQ(files.setting(key), (json::Value{{"intent", "tapped"}}));
    // After "after_write:1" the offer is still on screen and tappable, so only the stored intent
    // holds the second child back. After "after_tap:1" the offer is gone as well.
    const std::size_t sent = hold == "after_write:1" ? 0u : 1u;
    EXPECT_EQ(files.taps().size(), sent) << files.journal_text();

    EngineChild second(files, "intent_then_tap", "");
    ASSERT_TRUE(second.run_for(quiet_span)) << second.text() << files.journal_text();
    expect_finished(second);
    EXPECT_EQ(files.taps().size(), sent) << files.journal_text();
    EXPECT_EQ(second.count("before_tap"), 0u) << second.text();
    EXPECT_EQ(files.setting(key), (json::Value{{"intent", "tapped"}}));
    expect_store_sound(files, first);
}

INSTANTIATE_TEST_SUITE_P(AtEachStep, IntentKill, ::testing::Values("after_write:1", "after_tap:1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), ':', '_');
                             return name;
                         });

// --wall-offset-secs moves the child's wall clock a day on: the claim it stores carries that day.
TEST(WallOffset, TheSecondChildStoresItsClaimADayLater) {
    test::write_battle_templates();
    KillFiles files(gem_config(0));
    cv::Rect box;
    files.device().add_screen("battle", test::battle_screen());
    files.device().add_screen("battle_gem", test::static_gem_screen({540, 1200}, box));
    files.device().set_start("battle_gem");
    files.device().add_tap("battle_gem", test::grown(box, 10), "battle");

    // 86,400 s is 24 hours. The empty hold lets the child run through without stopping at a step.
    EngineChild child(files, "static_gem", "", 86'400.0);
    ASSERT_TRUE(child.wait([&](const auto&) { return !child.emitted("claim").empty(); }))
        << child.text() << files.journal_text();
    expect_finished(child);
    const auto rows = files.claims();
    ASSERT_EQ(rows.size(), 1u);
    // Stored texts are ISO 8601 in UTC, which compare as the instants do.
    const auto iso = [](std::chrono::system_clock::time_point at) {
        // Fractions of a second are dropped here, which does not matter against limits that lie an
        // hour to either side of the expected time.
        const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
        return std::string(text);
    };
    const auto now = std::chrono::system_clock::now();
    // The claim was stored shortly before `now` was read, so its time lies a little under now + 24
    // h. The limits of 23 and 25 hours leave room for that and still rule out an offset that was
    // ignored or applied twice.
    EXPECT_GT(rows[0].timestamp, iso(now + 23h));
    EXPECT_LT(rows[0].timestamp, iso(now + 25h));
}

}  // namespace
}  // namespace corvane::automations
