// The scene probe over recording reader stand-ins (which readers ran, in order, and what the
// observation says), its wave and tier readings, its one evaluation, and one claim probe over the
// real store and heading readers.

#include "engine/runtime/scene_probe.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daily_gems/store_templates.hpp"
#include "engine/runtime/heading_templates.hpp"
#include "engine/runtime/probe_readers.hpp"
#include "game_controls/event_missions_templates.hpp"
#include "support/event_screens.hpp"
#include "support/fake_browser_ocr.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frame.hpp"
#include "support/test_frames.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::engine::runtime {
namespace {

using namespace std::chrono_literals;
using game_state::Panel;
using game_state::Scene;
using Calls = std::vector<std::string>;

// Checks how a probe picks its readers and turns their findings into one scene candidate and the
// panels. The first table sends canned screens through scene_probe_observation and compares the
// exact call list, while the second hands findings straight to scene_evidence to test the ranking
// alone. Further tests cover the age limit on wave and tier readings and the single tracker
// evaluation made by run_screen_detectors. The last two run the production readers on composed
// pictures, and have to prepare template files and reset shared template state before they probe.
const common::MonoTime kNow{1000s};

struct Expected {
    std::string source;
    Scene scene;
};
struct ExpectedPanel {
    Panel kind;
    std::string source;
    // The value the panel reading must have. A panel can be reported with false, which differs
    // from not being reported at all.
    bool shown;
};

// One row of the reader table. The call list is compared whole, so an extra, absent or reordered
// reader fails the row. An empty evidence or panel means that the observation must hold none, not
// that the check is skipped.
struct ProbeCase {
    const char* name;
    ProbeInputs inputs;
    test::CannedReads canned;
    Calls calls;
    std::optional<Expected> evidence;
    std::optional<ExpectedPanel> panel;
};

// Sets in_battle even when the marker is false, and leaves full_missions and the hint at their
// defaults. In the rows below, such a probe asks at most missions_entry, menu_check and
// run_screen.
ProbeInputs scene_worker(bool marker = false) {
    ProbeInputs inputs;
    inputs.battle_marker = marker;
    inputs.in_battle = true;
    return inputs;
}

// Turns on full_missions, which opens the longer chain of page readers, and leaves in_battle at
// its default. The hint can narrow that chain to the reader of one page.
ProbeInputs claim_worker(std::optional<Scene> hint, bool marker = false) {
    ProbeInputs inputs;
    inputs.battle_marker = marker;
    inputs.full_missions = true;
    inputs.hint = hint;
    return inputs;
}

// In the rows that put this in the light reading, menu_check is not called. The open flag decides
// whether the run_menu panel is expected as true or false.
missions::MissionsScreen menu_button(bool open = false) {
    missions::MissionsScreen screen;
    screen.menu = test::target_at(20, 20);
    screen.menu_open = open;
    return screen;
}

// The page flag alone yields a missions_reward panel with the value false; adding the skip target
// turns the value true.
missions::MissionsScreen missions_page(bool reward_skip) {
    missions::MissionsScreen screen;
    screen.in_missions = true;
    if (reward_skip)
        screen.reward_skip = test::target_at(300, 900);
    return screen;
}

// Leaves in_missions unset, so the reward panel is tested without the missions page behind it.
missions::MissionsScreen reward_skip_only() {
    missions::MissionsScreen screen;
    screen.reward_skip = test::target_at(300, 900);
    return screen;
}

guild_rewards::GuildScreen in_guild() {
    guild_rewards::GuildScreen screen;
    screen.in_guild = true;
    return screen;
}

daily_gems::StoreScreen in_store() {
    daily_gems::StoreScreen screen;
    screen.in_store = true;
    return screen;
}

// Leaves in_store unset. The claim target alone must still name the store and show the gem reward
// panel.
daily_gems::StoreScreen reward_popup() {
    daily_gems::StoreScreen screen;
    screen.reward_claim = test::target_at(300, 800);
    return screen;
}

game_state::EventMissionsScreen in_events() {
    game_state::EventMissionsScreen screen;
    screen.in_events = true;
    return screen;
}

game_state::RunScreen results_screen() {
    game_state::RunScreen screen;
    screen.results = true;
    return screen;
}

// Sets both battle_visible and the cancel target, and leaves results unset so that a row can add
// it to make the two findings compete.
game_state::RunScreen exit_dialog() {
    game_state::RunScreen screen;
    screen.battle_visible = true;
    screen.cancel_exit = test::target_at(100, 1000);
    return screen;
}

// Without an argument the light reading is empty, and the rows then expect menu_check to follow
// missions_entry.
test::CannedReads reads(std::optional<missions::MissionsScreen> light = std::nullopt) {
    test::CannedReads canned;
    canned.light = std::move(light);
    return canned;
}

// The longest chain, walked by a claim probe when no page hint narrows it and nothing is found.
// The other claim rows expect some of these readers in the same relative order.
const Calls kFullClaimOrder{"missions_entry", "menu_check", "missions_screen", "event_missions",
                            "guild",          "store",      "run_screen"};

// Builds the rows in inner scopes where a canned record needs changes, so one row's edits cannot
// reach the next.
std::vector<ProbeCase> probe_cases() {
    std::vector<ProbeCase> cases;
    // The menu is already in the light reading, so menu_check is skipped and the run screen comes
    // second. The menu is closed, hence a run_menu panel with the value false.
    cases.push_back({"scene_battle_menu_and_hud", scene_worker(true), reads(menu_button()),
                     Calls{"missions_entry", "run_screen"},
                     Expected{"battle_hud_marker", Scene::battle},
                     ExpectedPanel{Panel::run_menu, "run_menu_controls", false}});
    {
        // A recognised page ends the scene worker's probe, so run_screen is not asked even though
        // in_battle is set.
        auto canned = reads();
        canned.page = Scene::store;
        cases.push_back({"scene_store_page", scene_worker(), canned,
                         Calls{"missions_entry", "menu_check"},
                         Expected{"bright_page_header_and_return", Scene::store}, std::nullopt});
    }
    // With no page, menu or marker the run screen is still asked, and finding nothing there leaves
    // both the evidence and the panels empty.
    cases.push_back({"scene_nothing_found", scene_worker(), reads(),
                     Calls{"missions_entry", "menu_check", "run_screen"}, std::nullopt,
                     std::nullopt});
    // A page hint limits the chain to that page's reader. When the reader finds nothing, the probe
    // stops and does not fall back to the other pages.
    cases.push_back({"claim_hint_missions", claim_worker(Scene::missions), reads(),
                     Calls{"missions_entry", "menu_check", "missions_screen"}, std::nullopt,
                     std::nullopt});
    cases.push_back({"claim_no_hint_nothing_found", claim_worker(std::nullopt), reads(),
                     kFullClaimOrder, std::nullopt, std::nullopt});
    // Battle is not a page with its own reader in this chain, so the hint must not narrow
    // anything.
    cases.push_back({"claim_non_page_hint_reads_like_none", claim_worker(Scene::battle), reads(),
                     kFullClaimOrder, std::nullopt, std::nullopt});
    {
        // Finding the events page ends the chain, so guild, store and run_screen are not asked.
        auto canned = reads();
        canned.events = in_events();
        cases.push_back({"claim_event_page", claim_worker(std::nullopt), canned,
                         Calls{"missions_entry", "menu_check", "missions_screen", "event_missions"},
                         Expected{"event_mission_controls", Scene::events}, std::nullopt});
    }
    // A claim worker's belief chooses the readers, never the evidence.
    cases.push_back({"claim_guild_belief_on_a_battle_frame", claim_worker(Scene::guild, true),
                     reads(menu_button(true)), Calls{"missions_entry", "guild"},
                     Expected{"battle_hud_marker", Scene::battle},
                     ExpectedPanel{Panel::run_menu, "run_menu_controls", true}});
    {
        // The hint leads straight to the store reader, past missions_screen and event_missions.
        // Both the heading and the store controls are found here, and the heading names the scene.
        auto canned = reads();
        canned.page = Scene::store;
        canned.store = in_store();
        cases.push_back({"claim_store_belief_on_a_store_page", claim_worker(Scene::store), canned,
                         Calls{"missions_entry", "menu_check", "store"},
                         Expected{"bright_page_header_and_return", Scene::store}, std::nullopt});
    }
    {
        // A page found by its heading narrows the chain just as a hint would. The guild reader
        // finds nothing of its own here, yet the heading is enough to name the guild.
        auto canned = reads();
        canned.page = Scene::guild;
        cases.push_back({"claim_page_found_without_belief", claim_worker(std::nullopt), canned,
                         Calls{"missions_entry", "menu_check", "guild"},
                         Expected{"bright_page_header_and_return", Scene::guild}, std::nullopt});
    }
    // One row per evidence source and panel.
    {
        // The marker is set as well, so this row also shows that the results screen outranks it.
        // No menu is canned, so menu_check runs.
        auto canned = reads();
        canned.run = results_screen();
        cases.push_back({"results", scene_worker(true), canned,
                         Calls{"missions_entry", "menu_check", "run_screen"},
                         Expected{"run_results_controls", Scene::results}, std::nullopt});
    }
    {
        // A reward skip without the missions page makes the probe pass over event_missions but
        // still ask the guild reader. The guild then names the scene, while the missions reward
        // panel is reported beside it.
        auto canned = reads();
        canned.full = reward_skip_only();
        canned.guild = in_guild();
        cases.push_back({"guild_beats_missions", claim_worker(std::nullopt), canned,
                         Calls{"missions_entry", "menu_check", "missions_screen", "guild"},
                         Expected{"guild_controls", Scene::guild},
                         ExpectedPanel{Panel::missions_reward, "missions_reward_controls", true}});
    }
    {
        // The page is found without its skip target, so the panel is reported as not shown.
        auto canned = reads();
        canned.full = missions_page(false);
        cases.push_back({"missions", claim_worker(std::nullopt), canned,
                         Calls{"missions_entry", "menu_check", "missions_screen"},
                         Expected{"missions_controls", Scene::missions},
                         ExpectedPanel{Panel::missions_reward, "missions_reward_controls", false}});
    }
    {
        // Nothing earlier in the chain matches, so the store reader is reached after all the other
        // page readers, and its find spares run_screen.
        auto canned = reads();
        canned.store = in_store();
        cases.push_back({"store", claim_worker(std::nullopt), canned,
                         Calls{"missions_entry", "menu_check", "missions_screen", "event_missions",
                               "guild", "store"},
                         Expected{"store_controls", Scene::store}, std::nullopt});
    }
    {
        // Same path as the row above, but only the popup is canned, so the scene has to come from
        // its claim target.
        auto canned = reads();
        canned.store = reward_popup();
        cases.push_back({"store_reward_popup", claim_worker(std::nullopt), canned,
                         Calls{"missions_entry", "menu_check", "missions_screen", "event_missions",
                               "guild", "store"},
                         Expected{"store_controls", Scene::store},
                         ExpectedPanel{Panel::daily_gems_reward, "gem_reward_splash", true}});
    }
    // Two sources on one frame, where the readers' skips let both be read.
    {
        // The heading and the guild controls agree on the scene, so only the source name tells
        // which of them won.
        auto canned = reads();
        canned.page = Scene::guild;
        canned.guild = in_guild();
        cases.push_back({"a_page_beats_guild", claim_worker(std::nullopt), canned,
                         Calls{"missions_entry", "menu_check", "guild"},
                         Expected{"bright_page_header_and_return", Scene::guild}, std::nullopt});
    }
    {
        // The heading wins over the marker and also ends the probe before run_screen, marker or
        // not.
        auto canned = reads();
        canned.page = Scene::store;
        cases.push_back({"a_page_beats_the_battle_marker", scene_worker(true), canned,
                         Calls{"missions_entry", "menu_check"},
                         Expected{"bright_page_header_and_return", Scene::store}, std::nullopt});
    }
    {
        // Evidence and panels are decided separately. The results controls name the scene, yet the
        // exit dialog read from the same screen is still reported as a panel.
        auto canned = reads();
        canned.run = exit_dialog();
        canned.run->results = true;
        cases.push_back({"results_beat_the_exit_dialog", scene_worker(true), canned,
                         Calls{"missions_entry", "menu_check", "run_screen"},
                         Expected{"run_results_controls", Scene::results},
                         ExpectedPanel{Panel::surrender_dialog, "run_exit_dialog", true}});
    }
    {
        // The missions page skips the event, guild and store readers, so nothing they would
        // have found competes with it.
        auto canned = reads();
        canned.full = missions_page(true);
        canned.events = in_events();
        canned.guild = in_guild();
        canned.store = in_store();
        cases.push_back({"the_missions_page_skips_the_later_readers", claim_worker(std::nullopt),
                         canned, Calls{"missions_entry", "menu_check", "missions_screen"},
                         Expected{"missions_controls", Scene::missions},
                         ExpectedPanel{Panel::missions_reward, "missions_reward_controls", true}});
    }
    {
        // Menu, marker and dialog all point to a battle. The dialog has to supply the source, and
        // its panel has to replace the run_menu panel that the same menu button gives in the first
        // row.
        auto canned = reads(menu_button());
        canned.run = exit_dialog();
        cases.push_back({"exit_dialog", scene_worker(true), canned,
                         Calls{"missions_entry", "run_screen"},
                         Expected{"run_exit_dialog", Scene::battle},
                         ExpectedPanel{Panel::surrender_dialog, "run_exit_dialog", true}});
    }
    return cases;
}

class ProbeOrder : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeOrder, RunsTheReadersTheSituationCallsForAndNamesTheEvidence) {
    const ProbeCase& c = GetParam();
    auto rec = std::make_shared<test::RecordingReaders>();
    rec->canned = c.canned;
    SharedWaveTracker waves;
    const auto frame = test::make_test_frame({});
    const game_state::DetectorObservation observation = scene_probe_observation(
        *frame, std::nullopt, c.inputs, test::recording_readers(rec), waves, kNow);

