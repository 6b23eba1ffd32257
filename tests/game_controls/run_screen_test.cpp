// The run-screen observer over drawn screens: its guards and template set, the dialogs, the menu
// and exit button, the nuke and Demon Mode buttons in template and model mode, and the take-over
// of a poisoned template lock.

#include "game_controls/run_screen.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "game_controls/run_screen_templates.hpp"
#include "missions/detector_lock.hpp"
#include "support/run_screens.hpp"
#include "support/screen_templates.hpp"
#include "support/templates_folder.hpp"
#include "support/test_frames.hpp"
#include "vision/region_tests.hpp"
#include "vision/scale_cache.hpp"
#include "vision/template_match.hpp"

namespace corvane::game_controls {
namespace {

using common::Bounds;
using game_state::DemonState;
using game_state::NukeState;
using game_state::RunScreen;
using missions::MissionsScreen;
using vision::ModelDetection;

// A hand-made missions result. The menu is not drawn in the frame, so a menu the observer reports
// has come from this argument and not from a search.
MissionsScreen with_menu(bool open = false) {
    MissionsScreen screen;
    screen.menu = common::Target{Bounds{980, 60, 60, 40}, 0.9};
    screen.menu_open = open;
    return screen;
}

// An empty list is still a model result, meaning that the model ran and found nothing. That
// differs from nullopt, which selects template mode, and the two give different answers on the
// same frame.
missions::Detections model(std::vector<ModelDetection> list) {
    return missions::Detections{std::move(list)};
}

ModelDetection box_of(std::string label, const Bounds& box, float score = 0.9f) {
    return ModelDetection{std::move(label), score, box.x, box.y, box.width, box.height};
}

// Position and size may each differ by up to the given number of pixels, inclusive. It serves
// template matches, whose boxes can be slightly off; boxes given by the model are compared
// exactly.
bool near(const Bounds& a, const Bounds& b, int by) {
    return std::abs(a.x - b.x) <= by && std::abs(a.y - b.y) <= by &&
           std::abs(a.width - b.width) <= by && std::abs(a.height - b.height) <= by;
}

// Used for failure messages, so that a wrong state is shown together with the rest of the record.
std::string text_of(const std::optional<RunScreen>& screen) {
    return screen ? json::to_compact_text(game_state::run_screen_json(*screen)) : "none";
}

class RunScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The files are written again for each test because some tests delete templates. The reset
        // has to follow the writing, since a set that was already read would not notice new files.
        test::write_run_screen_templates(test::templates_folder());
        fresh();
    }
    void TearDown() override { fresh(); }

    // Drops the loaded template set and the shared scale table, both of which outlive a single
    // observation. Call it after removing a template file, or the observer goes on using the set
    // it read earlier.
    static void fresh() {
        run_screen_templates().reset_for_tests();
        vision::testing::reset_shared_scale_table();
    }

    // Observes the current frame member, so a test draws first and calls this afterwards. By
    // default the controls are read and no detections are passed, which means template mode.
    std::optional<RunScreen> observe(bool in_battle, const std::optional<MissionsScreen>& missions,
                                     bool read_controls = true,
                                     const missions::Detections& detections = std::nullopt) {
        return observe_run_screen(frame.colour(), frame.grey(), in_battle, missions, read_controls,
                                  detections);
    }

    // The battle as the observer sees it: in battle, the menu closed.
    std::optional<RunScreen> in_battle(const missions::Detections& detections = std::nullopt,
                                       bool menu_open = false) {
        return observe(true, with_menu(menu_open), true, detections);
    }

    test::ScreenFrame frame{1080, 2400};
};

