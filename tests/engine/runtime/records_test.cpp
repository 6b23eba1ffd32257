// Whether a worker result still fits the latest scene observation.

#include "engine/runtime/records.hpp"

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "support/test_frame.hpp"

namespace corvane::engine::runtime {
namespace {

using game_state::AppVisibility;
using game_state::Panel;
using game_state::Scene;

// Two calls with the same size give observations that fit each other. No panel is filled in, so
// the run menu counts as unread.
Observation observation(int width = 720, int height = 1280) {
    test::TestFrameSpec spec;
    spec.width = width;
    spec.height = height;
    Observation out;
    out.frame = test::make_test_frame(spec);
    out.snapshot.visibility = AppVisibility::foreground;
    out.snapshot.observed_scene = Scene::battle;
    return out;
}

// Stores a reading even when open is false, which is different from having no entry at all.
void run_menu(Observation& o, bool open) {
    o.snapshot.panels[Panel::run_menu] = game_state::Reading<bool>{open, "run_menu_controls", {}};
}

struct FitCase {
    // Becomes part of the generated test's name, so it must be unique and use only letters, digits
    // and underscores.
    const char* name;
    // Gets both observations, because some rules need the two sides to be changed together.
    std::function<void(Observation& result, Observation& latest)> change;
    bool fits;
};

class ResultFitsScene : public ::testing::TestWithParam<FitCase> {};

TEST_P(ResultFitsScene, ComparesSizeVisibilitySceneAndRunMenu) {
    Observation result = observation();
    Observation latest = observation();
    // Both sides start out equal, so an answer of false comes from the case's change alone.
    GetParam().change(result, latest);
    EXPECT_EQ(result_fits_scene(result, latest), GetParam().fits);
}

// Size cases differ by a single pixel of width or by height alone, so equality is asked for, not
// similarity. The run menu is compared as a reading that may be absent: absent on both sides fits,
// true against true fits, but a reading on one side only doesn't, whichever side has it and even
// when it says closed.
INSTANTIATE_TEST_SUITE_P(
    Records, ResultFitsScene,
    ::testing::Values(
        FitCase{"same_screen", [](Observation&, Observation&) {}, true},
        FitCase{"other_width",
                [](Observation& r, Observation&) { r.frame = observation(721).frame; }, false},
        FitCase{"other_height",
                [](Observation& r, Observation&) { r.frame = observation(720, 1600).frame; },
                false},
        FitCase{
            "other_visibility",
            [](Observation& r, Observation&) { r.snapshot.visibility = AppVisibility::background; },
            false},
        FitCase{"other_scene",
                [](Observation& r, Observation&) { r.snapshot.observed_scene = Scene::home; },
                false},
        FitCase{"menu_open_against_closed",
                [](Observation& r, Observation& l) {
                    run_menu(r, true);
                    run_menu(l, false);
                },
                false},
        FitCase{"menu_read_in_one_only", [](Observation& r, Observation&) { run_menu(r, false); },
                false},
        FitCase{"menu_read_only_in_latest", [](Observation&, Observation& l) { run_menu(l, true); },
                false},
        FitCase{"menu_read_equal",
                [](Observation& r, Observation& l) {
                    run_menu(r, true);
                    run_menu(l, true);
                },
                true},
        FitCase{"other_panels_do_not_count",
                [](Observation& r, Observation&) {
                    // Only the result has this panel, yet it still fits: of the panels, the run
                    // menu is the one that counts.
                    r.snapshot.panels[Panel::upgrades] = game_state::Reading<bool>{true, "x", {}};
                },
                true},
        FitCase{"results_never_fit",
                [](Observation& r, Observation& l) {
                    // Both sides get the same scene, so the refusal comes from the results scene
                    // itself and not from a mismatch.
                    r.snapshot.observed_scene = Scene::results;
                    l.snapshot.observed_scene = Scene::results;
                },
                false},
        FitCase{"no_frame", [](Observation& r, Observation&) { r.frame.reset(); }, false}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::engine::runtime