    EXPECT_EQ(rec->calls, c.calls);
    if (c.evidence) {
        // Requires a single candidate: the probe reports the winning source and not a list of all
        // that matched. The ASSERT also guards the indexing below.
        ASSERT_EQ(observation.scene_candidates.size(), 1u);
        EXPECT_EQ(observation.scene_candidates[0].source, c.evidence->source);
        EXPECT_EQ(observation.scene_candidates[0].value, c.evidence->scene);
        EXPECT_EQ(observation.scene_candidates[0].score, std::nullopt);
    } else {
        EXPECT_TRUE(observation.scene_candidates.empty());
    }
    if (c.panel) {
        ASSERT_EQ(observation.panels.size(), 1u);
        // Taking the first entry is valid because the ASSERT above has fixed the size at one.
        const auto& [kind, reading] = *observation.panels.begin();
        EXPECT_EQ(kind, c.panel->kind);
        EXPECT_EQ(reading.source, c.panel->source);
        EXPECT_EQ(reading.value, c.panel->shown);
    } else {
        EXPECT_TRUE(observation.panels.empty());
    }
    // Some rows end before run_screen, so the flags are compared only when the recorder holds
    // them. They must be the inputs unchanged, with the marker first and in_battle second.
    if (rec->run_flags) {
        EXPECT_EQ(rec->run_flags->first, c.inputs.battle_marker);
        EXPECT_EQ(rec->run_flags->second, c.inputs.in_battle);
    }
}

