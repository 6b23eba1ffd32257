// The game controls through the command layer on the simulated device: the listing answered
// inline, and controls run on the device's drawn screens through the real link over the fake adb
// (its journal shows what reached the device), with the input coordinator's epoch guard.

#include "commands/game_control_commands.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "adb/input_coordinator.hpp"
#include "commands/device_fixture.hpp"
#include "commands/reply_recorder.hpp"
#include "game_controls/control_execution.hpp"
#include "game_controls/control_link.hpp"
#include "game_controls/event_missions_templates.hpp"
#include "game_controls/run_screen_templates.hpp"
#include "missions/missions_templates.hpp"
#include "resources/resource_paths.hpp"
#include "support/event_screens.hpp"
#include "support/moving_frames.hpp"
#include "support/run_screens.hpp"
#include "support/screen_templates.hpp"
#include "support/temp_dir.hpp"
#include "support/templates_folder.hpp"
#include "support/test_frames.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::commands {
namespace {

using json::Value;
using testing::DeviceFixture;

// Counts journal lines that contain the part, not the number of times it occurs. "shell input"
// therefore counts taps and swipes together, while a full command text counts that one gesture.
std::size_t count_of(const std::vector<std::string>& journal, const std::string& part) {
    return static_cast<std::size_t>(std::count_if(
        journal.begin(), journal.end(),
        [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// Gives each test a device that shows a battle with a ready nuke, plus a second screen with a
// claim button. The template caches and the input coordinator belong to the process, not to this
// object, so they are reset around the tests.
class GameControlCommands : public ::testing::Test {
protected:
    // The template images are written first and the caches are reset afterwards, so the first
    // lookup in a test works from these files and not from what an earlier test had loaded or
    // missed.
    void SetUp() override {
        const auto& folder = test::templates_folder();
        cv::imwrite((folder / "stats.png").string(), test::stats_template());
        test::write_template("missions_menu_closed.png");
        test::write_run_screen_templates(folder);
        test::write_event_templates();
        test::write_template("claim_button.png", {120, 60});
        game_controls::run_screen_templates().reset_for_tests();
        game_controls::event_missions_templates().reset_for_tests();
        vision::testing::reset_shared_scale_table();
        // Clears the coordinator's state, such as a gesture still marked as active, which would
        // make the first input of the next test fail.
        adb::testing::reset_input_coordinator();
        test::ScreenFrame battle(1080, 2400);
        test::paste_hud(battle);
        test::paste_menu_button(battle, false);
        // Keeps the box where the ringed nuke was drawn, from which a test works out where the tap
        // should land.
        nuke = test::paste_ringed(battle, "nuke.png", 880, 2000, test::ring_green);
        world.adb.device().add_screen("battle", battle.colour());
        test::ScreenFrame claim(1080, 2400, 31);
        // The button is 120 by 60 with its corner at (400, 1000), so its centre is (460, 1030),
        // the point the claim tests look for in the journal.
        claim_box =
            claim.paste(test::template_texture("claim_button.png", {120, 60}), 1080, 400, 1000);
        world.adb.device().add_screen("claim", claim.colour());
        world.adb.device().set_start("battle");
    }
    // One test leaves a manual gesture marked as active on purpose. Without this reset, tests of
    // other suites in the same process would find their input refused.
    void TearDown() override { adb::testing::reset_input_coordinator(); }

    DeviceFixture world;
    common::Bounds nuke;
    common::Bounds claim_box;
};

// Unlike the controls, the listing needs no device work, so it is answered inside dispatch.
TEST_F(GameControlCommands, ListingAnsweredInline) {
    auto made = testing::make_call("list_game_controls");
    EXPECT_TRUE(world.dispatcher->dispatch(std::move(made.call)));
    // Read before the wait: a reply that came later from a worker thread could still be missing
    // here.
    EXPECT_EQ(made.recorder->count(), 1);
    const auto reply = made.recorder->wait();
    ASSERT_TRUE(reply && *reply);
    ASSERT_TRUE(reply->value().is_array());
    // The number of controls and their order are both part of the answer, so a control added ahead
    // of nuke changes the two expectations.
    EXPECT_EQ(reply->value().size(), 38u);
    EXPECT_EQ(reply->value()[13]["key"], "nuke");
    EXPECT_EQ(reply->value()[13]["template_exists"], true);
}

// Nuke is found by observing the run screen, and the tap carries the input epoch of that
// observation. With no other input in between it goes through.
TEST_F(GameControlCommands, NukeIsTappedThroughTheEpochGuard) {
    const auto reply = world.call("execute_game_control", Value{{"action", "nuke"}});
    ASSERT_TRUE(reply) << reply.error();
    const Value& body = *reply;
    ASSERT_EQ(body["ok"], true) << body.dump();
    const int x = nuke.x + nuke.width / 2;
    const int y = nuke.y + nuke.height / 2;
    // A tolerance of 3 pixels around the centre is left because the position comes from matching
    // the image, not from the drawn box.
    EXPECT_NEAR(body["x"].get<int>(), x, 3);
    EXPECT_NEAR(body["y"].get<int>(), y, 3);
    // A tap sent for an observed control has no dry_run value in its reply, whereas the claim
    // control, which taps by template, reports false.
    EXPECT_TRUE(body["dry_run"].is_null());
    EXPECT_TRUE(body["error"].is_null());
    // The journal line is built from the coordinates in the reply, so it also proves that the
    // reported point is the one that was tapped.
    const std::string tap = "shell input tap " + std::to_string(body["x"].get<int>()) + " " +
                            std::to_string(body["y"].get<int>());
    EXPECT_EQ(count_of(world.journal(), tap), 1u) << ::testing::PrintToString(world.journal());
}

// Action names are case-sensitive. An unknown name is answered with "ok" false, while an argument
// of the wrong type is rejected as a call.
TEST_F(GameControlCommands, ArgumentsAndUnknownActions) {
    EXPECT_EQ(world.reply("execute_game_control", Value{{"action", "Nuke"}}),
              R"({"error":"Unknown game action: Nuke","ok":false})");
    // The name is looked up before the device is touched, so not even a screenshot is taken.
    EXPECT_EQ(count_of(world.journal(), "screencap"), 0u);
    const std::string rejected = world.reply("execute_game_control", Value{{"action", 5}});
    EXPECT_TRUE(
        rejected.starts_with("rejected: invalid args `action` for command "
                             "`execute_game_control`"))
        << rejected;
}

// Runs a template-based control for real and then as a dry run, and an observed one as a dry run
// too. A dry run still looks for its target and reports it but sends nothing.
TEST_F(GameControlCommands, RegistryTapAndItsDryRun) {
    world.adb.device().set_screen("claim");
    const auto reply = world.call("execute_game_control", Value{{"action", "claim"}});
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_EQ((*reply)["ok"], true) << reply->dump();
    EXPECT_EQ((*reply)["template"], "claim_button.png");
    EXPECT_EQ((*reply)["dry_run"], false);
    // 400 + 120 / 2 = 460 and 1000 + 60 / 2 = 1030, the middle of the drawn button.
    EXPECT_EQ(count_of(world.journal(), "shell input tap 460 1030"), 1u)
        << ::testing::PrintToString(world.journal());

    world.set("dry_run", true);
    const auto dry = world.call("execute_game_control", Value{{"action", "claim"}});
    ASSERT_TRUE(dry);
    EXPECT_EQ((*dry)["dry_run"], true);
    EXPECT_EQ((*dry)["template"], "claim_button.png");
    // The count stays at 1, the real tap from before the setting was changed.
    EXPECT_EQ(count_of(world.journal(), "shell input"), 1u);
    world.adb.device().set_screen("battle");
    const auto dry_nuke = world.call("execute_game_control", Value{{"action", "nuke"}});
    ASSERT_TRUE(dry_nuke);
    EXPECT_EQ((*dry_nuke)["dry_run"], true) << dry_nuke->dump();
    EXPECT_EQ(count_of(world.journal(), "shell input"), 1u);
    // Last: a template's miss holds back its full sweep over this frame size for 5 s, so a
    // run-screen read of another screen right after it would find no nuke.
    world.adb.device().set_screen("claim");
    const auto observed = world.call("execute_game_control", Value{{"action", "surrender"}});
    ASSERT_TRUE(observed);
    EXPECT_EQ((*observed)["ok"], false);  // no surrender on the claim screen
}

// The real link, with an input sent by someone else while the screenshot is taken.
class InterruptedLink final : public game_controls::GameControlLink {
public:
    // Does the real work; the overrides below pass their calls on to it, and only the screenshot
    // has something added.
    game_controls::DeviceGameControlLink device;
    // While this is true, each screenshot is followed by a foreign tap, not just the first one.
    bool interrupt = true;

    std::uint64_t current_input_epoch() override { return device.current_input_epoch(); }
    common::Result<std::string> capture_png(std::string_view serial) override {
        // The order matters: the picture is taken first and the foreign tap follows, so by the
        // time the control acts the screen it judged is out of date.
        auto png = device.capture_png(serial);
        // The tap passes the epoch current at this moment, so the guard lets it through. Being an
        // input itself, it moves the epoch on and makes the one the caller noted earlier stale.
        if (interrupt)
            adb::execute_gesture(serial, adb::current_input_epoch(), adb::Tap{5, 5}, false);
        return png;
    }
    // The guarded route: the epoch noted by the caller goes along, so the coordinator can compare
    // it with the current one.
    Value execute_gesture(std::string_view serial, std::uint64_t epoch,
                          const adb::InputAction& action, bool dry_run) override {
        return device.execute_gesture(serial, epoch, action, dry_run);
    }
    // The route without a guard: there is no epoch among its arguments, so an input made in the
    // meantime cannot be noticed here.
    Value adb_tap(std::string_view serial, std::int32_t x, std::int32_t y, bool dry_run) override {
        return device.adb_tap(serial, x, y, dry_run);
    }
    common::MonoTime now() override { return device.now(); }
};

TEST_F(GameControlCommands, AStaleObservationIsRefusedAndARegistryTapIsNot) {
    InterruptedLink link;
    // The observation is overtaken by the tap at (5, 5), so the nuke must not be tapped. The two
    // counts below show that this foreign tap is the single input that reached the device.
    const Value stale = game_controls::execute_game_control_body("nuke", "", false, link);
    EXPECT_EQ(stale["ok"], false) << stale.dump();
    EXPECT_TRUE(stale["error"].is_string());
    EXPECT_EQ(count_of(world.journal(), "shell input tap 5 5"), 1u);
    EXPECT_EQ(count_of(world.journal(), "shell input"), 1u);
    // The registry tap compares no epoch: the input made during its screenshot does not stop it.
    world.adb.device().set_screen("claim");
    const Value registry = game_controls::execute_game_control_body("claim", "", false, link);
    EXPECT_EQ(registry["ok"], true) << registry.dump();
    EXPECT_EQ(count_of(world.journal(), "shell input tap 460 1030"), 1u);
}

// A touch held by the user blocks both routes, the guarded gesture and the plain tap, because both
// end at the same coordinator.
TEST_F(GameControlCommands, AHeldTouchStopsEveryControlAtTheCoordinator) {
    game_controls::DeviceGameControlLink link;
    // The lock is held by a temporary that ends with this statement. It has to be free again
    // before the controls run, as they go through the same coordinator.
    adb::input_coordinator().mutex().lock_ignoring_poison()->manual_gesture_active = true;
    const Value observed = game_controls::execute_game_control_body("nuke", "", false, link);
    EXPECT_EQ(observed["ok"], false) << observed.dump();
    world.adb.device().set_screen("claim");
    const Value registry = game_controls::execute_game_control_body("claim", "", false, link);
    EXPECT_EQ(registry["ok"], false) << registry.dump();
    EXPECT_EQ(registry["error"], "Input failed: Manual screen gesture is active");
    // The reply still names the template: the button was found, and the refusal came when the tap
    // was to be sent.
    EXPECT_EQ(registry["template"], "claim_button.png");
    EXPECT_EQ(count_of(world.journal(), "shell input"), 0u);
}

// The detector configuration of this process, one path written by the test that needs it.
const std::filesystem::path& controls_config_file() {
    // Static, so the folder lasts as long as the process-wide setting that points into it. It is
    // declared ahead of path, whose initializer uses it.
    static test::TempDir dir;
    // Runs once, at the first call. The path is read back after being set, so the function returns
    // the one the process really uses, and wanted is just the fallback if none is stored.
    static const std::filesystem::path path = [] {
        const std::filesystem::path wanted = dir / "config.yaml";
        resources::process_resources().config_path.set(wanted);
        return resources::process_resources().config_path.get().value_or(wanted);
    }();
    return path;
}

// One drawn screen and the control run on it: the reply's error (none: `ok` true) and, for a
// sent gesture, the `input` text of a scroll or the box the tap must land in.
struct ControlRow {
    // A row fills either error, input or tapped. One with neither error nor input must have
    // tapped, since the test reads that box without checking for it.
    const char* screen;
    const char* action;
    std::optional<std::string> error;
    std::optional<std::string> input;
    std::optional<common::Bounds> tapped;
    // Filled for the gem rows only, where the reply must say which of the configured templates
    // matched.
    std::optional<std::string> template_name;
};

// Draws a screen per situation, then runs a table of controls over them. It covers refusals that
// send nothing, taps that must land in a known box, and swipes whose end points follow from the
// lists found on the screen.
TEST_F(GameControlCommands, ControlsOnTheDrawnScreens) {
    // missions_menu_closed.png is skipped because SetUp has already written it.
    for (const auto& file : missions::missions_template_files)
        if (file.name != "missions_return.png" && file.name != "missions_menu_closed.png")
            test::write_template(file.name);
    for (const char* name : {"claim_gems_home.png", "gem_static_1.png", "gem_a.png", "gem_b.png"})
        test::write_template(name, {120, 60});
    // Two gem templates are configured, the first without a label. Its reply falls back on the
    // file name without extension, "gem_a", while the second reports "big gem". The stream is a
    // temporary, so the file is complete and closed once this statement ends.
    std::ofstream(controls_config_file()) << "static_gem:\n  templates:\n"
                                             "    - path: templates/gem_a.png\n"
                                             "    - path: templates/gem_b.png\n"
                                             "      label: big gem\n";
    auto& device = world.adb.device();

    // The same layout as the battle screen, but the nuke's ring is grey. The picture alone would
    // match, so it is the ring that must make the control unavailable.
    test::ScreenFrame dim(1080, 2400);
    test::paste_hud(dim);
    test::paste_menu_button(dim, false);
    test::paste_ringed(dim, "nuke.png", 880, 2000, test::grey_ring(test::ring_green));
    device.add_screen("nuke_not_ready", dim.colour());

    // The exit button's picture is on the screen although the menu is closed, and the control must
    // still be refused.
    test::ScreenFrame closed(1080, 2400);
    test::paste_hud(closed);
    test::paste_menu_button(closed, false);
    test::paste_control(closed, "run_exit.png", 300, 1200);
    device.add_screen("menu_closed", closed.colour());

    // Demon Mode ready (its pink ring) low on the left, where the run-screen observer looks.
    test::ScreenFrame demon(1080, 2400);
    test::paste_hud(demon);
    test::paste_menu_button(demon, false);
    const common::Bounds demon_box =
        test::paste_ringed(demon, "demon_ready_native.png", 80, 2000, test::ring_pink);
    device.add_screen("demon_ready", demon.colour());

    test::ScreenFrame exit_screen(1080, 2400);
    const test::ExitBoxes dialog = test::paste_exit_dialog(exit_screen);
    device.add_screen("exit_dialog", exit_screen.colour());

    test::ScreenFrame results(1080, 2400);
    const test::ResultsBoxes finished = test::paste_results(results);
    device.add_screen("results", results.colour());

    // Headings at 100 and 300 (40 high), return at 1150: ribbon (0, 360, 720, 200), daily list
    // (0, 640, 720, 490).
    test::ScreenFrame daily(720, 1280);
    // The boxes hang on the headings: the second one ends at 340 and the ribbon begins 20 below
    // it, at 360. The daily list ends at 1130, 20 above the return button.
    daily.paste(test::template_texture("missions_heading.png"), 720, 300, 100);
    daily.paste(test::template_texture("missions_weekly_heading.png"), 720, 300, 300);
    test::paste_event(daily, "missions_return.png", 300, 1150);
    device.add_screen("missions", daily.colour());

    // The list (0, 320, 720, 790).
    test::ScreenFrame events(720, 1280);
    test::draw_events_screen(events);
    device.add_screen("events", events.colour());

    // A background with no control on it, used for the rows in which nothing may be found.
    device.add_screen("home", test::ScreenFrame(1080, 2400, 31).colour());
    for (const char* gem : {"gem_a.png", "gem_b.png"}) {
        test::ScreenFrame frame(1080, 2400, 31);
        frame.paste(test::template_texture(gem, {120, 60}), 1080, 300, 900);
        device.add_screen(gem, frame.colour());
    }

    const std::string not_available = " is not available in the current run view";
    // The size matches the 120 by 60 gem templates and the corner is where both gem screens have
    // theirs drawn.
    const common::Bounds gem_box{300, 900, 120, 60};
    // The weekly swipe runs along the ribbon's middle, 360 + 200 / 2 = 460, from 80% to 20% of the
    // 720 width: 576 to 144. The daily one goes from 70% to 20% of its list: 640 + 343 = 983 to
    // 640 + 98 = 738. In the events list 25% and 65% of 790 give 517.5 and 833.5, and the fraction
    // is dropped.
    const std::vector<ControlRow> rows = {
        {"nuke_not_ready", "nuke", "nuke" + not_available, {}, {}, {}},
        {"menu_closed", "exit_battle", "exit_battle" + not_available, {}, {}, {}},
        {"nuke_not_ready", "demon_mode", "demon_mode" + not_available, {}, {}, {}},
        {"demon_ready", "demon_mode", {}, {}, demon_box, {}},
        {"exit_dialog", "surrender", {}, {}, dialog.surrender, {}},
        {"results", "restart_run", {}, {}, finished.retry, {}},
        {"missions", "missions_weekly_right", {}, "Swipe(576, 460, 144, 460, 350)", {}, {}},
        {"missions", "missions_daily_down", {}, "Swipe(60, 983, 60, 738, 350)", {}, {}},
        {"home", "missions_daily_down", "Daily missions screen is not visible", {}, {}, {}},
        {"events", "event_quests_up", {}, "Swipe(60, 517, 60, 833, 350)", {}, {}},
        {"missions", "event_quests_down", "Event Missions screen is not visible", {}, {}, {}},
        {"home", "claim", "Claim not found on screen", {}, {}, {}},
        {"gem_a.png", "claim_gems", {}, {}, gem_box, "gem_a"},
        {"gem_b.png", "claim_gems", {}, {}, gem_box, "big gem"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.screen) + " " + row.action);
        // Each row on fresh template caches: a miss on one screen holds back a template's full
        // sweep at that frame size for 5 s, which would tie the rows to their order.
        game_controls::run_screen_templates().reset_for_tests();
        game_controls::event_missions_templates().reset_for_tests();
        missions::missions_entry_templates().reset_for_tests();
        missions::missions_full_templates().reset_for_tests();
        vision::testing::reset_shared_scale_table();
        device.set_screen(row.screen);
        // The journal keeps growing from row to row, so a row is judged by how many inputs it
        // adds.
        const std::size_t inputs_before = count_of(world.journal(), "shell input");

        const auto reply = world.call("execute_game_control", Value{{"action", row.action}});
        ASSERT_TRUE(reply) << reply.error();
        const Value& body = *reply;
        const std::vector<std::string> journal = world.journal();
        if (row.error) {
            // The whole body is compared, so a refusal may carry no field besides these two.
            EXPECT_EQ(body, (Value{{"ok", false}, {"error", *row.error}}));
            EXPECT_EQ(count_of(journal, "shell input"), inputs_before);
            continue;
        }
        ASSERT_EQ(body["ok"], true) << body.dump();
        EXPECT_TRUE(body["error"].is_null()) << body.dump();
        EXPECT_EQ(body["action"], row.action);
        ASSERT_EQ(count_of(journal, "shell input"), inputs_before + 1)
            << ::testing::PrintToString(journal);
        if (row.input) {
            EXPECT_EQ(body["input"], *row.input);
            EXPECT_TRUE(body["dry_run"].is_null());
            // "Swipe(a, b, c, d, e)" reached the device as "shell input swipe a b c d e".
            std::string sent = "shell input swipe " + row.input->substr(6);
            // For "Swipe(576, 460, 144, 460, 350)" the first six characters are already cut off.
            // Dropping the closing bracket and the commas leaves "576 460 144 460 350", as the
            // shell command has it.
            sent.pop_back();
            std::erase(sent, ',');
            // The whole journal is searched, which works because no two rows of the table expect
            // the same swipe.
            EXPECT_EQ(count_of(journal, sent), 1u) << ::testing::PrintToString(journal);
            continue;
        }
        const int x = body["x"].get<int>();
        const int y = body["y"].get<int>();
        // The right and lower edges lie outside the box: for the gems x may be 300 to 419 and y
        // 900 to 959.
        EXPECT_TRUE(x >= row.tapped->x && x < row.tapped->x + row.tapped->width &&
                    y >= row.tapped->y && y < row.tapped->y + row.tapped->height)
            << body.dump();
        // The tap has to be the last command sent, with no further screenshot or input after it.
        EXPECT_EQ(journal.back(), "shell input tap " + std::to_string(x) + " " + std::to_string(y));
        if (row.template_name) {
            EXPECT_EQ(body["template"], *row.template_name);
        }
    }
    // The configured path stays set for the rest of the process, so the file is removed to keep
    // these gem templates out of later tests.
    std::filesystem::remove(controls_config_file());
}

}  // namespace
}  // namespace corvane::commands