TEST_F(RunScreenTest, FramesBelowTheMinimumAreNotSearched) {
    // Each size is one pixel short in one dimension while the other is ample, so both limits are
    // tested separately. The 200 x 300 frame below is the smallest accepted.
    for (const cv::Size size : {cv::Size(199, 2400), cv::Size(1080, 299)}) {
        SCOPED_TRACE(::testing::PrintToString(size));
        frame = test::ScreenFrame(size.width, size.height);
        vision::reset_match_call_counts();
        EXPECT_FALSE(observe(true, with_menu()).has_value());
        const auto counts = vision::match_call_counts();
        // Zero searches show that the guard returns before any matching. An empty result alone
        // could also come from a search that found nothing.
        EXPECT_EQ(counts.full_size + counts.half_size, 0u);
    }
    frame = test::ScreenFrame(200, 300);
    EXPECT_TRUE(observe(true, with_menu()).has_value());
}

TEST_F(RunScreenTest, DialogsInTemplateMode) {
    struct Case {
        std::string what;
        std::function<void(test::ScreenFrame&)> draw;
        cv::Size size;
        bool in_battle;
        // Nullopt means there is no missions result at all, while a default MissionsScreen is a
        // result without a menu. The cases use both.
        std::optional<MissionsScreen> missions;
        std::function<void(const std::optional<RunScreen>&, const test::ScreenFrame&)> check;
    };
    // These are filled by a case's draw function and read by its check through reference captures,
    // so they must outlive the table and drawing must come first.
    test::ResultsBoxes results{};
    test::ExitBoxes exit{};
    const std::vector<Case> cases = {
        {"results with retry",
         [&](test::ScreenFrame& f) { results = test::paste_results(f); },
         {1080, 2400},
         false,
         std::nullopt,
         [&](const std::optional<RunScreen>& r, const test::ScreenFrame&) {
             ASSERT_TRUE(r);
             EXPECT_TRUE(r->results);
             ASSERT_TRUE(r->restart);
             EXPECT_TRUE(near(r->restart->bounds, results.retry, 2));
             EXPECT_FALSE(r->battle_visible);
             EXPECT_FALSE(r->menu);
             EXPECT_FALSE(r->surrender);
         }},
        {"tall heading only",
         [](test::ScreenFrame& f) {
             test::paste_control(f, "run_results_heading_169.png", 180, 128);
         },
         {720, 1280},
         false,
         std::nullopt,
         [](const std::optional<RunScreen>& r, const test::ScreenFrame&) {
             // The heading is enough to report the results screen. The restart button is optional
             // and stays empty when it is not found.
             ASSERT_TRUE(r);
             EXPECT_TRUE(r->results);
             EXPECT_FALSE(r->restart);
         }},
        {"exit dialog",
         [&](test::ScreenFrame& f) { exit = test::paste_exit_dialog(f); },
         {1080, 2400},
         false,
         std::nullopt,
         [&](const std::optional<RunScreen>& r, const test::ScreenFrame&) {
             ASSERT_TRUE(r);
             ASSERT_TRUE(r->surrender);
             ASSERT_TRUE(r->cancel_exit);
             EXPECT_TRUE(near(r->surrender->bounds, exit.surrender, 2));
             EXPECT_TRUE(near(r->cancel_exit->bounds, exit.close, 2));
             EXPECT_FALSE(r->battle_visible);
             EXPECT_FALSE(r->results);
         }},
        {"exit dialog without surrender",
         [](test::ScreenFrame& f) { test::paste_exit_dialog(f, false); },
         {1080, 2400},
         false,
         std::nullopt,
         [](const std::optional<RunScreen>& r, const test::ScreenFrame&) { EXPECT_FALSE(r); }},
        {"results heading in battle with the menu found",
         [](test::ScreenFrame& f) { test::paste_results(f); },
         {1080, 2400},
         true,
         with_menu(),
         [](const std::optional<RunScreen>& r, const test::ScreenFrame&) {
             // A menu found in battle outranks the dialogs: the drawn results heading is ignored
             // and the battle is reported. The next case draws the same screen without a menu, and
             // there the heading counts.
             ASSERT_TRUE(r);
             EXPECT_TRUE(r->battle_visible);
             EXPECT_FALSE(r->results);
         }},
        {"results heading in battle without a menu",
         [](test::ScreenFrame& f) { test::paste_results(f); },
         {1080, 2400},
         true,
         MissionsScreen{},
         [](const std::optional<RunScreen>& r, const test::ScreenFrame&) {
             ASSERT_TRUE(r);
             EXPECT_TRUE(r->results);
             EXPECT_FALSE(r->battle_visible);
         }},
        {"battle frame with the menu, out of battle",
         [](test::ScreenFrame&) {},
         {1080, 2400},
         false,
         with_menu(),
         [](const std::optional<RunScreen>& r, const test::ScreenFrame&) { EXPECT_FALSE(r); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        frame = test::ScreenFrame(c.size.width, c.size.height);
        c.draw(frame);
        const auto screen = observe(c.in_battle, c.missions, true);
        SCOPED_TRACE(text_of(screen));
        // A failed ASSERT inside a check leaves that lambda alone, so the remaining cases still
        // run.
        c.check(screen, frame);
    }
}

TEST_F(RunScreenTest, DialogsInModelMode) {
    const test::ResultsBoxes results = test::paste_results(frame);
    // The expected button is the model's box, returned unchanged with its score, while the results
    // heading still has to be found in the frame.
    const Bounds retry{400, 1700, 200, 60};
    {
        const auto screen =
            observe(false, std::nullopt, true, model({box_of("restart_button", retry, 0.75f)}));
        ASSERT_TRUE(screen);
        EXPECT_TRUE(screen->results);
        ASSERT_TRUE(screen->restart);
        EXPECT_EQ(screen->restart->bounds, retry);
        EXPECT_FLOAT_EQ(static_cast<float>(screen->restart->confidence), 0.75f);
    }
    // The heading alone, without a retry the model found, is not tested.
    EXPECT_FALSE(observe(false, std::nullopt, true, model({box_of("surrender", retry)})));
    (void)results;

    frame = test::ScreenFrame(1080, 2400);
    // This frame has no results heading, so the restart box offered below is not enough for a
    // results screen and the observer moves on to the surrender box.
    test::paste_exit_dialog(frame, false);
    const Bounds surrender{300, 1200, 200, 60};
    {
        const auto screen =
            observe(false, std::nullopt, true,
                    model({box_of("restart_button", retry), box_of("surrender", surrender)}));
        ASSERT_TRUE(screen);
        EXPECT_FALSE(screen->results);
        ASSERT_TRUE(screen->surrender);
        EXPECT_EQ(screen->surrender->bounds, surrender);
        // The close button is optional: the model gave no box for it and the dialog is reported
        // all the same.
        EXPECT_FALSE(screen->cancel_exit);
    }
    // A close button alone makes a dialog without a surrender: nothing.
    EXPECT_FALSE(
        observe(false, std::nullopt, true, model({box_of("cancel_exit", {800, 700, 60, 60})})));
}

TEST_F(RunScreenTest, TheMenuAndTheExitButton) {
    const Bounds exit = test::paste_control(frame, "run_exit.png", 400, 1300);
    {
        // The controls are switched off here and in the calls below that look for the exit button,
        // which shows that this search does not depend on read_controls.
        const auto screen = observe(true, with_menu(true), false);
        ASSERT_TRUE(screen);
        EXPECT_TRUE(screen->battle_visible);
        EXPECT_TRUE(screen->menu_open);
        ASSERT_TRUE(screen->menu);
        EXPECT_EQ(screen->menu->bounds, with_menu().menu->bounds);
        ASSERT_TRUE(screen->exit_battle);
        EXPECT_TRUE(near(screen->exit_battle->bounds, exit, 2));
    }
    {
        // The exit button is still in the frame. With the menu closed it is not reported.
        const auto screen = observe(true, with_menu(false), false);
        ASSERT_TRUE(screen);
        EXPECT_FALSE(screen->exit_battle);
    }
    // Without run_exit.png the end-round button stands in.
    test::remove_template("run_exit.png");
    // Without this reset the loaded set would still hold run_exit.png and would find the button
    // drawn at y = 1300, which remains in the frame. The expected box is the one at y = 1800.
    fresh();
    const Bounds end_round = test::paste_control(frame, "end_round.png", 400, 1800);
    {
        const auto screen = observe(true, with_menu(true), false);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(screen->exit_battle);
        EXPECT_TRUE(near(screen->exit_battle->bounds, end_round, 2));
    }
    // Model mode takes the best box.
    const auto screen = observe(true, with_menu(true), false,
                                model({box_of("exit_battle", {10, 10, 50, 50}, 0.5f),
                                       box_of("exit_battle", {500, 900, 80, 40}, 0.8f)}));
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->exit_battle);
    // The box with 0.8 is listed after the one with 0.5, so the score decides and not the position
    // in the list.
    EXPECT_EQ(screen->exit_battle->bounds, (Bounds{500, 900, 80, 40}));
    // Out of battle the record ends after the menu and is not yielded.
    EXPECT_FALSE(observe(false, with_menu(true), true));
}

TEST_F(RunScreenTest, TheNukeInTemplateMode) {
    struct Case {
        std::string what;
        std::function<std::optional<Bounds>(test::ScreenFrame&)> draw;
        bool menu_open;
        bool read_controls;
        NukeState nuke;
        bool target;
    };
    // Builds a drawing function for one ring colour and height. The colour is captured by value
    // because the returned function runs later, when a temporary such as the grey ring colour no
    // longer exists.
    const auto ringed = [](const cv::Scalar& colour, int y) {
        return [colour, y](test::ScreenFrame& f) -> std::optional<Bounds> {
            return test::paste_ringed(f, "nuke.png", 880, y, colour);
        };
    };
    // Ready needs the picture and a green ring. Absent needs a search that found nothing while the
    // menu was closed; an open menu, a grey ring or a dimmed picture leaves the state unknown. The
    // top fifth of a 2400 high frame ends at 480, so a button drawn at 200 is outside the search
    // and counts as absent.
    const std::vector<Case> cases = {
        {"green ring", ringed(test::ring_green, 2000), false, true, NukeState::ready, true},
        {"grey ring", ringed(test::grey_ring(test::ring_green), 2000), false, true,
         NukeState::unknown, false},
        {"dimmed",
         [](test::ScreenFrame& f) -> std::optional<Bounds> {
             const Bounds box{880, 2000, 120, 120};
             f.paste(test::dimmed(test::run_template("nuke.png"), 0.5), 1080, box.x, box.y);
             return std::nullopt;
         },
         false, true, NukeState::unknown, false},
        {"nothing, menu closed", [](test::ScreenFrame&) -> std::optional<Bounds> { return {}; },
         false, true, NukeState::absent, false},
        {"nothing, menu open", [](test::ScreenFrame&) -> std::optional<Bounds> { return {}; }, true,
         true, NukeState::unknown, false},
        {"green ring in the top fifth", ringed(test::ring_green, 200), false, true,
         NukeState::absent, false},
        {"controls not read", ringed(test::ring_green, 2000), false, false, NukeState::unknown,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        frame = test::ScreenFrame(1080, 2400);
        const std::optional<Bounds> drawn = c.draw(frame);
        const auto screen = observe(true, with_menu(c.menu_open), c.read_controls);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->nuke, c.nuke) << text_of(screen);
        EXPECT_EQ(screen->nuke_target.has_value(), c.target);
        if (c.target && drawn) {
            EXPECT_TRUE(near(screen->nuke_target->bounds, *drawn, 3));
        }
        // With the controls not read, Demon Mode must stay unknown too, not absent, as nothing was
        // looked for.
        if (!c.read_controls) {
            EXPECT_EQ(screen->demon, DemonState::unknown);
            EXPECT_FALSE(screen->demon_target);
            EXPECT_FALSE(screen->demon_marker);
        }
    }
}

TEST_F(RunScreenTest, WithoutNukePngTheNukeIsNeverAbsent) {
    test::remove_template("nuke.png");
    fresh();
    // Nothing is drawn and the menu is closed, which would give absent if the template were
    // loaded. With no template to search for, absence cannot be claimed.
    const auto screen = in_battle();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->nuke, NukeState::unknown);
    // A file added after the first observation is not seen until the set is rebuilt.
    test::write_run_template(test::templates_folder(), "nuke.png");
    EXPECT_EQ(in_battle()->nuke, NukeState::unknown);
    // Dropping the loaded set is enough to pick up the new file; the scale table is left alone.
    run_screen_templates().reset_for_tests();
    EXPECT_EQ(in_battle()->nuke, NukeState::absent);
}