// Both records have an open menu, and only the full one has a missions entry. The entry check is
// therefore the one that tells which of the two records the event reader received.
TEST(ProbeEventReader, IsHandedTheFullMissionsRecord) {
    auto rec = std::make_shared<test::RecordingReaders>();
    rec->canned.light = menu_button(true);
    rec->canned.full = menu_button(true);
    rec->canned.full->missions_entry = test::target_at(500, 300);
    SharedWaveTracker waves;
    (void)scene_probe_observation(*test::make_test_frame({}), std::nullopt,
                                  claim_worker(std::nullopt), test::recording_readers(rec), waves,
                                  kNow);
    ASSERT_TRUE(rec->events_hint);
    EXPECT_TRUE(rec->events_hint->menu_open);
    EXPECT_TRUE(rec->events_hint->missions_entry);
}

INSTANTIATE_TEST_SUITE_P(Probe, ProbeOrder, ::testing::ValuesIn(probe_cases()),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) {
                             // The row name becomes part of the test name, so it must be unique
                             // within the table and use only letters, digits and underscores.
                             return info.param.name;
                         });

// The evidence rule over findings the readers' skips never let meet on one frame: each row sets
// its source and every source after it in the rule order, so each source is shown to beat all
// the later ones.
enum class Rank { results, page, guild, events, missions, store, exit_dialog, battle_marker, none };

