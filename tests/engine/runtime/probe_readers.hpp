/*
 * Lets a test drive the scene probe without reading any picture. The test fills the canned answers
 * in a shared record and passes that record to the factory, whose readers ignore the frame and
 * detections, log their call and return the matching answer. Two readers also keep arguments they
 * were given, so a test can check what the probe handed on as well as which readers it ran and in
 * what order. Nothing here locks, so calls and checks must not overlap across threads.
 */
#pragma once
// Recording stand-ins for the probe's readers: each answers a canned record and notes its name,
// in call order.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime/scene_probe.hpp"

namespace corvane::test {

// An empty optional stands for a reader that found nothing, which is the default for each of them.
struct CannedReads {
    std::optional<missions::MissionsScreen> light;
    std::optional<missions::MissionsScreen> full;
    std::optional<guild_rewards::GuildScreen> guild;
    std::optional<daily_gems::StoreScreen> store;
    std::optional<game_state::EventMissionsScreen> events;
    std::optional<game_state::RunScreen> run;
    std::optional<game_state::Scene> page;
};

struct RecordingReaders {
    CannedReads canned;
    std::vector<std::string> calls;
    // The arguments the run screen was given: in_battle, read_controls.
    std::optional<std::pair<bool, bool>> run_flags;
    // The missions record the event-missions reader was given.
    std::optional<missions::MissionsScreen> events_hint;
};

// Each reader holds its own shared pointer, so the record lives as long as any of them. Answers
// are looked up at call time, so a test may change them between calls.
inline engine::runtime::ProbeReaders recording_readers(std::shared_ptr<RecordingReaders> rec) {
    using automations::Frame;
    using automations::FrameDetections;
    engine::runtime::ProbeReaders readers;
    readers.missions_entry = [rec](const Frame&, const FrameDetections&) {
        rec->calls.push_back("missions_entry");
        return rec->canned.light;
    };
    readers.missions_screen = [rec](const Frame&, const FrameDetections&) {
        rec->calls.push_back("missions_screen");
        return rec->canned.full;
    };
    readers.guild = [rec](const Frame&, const std::optional<missions::MissionsScreen>&,
                          const FrameDetections&) {
        rec->calls.push_back("guild");
        return rec->canned.guild;
    };
    readers.store = [rec](const Frame&, const FrameDetections&) {
        rec->calls.push_back("store");
        return rec->canned.store;
    };
    readers.event_missions = [rec](const Frame&,
                                   const std::optional<missions::MissionsScreen>& hint,
                                   const FrameDetections&) {
        rec->calls.push_back("event_missions");
        // Overwritten on each call, also with an empty hint. An empty events_hint therefore
        // doesn't prove the reader was not called; calls does.
        rec->events_hint = hint;
        return rec->canned.events;
    };
    readers.run_screen = [rec](const Frame&, bool in_battle,
                               const std::optional<missions::MissionsScreen>&, bool read_controls,
                               const FrameDetections&) {
        rec->calls.push_back("run_screen");
        // Keeps the latest call's flags only, and stays empty until the first call.
        rec->run_flags = std::make_pair(in_battle, read_controls);
        return rec->canned.run;
    };
    readers.menu_check = [rec](const Frame&, const FrameDetections&) {
        rec->calls.push_back("menu_check");
        return rec->canned.page;
    };
    // Has no canned answer: the call is logged and then fails, so the probe gets an error here and
    // not an empty result.
    readers.browser_page = [rec](std::string_view) -> common::Result<browser::BrowserPage> {
        rec->calls.push_back("browser_page");
        return common::fail("no browser here");
    };
    return readers;
}

// Only x and y vary, so two targets made here differ by position alone.
inline common::Target target_at(int x, int y) {
    return common::Target{common::Bounds{x, y, 40, 40}, 0.95};
}

}  // namespace corvane::test