TEST_F(RunScreenTest, TheNukeInModelMode) {
    // Two copies of the same picture, one with a green ring and one without, so that the ring
    // alone separates the ready answer from the unknown one.
    const Bounds ringed = test::paste_ringed(frame, "nuke.png", 880, 2000, test::ring_green);
    const Bounds plain = test::paste_control(frame, "nuke.png", 100, 2000);
    {
        const auto screen = in_battle(model({box_of("nuke_button", ringed, 0.7f)}));
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->nuke, NukeState::ready);
        ASSERT_TRUE(screen->nuke_target);
        EXPECT_EQ(screen->nuke_target->bounds, ringed);
    }
    EXPECT_EQ(in_battle(model({box_of("nuke_button", plain)}))->nuke, NukeState::unknown);
    // Both buttons are still drawn, yet an empty model result gives absent: in model mode the
    // picture is not searched for in the frame. With the menu open the same empty result stays
    // unknown.
    EXPECT_EQ(in_battle(model({}))->nuke, NukeState::absent);
    EXPECT_EQ(in_battle(model({}), true)->nuke, NukeState::unknown);
}

TEST_F(RunScreenTest, DemonModeReadyInTemplateMode) {
    const Bounds ready =
        test::paste_ringed(frame, "demon_ready_native.png", 100, 1900, test::ring_pink);
    auto screen = in_battle();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->demon, DemonState::ready) << text_of(screen);
    ASSERT_TRUE(screen->demon_target);
    EXPECT_TRUE(near(screen->demon_target->bounds, ready, 3));
    // When the button is ready, the marker is exactly the target's box.
    EXPECT_EQ(screen->demon_marker, screen->demon_target->bounds);

    // The small template on its own frame size.
    fresh();
    // A narrower frame with the other ready template. The reset before it drops what was kept from
    // the 1080 wide frame.
    frame = test::ScreenFrame(720, 1600);
    const Bounds small = test::paste_ringed(frame, "demon_ready.png", 60, 1200, test::ring_pink);
    screen = in_battle();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->demon, DemonState::ready) << text_of(screen);
    EXPECT_TRUE(near(screen->demon_target->bounds, small, 3));
}

