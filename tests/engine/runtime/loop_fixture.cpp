#include "loop_fixture.hpp"

#include <stdexcept>
#include <thread>

#include "db/settings.hpp"

namespace corvane::engine::runtime::testing {

namespace {

template <class Job, class Res>
void idle_worker(Worker<Job, Res>& slot, const std::shared_ptr<common::Clock>& clock) {
    slot.emplace(std::make_shared<worker::WorkerMailbox<Job, Res>>(clock), std::thread());
}

}  // namespace

std::vector<std::string> registry_ids() {
    return {"static_gem",        "moving_gem",        "nuke_fleet",   "demon_mode",  "restart_run",
            "ability_timer",     "workshop_upgrades", "app_watchdog", "claim_daily", "claim_guild",
            "claim_weekly_gems", "claim_missions",    "claim_events", "claim_store"};
}

EngineThreadHandles make_handles(AutomationList list, std::shared_ptr<db::Database> database,
                                 std::shared_ptr<common::Clock> clock,
                                 adb::InputCoordinator& coordinator) {
    EngineThreadHandles handles;
    handles.running = std::make_shared<std::atomic<bool>>(true);
    handles.shared_registry =
        std::make_shared<common::PoisonMutex<AutomationList>>(std::move(list));
    handles.db = std::move(database);
    handles.clock = std::move(clock);
    handles.gem_detector = std::make_shared<common::PoisonMutex<detector::GemDetector>>();
    handles.wave_tracker = std::make_shared<common::PoisonMutex<wave_tracker::WaveTracker>>();
    handles.tick_counters = std::make_shared<common::PoisonMutex<TickCounters>>();
    handles.perception = std::make_shared<common::PoisonMutex<json::Value>>(json::Value::object());
    handles.game_state_tracker =
        std::make_shared<common::PoisonMutex<game_state::GameStateTracker>>(
            game_state::GameStateTracker(&coordinator));
    handles.descriptors = std::make_shared<common::PoisonMutex<DescriptorList>>();
    handles.last_error = std::make_shared<common::PoisonMutex<std::optional<std::string>>>();
    return handles;
}

LoopFixture::LoopFixture(std::vector<std::string> ids) : database(store.open()) {
    AutomationList list;
    for (const auto& id : ids) {
        auto automation = std::make_unique<test::ScriptedAutomation>(id);
        automation->set_enabled(true);
        automations.push_back(automation.get());
        list.push_back(std::move(automation));
    }
    context.handles = make_handles(std::move(list), database, clock, coordinator);
    context.handles.running = running;
    context.coordinator = &coordinator;
    context.health = health;
    context.handle_step_result = [this](const json::Value& value) {
        step_results.push_back(value);
    };
    context.model_start = [] {
        return common::Result<std::shared_ptr<model::DetectorModel>>(
            common::fail(std::string("no model in this test")));
    };
    idle_worker(workers.static_gem, clock);
    idle_worker(workers.moving_gem, clock);
    idle_worker(workers.capture, clock);
    idle_worker(workers.scene, clock);
    idle_worker(workers.wave, clock);
    idle_worker(workers.workshop, clock);
    idle_worker(workers.claims, clock);
    set_setting("adb_device", json::Value(test_device));
    set_setting("app_package", json::Value(test_package));
    set_setting("detector_backend", json::Value("legacy"));
}

LoopFixture::~LoopFixture() {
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
    spec.device_generation = loop_ ? loop_->state().device_generation : 1;
    spec.settings_generation = loop_ ? loop_->state().settings_generation : 1;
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
