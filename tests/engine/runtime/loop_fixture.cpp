/*
 * Builds what one engine loop needs in a test and drives that loop a pass at a time. The
 * constructor fills the context, the idle workers and the stored settings; the loop itself is made
 * on first use, so a test can still change the context or the settings before then. Results are
 * put into the worker mailboxes and the next pass takes them. Frames and observations are stamped
 * from the loop's generations, the input epoch and the fake clock, so they count as current until
 * one of these moves on.
 */
#include "loop_fixture.hpp"

#include <stdexcept>

#include "automations/registry_table.hpp"
#include "db/settings.hpp"
#include "support/loop_parts.hpp"

namespace corvane::engine::runtime::testing {

std::vector<std::string> registry_ids() {
    std::vector<std::string> ids;
    for (const auto& entry : automations::registry_table)
        ids.emplace_back(entry.id);
    return ids;
}

LoopFixture::LoopFixture(std::vector<std::string> ids) : database(store.open()) {
    AutomationList list;
    for (const auto& id : ids) {
        auto automation = std::make_unique<test::ScriptedAutomation>(id);
        automation->set_enabled(true);
        // The list takes ownership on the next line; this raw pointer is how tests reach the
        // automation afterwards.
        automations.push_back(automation.get());
        list.push_back(std::move(automation));
    }
    context.handles = test::make_loop_handles(std::move(list), database, clock, coordinator);
    context.handles.running = running;
    context.coordinator = &coordinator;
    context.health = health;
    context.handle_step_result = [this](const json::Value& value) {
        step_results.push_back(value);
    };
    // A model start fails unless a test puts its own in here before the first pass.
    context.model_start = [] {
        return common::Result<std::shared_ptr<model::DetectorModel>>(
            common::fail(std::string("no model in this test")));
    };
    test::idle_loop_workers(workers, clock);
    set_setting("adb_device", json::Value(test_device));
    set_setting("app_package", json::Value(test_package));
    set_setting("detector_backend", json::Value("legacy"));
}

LoopFixture::~LoopFixture() {
    // The loop was built on the workers, so it goes before they are stopped.
    loop_.reset();
    workers.stop_all();
}

void LoopFixture::set_setting(const char* key, json::Value value) {
    if (!db::set_setting(*database, key, value))
        throw std::runtime_error("set_setting failed");
}

EngineLoop& LoopFixture::loop() {
    if (!loop_)
        loop_ = std::make_unique<EngineLoop>(context, workers);
    return *loop_;
}

void LoopFixture::start() {
    loop();
    pass();
}

// The clock moves after the pass: start() followed by pass() runs at 0.0 s and 0.1 s.
void LoopFixture::pass(common::Duration after) {
    loop().run_pass();
    clock->advance(after);
}

test::ScriptedAutomation& LoopFixture::automation(std::string_view id) {
    for (auto* automation : automations) {
        if (automation->id() == id)
            return *automation;
    }
    throw std::runtime_error("no automation " + std::string(id));
}

std::shared_ptr<const automations::Frame> LoopFixture::frame(common::Duration age) const {
    test::TestFrameSpec spec;
    spec.device = test_device;
    spec.package = test_package;
    // Before the loop exists this is 1, the generation its first pass will set.
    spec.device_generation = loop_ ? loop_->state().device_generation : 1;
    spec.settings_generation = loop_ ? loop_->state().settings_generation : 1;
    // This method is const, but the epoch is read through a non-const coordinator.
    spec.input_epoch = const_cast<adb::InputCoordinator&>(coordinator).current_input_epoch();
    spec.captured_at = clock->now_mono() - age;
    spec.width = 72;
    spec.height = 128;
    return test::make_test_frame(spec);
}

Observation LoopFixture::observation(game_state::Scene scene, game_state::AppVisibility visibility,
                                     bool hud_found, common::Duration age) const {
    Observation observation;
    observation.frame = frame(age);
    observation.snapshot.observed_scene = scene;
    observation.snapshot.scene = scene;
    observation.snapshot.visibility = visibility;
    observation.snapshot.captured_at = observation.frame->captured_at;
    observation.snapshot.frame = game_state::FrameGeometry{1, 1, 72, 128};
    observation.snapshot.reason = "observed";
    observation.hud.found = hud_found;
    return observation;
}

void LoopFixture::accept_scene(const Observation& observation) {
    publish(workers.scene, observation);
    pass();
}

void LoopFixture::accept_scene(game_state::Scene scene, bool hud_found) {
    accept_scene(observation(scene, game_state::AppVisibility::foreground, hud_found));
}

void LoopFixture::advance_epoch() {
    auto state = coordinator.mutex().lock();
    adb::advance_input_epoch(state.value().get());
}

}  // namespace corvane::engine::runtime::testing