TEST_F(RunScreenTest, DemonModeWithAGreyRingLeavesItsMarker) {
    const Bounds ready = test::paste_ringed(frame, "demon_ready_native.png", 100, 1900,
                                            test::grey_ring(test::ring_pink));
    const auto screen = in_battle();
    ASSERT_TRUE(screen);
    // The picture is found but its ring fails the colour rule. The place is kept as a marker,
    // while no target is offered and the state stays undecided.
    EXPECT_EQ(screen->demon, DemonState::unknown);
    EXPECT_FALSE(screen->demon_target);
    ASSERT_TRUE(screen->demon_marker);
    EXPECT_TRUE(near(*screen->demon_marker, ready, 3));
}

TEST_F(RunScreenTest, DemonModesGlyph) {
    // Each row ties a band of match scores to a state: from 0.90 up the glyph means active, and
    // from 0.80 to below 0.90 it leaves the state unknown. The lower bound is inclusive and the
    // upper exclusive, so 1.01 lets a perfect score of 1.0 through.
    struct Case {
        std::string what;
        double sigma;  // noise over the glyph; 0 for none
        double min_score;
        double max_score;
        DemonState state;
    };
    const std::vector<Case> cases = {
        {"clear glyph", 0.0, 0.97, 1.01, DemonState::active},
        {"glyph at 0.90 to 0.97", 26.0, 0.90, 0.97, DemonState::active},
        {"glyph at 0.80 to 0.90", 43.0, 0.80, 0.90, DemonState::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        frame = test::ScreenFrame(1080, 2400);
        cv::Mat glyph = test::run_template("demon_glyph_native.png");
        if (c.sigma > 0)
            glyph = test::with_noise(glyph, c.sigma, 3);
        const Bounds box = frame.paste(glyph, 1080, 500, 1900);
        // The score as the observer's search sees it.
        auto templ =
            vision::ScreenTemplate{{}, test::run_template("demon_glyph_native.png"), 1080, 2400};
        // The rectangle leaves out the top fifth, 480 of 2400 rows. The low threshold of 0.5 makes
        // sure that a noisy glyph still returns a score to check.
        const auto direct =
            vision::match_in_rect(templ, frame.grey(), Bounds{0, 480, 1080, 1920}, 0.5);
        ASSERT_TRUE(direct);
        // These two lines guard the test itself. If the noise moved the score out of its band, the
        // state expected below would belong to a different case.
        ASSERT_GE(direct->confidence, c.min_score);
        ASSERT_LT(direct->confidence, c.max_score);
        // The direct match above may have left entries in shared state, so the observation starts
        // from a reset one.
        fresh();
        const auto screen = in_battle();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->demon, c.state) << text_of(screen);
        ASSERT_TRUE(screen->demon_marker);
        EXPECT_TRUE(near(*screen->demon_marker, box, 3));
        // A glyph yields a marker but no target, even when the state is active.
        EXPECT_FALSE(screen->demon_target);
    }
}