// Relies on the enum being declared in rule order, because ranks are compared by position. For
// example, from(Rank::store) sets store, exit_dialog and battle_marker and leaves results, page,
// guild, events and missions unset. Rank::none comes last, so it sets nothing. A new source must
// be added to the enum at its place in the order and given a line here.
ProbeFindings from(Rank first, Scene page = Scene::store) {
    const auto at_or_after = [first](Rank rank) { return first <= rank; };
    ProbeFindings findings;
    findings.results = at_or_after(Rank::results);
    if (at_or_after(Rank::page))
        findings.page = page;
    findings.guild = at_or_after(Rank::guild);
    findings.events = at_or_after(Rank::events);
    findings.missions = at_or_after(Rank::missions);
    findings.store = at_or_after(Rank::store);
    findings.exit_dialog = at_or_after(Rank::exit_dialog);
    findings.battle_marker = at_or_after(Rank::battle_marker);
    return findings;
}

// An empty evidence means that scene_evidence must return nothing for these findings.
struct EvidenceCase {
    const char* name;
    ProbeFindings findings;
    std::optional<Expected> evidence;
};

class EvidenceOrder : public ::testing::TestWithParam<EvidenceCase> {};

TEST_P(EvidenceOrder, TheFirstRuleThatAppliesNamesTheScene) {
    const EvidenceCase& c = GetParam();
    const auto evidence = scene_evidence(c.findings);
    // Stops the test when only one side has a value, so the dereferences below are reached only
    // when both do.
    ASSERT_EQ(evidence.has_value(), c.evidence.has_value());
    if (c.evidence) {
        EXPECT_EQ(evidence->source, c.evidence->source);
        EXPECT_EQ(evidence->value, c.evidence->scene);
        EXPECT_EQ(evidence->score, std::nullopt);
    }
}