// Compares the number of searches with and without demon_glyph.png installed. Equal counts mean
// the smaller glyph was not tried once the native one had matched clearly; otherwise the first
// count would be higher.
TEST_F(RunScreenTest, AClearNativeGlyphEndsTheSearch) {
    frame.paste(test::run_template("demon_glyph_native.png"), 1080, 500, 1900);
    vision::reset_match_call_counts();
    ASSERT_EQ(in_battle()->demon, DemonState::active);
    const auto with_small = vision::match_call_counts();
    test::remove_template("demon_glyph.png");
    // The set must be rebuilt for the removal to take effect, and the counters restart so that the
    // second observation is measured alone.
    fresh();
    vision::reset_match_call_counts();
    ASSERT_EQ(in_battle()->demon, DemonState::active);
    const auto without_small = vision::match_call_counts();
    EXPECT_EQ(with_small.full_size, without_small.full_size);
    EXPECT_EQ(with_small.half_size, without_small.half_size);
}

TEST_F(RunScreenTest, NothingOfDemonModeDrawn) {
    EXPECT_EQ(in_battle()->demon, DemonState::absent);
    // As with the nuke, an open menu prevents the answer absent, because the button could be
    // hidden behind it.
    EXPECT_EQ(in_battle(std::nullopt, true)->demon, DemonState::unknown);
    // Without either glyph file there is no glyph search to say it is absent.
    test::remove_template("demon_glyph.png");
    test::remove_template("demon_glyph_native.png");
    fresh();
    EXPECT_EQ(in_battle()->demon, DemonState::unknown);
}

TEST_F(RunScreenTest, DemonModeInModelMode) {
    // One button with a pink ring and two without, at separate places, so the returned box tells
    // which candidate was chosen.
    const Bounds pink =
        test::paste_ringed(frame, "demon_ready_native.png", 100, 1900, test::ring_pink);
    const Bounds plain = test::paste_control(frame, "demon_ready_native.png", 400, 1900);
    const Bounds other_plain = test::paste_control(frame, "demon_ready_native.png", 700, 1600);
    {
        const auto screen = in_battle(model({box_of("demon_button", pink, 0.6f)}));
        EXPECT_EQ(screen->demon, DemonState::ready);
        EXPECT_EQ(screen->demon_target->bounds, pink);
        EXPECT_EQ(screen->demon_marker, pink);
    }
    {
        // The demon_button box fails the ring test, and the observer then tries the demon_marker
        // box. That one passes despite its lower score of 0.5, and becomes the target.
        const auto screen =
            in_battle(model({box_of("demon_button", plain), box_of("demon_marker", pink, 0.5f)}));
        EXPECT_EQ(screen->demon, DemonState::ready);
        EXPECT_EQ(screen->demon_target->bounds, pink);
    }
    {
        const auto screen =
            in_battle(model({box_of("demon_button", plain), box_of("demon_marker", other_plain)}));
        EXPECT_EQ(screen->demon, DemonState::unknown);
        // When both boxes fail the ring test, the marker reported is the demon_marker box and not
        // the demon_button one.
        EXPECT_EQ(screen->demon_marker, other_plain);
    }
    EXPECT_EQ(in_battle(model({}))->demon, DemonState::absent);
}