// Each row drops the winner of the row before it, so the table walks down the ranking until
// nothing is left. The page row uses events instead of the default store, which shows that the
// named scene is the one found and not a fixed value.
std::vector<EvidenceCase> evidence_cases() {
    std::vector<EvidenceCase> cases{
        {"results_beat_a_page", from(Rank::results),
         Expected{"run_results_controls", Scene::results}},
        {"a_page_beats_guild", from(Rank::page, Scene::events),
         Expected{"bright_page_header_and_return", Scene::events}},
        {"guild_beats_events", from(Rank::guild), Expected{"guild_controls", Scene::guild}},
        {"events_beat_missions", from(Rank::events),
         Expected{"event_mission_controls", Scene::events}},
        {"missions_beat_store", from(Rank::missions),
         Expected{"missions_controls", Scene::missions}},
        {"store_beats_the_exit_dialog", from(Rank::store),
         Expected{"store_controls", Scene::store}},
        {"the_exit_dialog_beats_the_marker", from(Rank::exit_dialog),
         Expected{"run_exit_dialog", Scene::battle}},
        {"the_marker_alone", from(Rank::battle_marker),
         Expected{"battle_hud_marker", Scene::battle}},
        {"nothing", from(Rank::none), std::nullopt},
    };
    // Starts from the findings that make the guild win and adds a battle as the page. Had any
    // scene been accepted as a page, the heading would outrank the guild; the rule has to pass
    // over it and go on to the next source.
    ProbeFindings not_a_page = from(Rank::guild);
    not_a_page.page = Scene::battle;
    cases.push_back({"a_found_scene_that_is_no_page_names_nothing", not_a_page,
                     Expected{"guild_controls", Scene::guild}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Probe, EvidenceOrder, ::testing::ValuesIn(evidence_cases()),
                         [](const ::testing::TestParamInfo<EvidenceCase>& info) {
                             return info.param.name;
                         });

// The light record is present but blank, and only the full record has the skip target, so finding
// that target in the observation proves that the full record was stored. The guild find ends the
// chain before the store reader, which leaves daily_gems empty. The visibility is carried over
// from the frame.
TEST(ProbeRecords, TheReadersRecordsGoIntoTheObservation) {
    auto rec = std::make_shared<test::RecordingReaders>();
    rec->canned.light = missions::MissionsScreen{};
    rec->canned.full = reward_skip_only();
    rec->canned.guild = in_guild();
    SharedWaveTracker waves;
    test::TestFrameSpec spec;
    spec.visibility = game_state::Reading<game_state::AppVisibility>{
        game_state::AppVisibility::foreground, "android_window_focus", std::nullopt};
    const auto frame = test::make_test_frame(spec);
    const auto observation =
        scene_probe_observation(*frame, std::nullopt, claim_worker(std::nullopt),
                                test::recording_readers(rec), waves, kNow);
    ASSERT_TRUE(observation.missions.has_value());
    EXPECT_TRUE(observation.missions->reward_skip.has_value());
    ASSERT_TRUE(observation.guild_rewards.has_value());
    EXPECT_TRUE(observation.guild_rewards->in_guild);
    EXPECT_FALSE(observation.daily_gems.has_value());
    EXPECT_EQ(observation.visibility, spec.visibility);
}

// Ages are subtracted from kNow, so a negative age means a confirmation later than the probe's
// time. The two flags say whether each reading is expected in the observation.
struct WaveCase {
    const char* name;
    common::Duration wave_age;
    common::Duration tier_age;
    bool wave;
    bool tier;
};

class ProbeWaves : public ::testing::TestWithParam<WaveCase> {};

TEST_P(ProbeWaves, ConfirmedReadingsCountForSixSeconds) {
    const WaveCase& c = GetParam();
    SharedWaveTracker waves;
    {
        // The inner scope gives up the lock before the probe is handed the same tracker.
        auto locked = waves.lock();
        (*locked)->wave = 41;
        (*locked)->tier = 7;
        (*locked)->wave_confirmed_at = kNow - c.wave_age;
        (*locked)->tier_confirmed_at = kNow - c.tier_age;
    }
    auto rec = std::make_shared<test::RecordingReaders>();
    const auto frame = test::make_test_frame({});
    const auto observation = scene_probe_observation(*frame, std::nullopt, scene_worker(true),
                                                     test::recording_readers(rec), waves, kNow);
    EXPECT_EQ(observation.wave.has_value(), c.wave);
    EXPECT_EQ(observation.tier.has_value(), c.tier);
    // The reading must carry its confirmation time and not the time of the probe: an age of 6 s at
    // kNow = 1000 s gives 994 s.
    if (c.wave) {
        EXPECT_EQ(*observation.wave,
                  (game_state::NumberReading{"wave_ocr", 41, kNow - c.wave_age}));
    }
    if (c.tier) {
        EXPECT_EQ(*observation.tier, (game_state::NumberReading{"tier_ocr", 7, kNow - c.tier_age}));
    }
}

// Exactly 6 s still counts, and 6.1 s does not. A tier depends on its wave: in the second and
// fourth rows the tier is 1 s old, yet it is dropped because the wave is too old or lies in the
// future. A stale tier does not take the wave with it.
INSTANTIATE_TEST_SUITE_P(Probe, ProbeWaves,
                         ::testing::Values(WaveCase{"six_seconds", 6s, 6s, true, true},
                                           WaveCase{"six_point_one", 6100ms, 1s, false, false},
                                           WaveCase{"tier_too_old", 1s, 6100ms, true, false},
                                           WaveCase{"confirmed_after_now", -1s, 1s, false, false}),
                         [](const ::testing::TestParamInfo<WaveCase>& info) {
                             return info.param.name;
                         });

TEST(ProbeEvaluation, OneEvaluationWithTheGreySizeTheCaptureAndNowAndReadersUnlocked) {
    auto clock = std::make_shared<common::FakeClock>();
    LockedGameStateTracker tracker;
    auto rec = std::make_shared<test::RecordingReaders>();
    rec->canned.light = menu_button();
    ProbeReaders readers = test::recording_readers(rec);
    std::vector<bool> unlocked;
    // The original reader is copied before the member is replaced, and the lambda keeps its own
    // copy. Calling through the member instead would make the wrapper call itself without end.
    const auto inner = readers.missions_entry;
    readers.missions_entry = [&, inner](const Frame& f, const FrameDetections& d) {
        // Runs in the middle of the probe, where try_lock succeeds only if the probe is not
        // holding the tracker while it reads. The attempt lives until the wrapper returns, so the
        // lock is free again by the time the result is evaluated.
        auto attempt = tracker.try_lock();
        unlocked.push_back(attempt.has_value() && attempt->has_value());
        return inner(f, d);
    };
    SharedWaveTracker waves;

    test::TestFrameSpec spec;
    spec.width = 720;
    spec.height = 1600;
    spec.captured_at = clock->now_mono() - 500ms;
    run_screen_detectors(*test::make_test_frame(spec), std::nullopt, scene_worker(true), readers,
                         waves, tracker, *clock);
    {
        // Scoped so that the lock is released before the second run below, which needs the same
        // tracker.
        auto locked = tracker.lock();
        const game_state::GameStateTracker& t = **locked;
        // A sequence of 1 after one run means exactly one evaluation. The scene is seen but not
        // yet confirmed, as this is its first frame.
        EXPECT_EQ(t.sequence(), 1u);
        EXPECT_EQ(t.frame_size(), (game_state::FrameSize{720, 1600}));
        EXPECT_EQ(t.last_capture_at(), spec.captured_at);
        EXPECT_EQ(t.state().observed_scene, Scene::battle);
        EXPECT_EQ(t.state().reason, "confirming_scene");
    }
    EXPECT_EQ(unlocked, std::vector<bool>{true});

    // Judged at the clock's now: a frame captured 3 s before it is refused as not fresh.
    spec.captured_at = clock->now_mono() + 1s;
    // If T is the time before this step, the first frame was captured at T - 0.5 s, this one at T
    // + 1 s, and the probe runs at T + 4 s. The capture is newer than the last one, so age is what
    // gets it refused, not order.
    clock->advance(4s);
    run_screen_detectors(*test::make_test_frame(spec), std::nullopt, scene_worker(true), readers,
                         waves, tracker, *clock);
    auto locked = tracker.lock();
    EXPECT_EQ((*locked)->state().reason, "capture_not_fresh");
}

TEST(ProbeEvaluation, APoisonedTrackerFailsTheProbe) {
    auto clock = std::make_shared<common::FakeClock>();
    LockedGameStateTracker tracker;
    try {
        // The exception leaves the scope while the lock is held, and that is what poisons the
        // tracker. It is caught here so that the test can go on to the probe.
        auto locked = tracker.lock();
        throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
    auto rec = std::make_shared<test::RecordingReaders>();
    SharedWaveTracker waves;
    // The poisoning must reach the caller as an exception instead of being taken for an empty
    // reading.
    EXPECT_THROW(run_screen_detectors(*test::make_test_frame({}), std::nullopt, scene_worker(),
                                      test::recording_readers(rec), waves, tracker, *clock),
                 std::runtime_error);
}

TEST(ProbeRealReaders, AComposedStorePageIsNamedByItsHeadingAndReadByTheStoreReader) {
    for (const auto& file : daily_gems::store_template_files)
        test::write_template(file.name);
    // Only the store heading stays on disk, so no other page's heading can match the composed
    // picture.
    for (const HeadingEntry& entry : heading_entries)
        if (entry.file != "store_heading.png")
            test::remove_template(entry.file);
    test::remove_template("missions_return.png");
    // The resets have to follow the file changes, so that nothing kept from an earlier test is
    // used in place of the files just prepared.
    daily_gems::store_templates().reset_for_tests();
    vision::testing::reset_shared_scale_table();
    testing::reset_heading_templates();

    test::ScreenFrame screen(720, 1280);
    // The heading goes near the top and the return button near the bottom, giving the probe both
    // parts of the evidence it is expected to name.
    screen.paste(test::template_texture("store_heading.png"), 720, 300, 100);
    screen.paste(test::template_texture("store_return.png"), 720, 300, 1150);
    test::TestFrameSpec spec;
    spec.image = screen.colour();
    const auto frame = test::make_test_frame(spec);

    test::FakeBrowserOcr ocr;
    // The OCR answer has no rows, so the result has to come from the pictures alone.
    ocr.answer("7", std::nullopt, test::tsv_text({}));
    auto clock = std::make_shared<common::FakeClock>();
    const ProbeReaders readers = production_probe_readers(ocr.engine(), clock);
    SharedWaveTracker waves;
    const auto observation = scene_probe_observation(
        *frame, std::nullopt, claim_worker(std::nullopt), readers, waves, clock->now_mono());
    ASSERT_EQ(observation.scene_candidates.size(), 1u);
    EXPECT_EQ(observation.scene_candidates[0].source, "bright_page_header_and_return");
    EXPECT_EQ(observation.scene_candidates[0].value, Scene::store);
    // Two separate results are checked: the heading named the page, and the store reader was then
    // run and recognised it too.
    ASSERT_TRUE(observation.daily_gems.has_value());
    EXPECT_TRUE(observation.daily_gems->in_store);
    testing::reset_heading_templates();
}

TEST(ProbeRealReaders, AComposedEventsScreenIsNamedByItsHeadingAndReadByTheEventObserver) {
    test::write_event_templates();
    // As in the store test, one heading is left in place, so the match cannot be ambiguous.
    for (const HeadingEntry& entry : heading_entries)
        if (entry.file != "event_heading.png")
            test::remove_template(entry.file);
    game_controls::event_missions_templates().reset_for_tests();
    vision::testing::reset_shared_scale_table();
    testing::reset_heading_templates();

    test::ScreenFrame screen(720, 1280);
    test::draw_events_screen(screen);
    test::TestFrameSpec spec;
    spec.image = screen.colour();
    const auto frame = test::make_test_frame(spec);

    test::FakeBrowserOcr ocr;
    ocr.answer("11", std::nullopt, test::tsv_text({}));
    auto clock = std::make_shared<common::FakeClock>();
    const ProbeReaders readers = production_probe_readers(ocr.engine(), clock);
    SharedWaveTracker waves;
    const auto observation = scene_probe_observation(
        *frame, std::nullopt, claim_worker(std::nullopt), readers, waves, clock->now_mono());
    ASSERT_EQ(observation.scene_candidates.size(), 1u);
    EXPECT_EQ(observation.scene_candidates[0].source, "bright_page_header_and_return");
    EXPECT_EQ(observation.scene_candidates[0].value, Scene::events);
    ASSERT_TRUE(observation.event_rewards.has_value());
    EXPECT_TRUE(observation.event_rewards->in_events);
    EXPECT_TRUE(observation.event_rewards->missions_selected);
    // The heading led the probe to the event reader alone, so there is no store record.
    EXPECT_FALSE(observation.daily_gems.has_value());
    // Shared template state is reset again, so that later tests do not inherit what this one
    // loaded.
    game_controls::event_missions_templates().reset_for_tests();
    testing::reset_heading_templates();
}

}  // namespace
}  // namespace corvane::engine::runtime