TEST_F(RunScreenTest, DemonModeGlyphAroundAFailingModelBox) {
    const Bounds marker{500, 1800, 100, 100};
    // Around the marker: (450, 1750) over 200 x 200. The glyph (72 x 72) inside it, then just
    // outside it.
    struct Case {
        int x;
        int y;
        DemonState state;
    };
    // The region covers x from 450 up to 650. A glyph at 470 ends at 542 and fits; one at 640
    // would end at 712, so it does not fit whole and cannot match.
    for (const Case& c :
         {Case{470, 1770, DemonState::active}, Case{640, 1770, DemonState::unknown}}) {
        SCOPED_TRACE(c.x);
        fresh();
        frame = test::ScreenFrame(1080, 2400);
        frame.paste(test::run_template("demon_glyph_native.png"), 1080, c.x, c.y);
        const auto screen = in_battle(model({box_of("demon_marker", marker)}));
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->demon, c.state) << text_of(screen);
        // The marker remains the model's box even when the glyph is found elsewhere in the region,
        // so the glyph changes the state but not the place.
        EXPECT_EQ(screen->demon_marker, marker);
    }
}

TEST_F(RunScreenTest, APoisonedTemplateLockIsTakenOver) {
    // The warning is given once until it is reset. Without this call an earlier test that had
    // triggered it would make the count below zero.
    missions::testing::reset_poison_warning();
    common::LogCapture log;
    test::paste_results(frame);
    // Makes the next template read throw during the first observation, which leaves the lock
    // poisoned for the one after it.
    run_screen_templates().fail_next_read_for_tests();
    EXPECT_THROW(observe(false, std::nullopt), std::runtime_error);
    const auto screen = observe(false, std::nullopt);
    ASSERT_TRUE(screen);
    // Finding the heading shows that the templates were read properly on the second attempt, so
    // the failed read left no empty set behind.
    EXPECT_TRUE(screen->results);
    EXPECT_EQ(log.count(common::LogLevel::warn, "app_lib::missions",
                        "A shared screen detector lock was poisoned; recovering and continuing"),
              1u);
    // A third observation works and adds no second warning, so the total stays at one.
    EXPECT_TRUE(observe(false, std::nullopt).has_value());
    EXPECT_EQ(log.count(common::LogLevel::warn, "app_lib::missions", "poisoned"), 1u);
}

}  // namespace
}  // namespace corvane::game_controls
