/*
 * Runs the engine: starts the seven workers, makes passes until the running flag is cleared, then
 * stops the workers. A pass reads the settings, drops state that belongs to an older device or
 * configuration, requests a capture, takes results, hands out jobs, steps the automations and
 * publishes counters. Changes are detected first because the later steps stamp their requests with
 * the generations set there. The vision model may start on a thread of its own, which shares
 * nothing with the loop but a locked slot.
 */
#include "engine/runtime/loop.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>

#include "common/thread_name.hpp"
#include "engine/control.hpp"
#include "engine/runtime/jobs.hpp"
#include "engine/runtime/results.hpp"
#include "engine/worker/worker_names.hpp"
#include "engine/worker/worker_stats.hpp"
#include "game_state/tracker.hpp"
#include "vision/backend_report.hpp"

namespace corvane::engine::runtime {

using namespace std::chrono_literals;

namespace {

constexpr common::Duration capture_request_interval = 500ms;
constexpr common::Duration hook_interval = 1s;
constexpr common::Duration stats_interval = 250ms;
constexpr double pass_seconds = 0.1;

// Fills the slot or throws with the spawn error, so a returned LoopWorkers has all its slots
// filled.
template <class Job, class Res, class Body>
void start_worker(Worker<Job, Res>& slot, std::size_t index, Body body,
                  const worker::WorkerServices& services) {
    auto started = worker::spawn_recognition_worker<Job, Res>(
        std::string(worker::worker_names[index].thread), std::move(body), services);
    if (!started)
        throw std::runtime_error(started.error());
    slot.emplace(std::move(started).value());
}

template <class Job, class Res>
void stop_worker(Worker<Job, Res>& slot) {
    if (slot)
        slot->stop();
}

// An empty slot yields default statistics, so the published object keeps the same keys whether or
// not a worker exists.
template <class Job, class Res>
json::Value stats_of(const Worker<Job, Res>& slot) {
    return worker::worker_stats(slot ? worker::snapshot_worker_stats(*slot)
                                     : worker::WorkerStats{});
}

}  // namespace

// The services are created when the returned function is called, which normally happens on the
// "model-start" thread.
ModelStart production_model_start() {
    return [] { return model::init_vision_model(model::production_model_services()); };
}

// Empty slots are skipped, so this also works on a set that was only partly started.
void LoopWorkers::stop_all() {
    stop_worker(claims);
    stop_worker(workshop);
    stop_worker(wave);
    stop_worker(scene);
    stop_worker(capture);
    stop_worker(moving_gem);
    stop_worker(static_gem);
}

LoopWorkers start_loop_workers(WorkerBodies bodies, const EngineLoopContext& context) {
    worker::WorkerServices services{context.thread_starter, context.handles.clock, context.health};
    LoopWorkers workers;
    // A throw leaves `workers`, which stops the ones already started in the stop order.
    start_worker(workers.static_gem, 0, std::move(bodies.static_gem), services);
    // The index picks the thread name from worker_names, so the number and the slot have to be
    // changed together.
    start_worker(workers.moving_gem, 1, std::move(bodies.moving_gem), services);
    start_worker(workers.capture, 2, std::move(bodies.capture), services);
    start_worker(workers.scene, 3, std::move(bodies.scene), services);
    start_worker(workers.wave, 4, std::move(bodies.wave), services);
    start_worker(workers.workshop, 5, std::move(bodies.workshop), services);
    start_worker(workers.claims, 6, std::move(bodies.claims), services);
    return workers;
}

// The model start's outcome, written by the "model-start" thread and taken by the loop.
struct EngineLoop::ModelStartSlot {
    std::mutex mutex;
    std::optional<common::Result<std::shared_ptr<model::DetectorModel>>> outcome;
};

EngineLoop::EngineLoop(EngineLoopContext& context, LoopWorkers& workers)
    : context_(context),
      workers_(workers),
      clock_(*context.handles.clock),
      state_(PassState::starting_at(clock_.now_mono())),
      model_slot_(std::make_shared<ModelStartSlot>()) {}

// Waits for a model start that is still running, so leaving the loop can take as long as that
// start does.
EngineLoop::~EngineLoop() {
    if (model_thread_.joinable())
        model_thread_.join();
}

// Returns the start time of the pass, so that the caller's wait counts the time already spent
// working.
common::MonoTime EngineLoop::run_pass() {
    const common::MonoTime pass_start = clock_.now_mono();
    settings_ = read_loop_settings(*context_.handles.db);
    json::Value signature;
    {
        // The list is unlocked again before detect_changes, which takes the same lock when the
        // device has changed.
        auto list = context_.handles.shared_registry->lock_ignoring_poison();
        signature = settings_signature(settings_, *list);
    }
    detect_changes(signature);
    renew_input_context(clock_.now_mono());
    take_model_outcome();
    request_capture(clock_.now_mono());
    take_results();
    hand_out_jobs();
    step_automations();
    end_of_pass(pass_start);
    return pass_start;
}

// A new device or package raises both generations and resets the automations, wave tracker and
// game state; any other change of the signature raises the settings generation alone. From device
// 2 and settings 7, the first gives 3 and 8, the second 2 and 8. Without a change nothing is
// touched.
void EngineLoop::detect_changes(const json::Value& signature) {
    const bool device_changed = settings_.adb_device != state_.previous_device ||
                                settings_.app_package != state_.previous_package;
    if (device_changed) {
        context_.health->read_device_facts_async(settings_.adb_device, settings_.app_package);
        ++state_.device_generation;
        ++state_.settings_generation;
        {
            auto list = context_.handles.shared_registry->lock_ignoring_poison();
            for (auto& automation : *list)
                automation->reset();
        }
        lock_or_fail(*context_.handles.wave_tracker, "wave_tracker")->clear();
        game_state::reset_game_state(
            *lock_or_fail(*context_.handles.game_state_tracker, "game_state_tracker"),
            game_state::reasons::device_changed);
    } else if (signature != state_.previous_signature) {
        ++state_.settings_generation;
    } else {
        return;
    }
    state_.previous_device = settings_.adb_device;
    state_.previous_package = settings_.app_package;
    state_.previous_signature = signature;
    // The scene, the pending results and the pacing all stem from the previous settings, so they
    // are dropped in both cases.
    state_.latest_scene.reset();
    state_.pending_static.reset();
    state_.pending_moving.reset();
    state_.pending_workshop.reset();
    state_.pending_claim.reset();
    state_.job_pacing.clear();
    state_.step_pacing.clear();
}

// While the context describes the same screen, the stored one is kept with its earlier time. A
// different one also clears which gems were stepped and since when a moving gem has been
// confirming.
void EngineLoop::renew_input_context(common::MonoTime now) {
    InputContext current{state_.previous_device,
                         state_.previous_package,
                         state_.device_generation,
                         state_.settings_generation,
                         context_.coordinator->current_input_epoch(),
                         now};
    if (state_.input_context && state_.input_context->same_screen_as(current))
        return;
    state_.input_context = std::move(current);
    state_.gems_stepped.clear();
    state_.moving_confirm_since.reset();
}

// Polls the slot without waiting for the model. The thread is joined once an outcome is there, and
// as storing it is the thread's last step, that join is short.
void EngineLoop::take_model_outcome() {
    if (!std::holds_alternative<ModelStarting>(state_.model_state))
        return;
    std::optional<common::Result<std::shared_ptr<model::DetectorModel>>> outcome;
    {
        std::lock_guard lock(model_slot_->mutex);
        outcome = std::exchange(model_slot_->outcome, std::nullopt);
    }
    if (!outcome)
        return;
    if (model_thread_.joinable())
        model_thread_.join();
    if (outcome->has_value())
        state_.model_state = ModelReady{std::move(*outcome).value()};
    else
        state_.model_state = ModelFailed{outcome->error()};
}

// Begins the model start on the first request and returns null until the model is ready. After a
// failure the state stays failed and null is returned, so the start is not repeated here.
std::shared_ptr<model::DetectorModel> EngineLoop::model_for_request() {
    if (std::holds_alternative<ModelUntried>(state_.model_state)) {
        // The thread gets its own copies of the slot pointer and the start function, so it does
        // not reach into the loop object.
        auto slot = model_slot_;
        auto start = context_.model_start;
        auto thread = context_.thread_starter([slot, start] {
            common::set_current_thread_name("model-start");
            // The start runs before the lock is taken; otherwise take_model_outcome would block a
            // pass for its whole length.
            auto outcome = start();
            std::lock_guard lock(slot->mutex);
            slot->outcome.emplace(std::move(outcome));
        });
        if (thread) {
            model_thread_ = std::move(thread).value();
            state_.model_state = ModelStarting{};
        } else {
            // No thread for it: the start runs here, as it did before it had one.
            auto outcome = context_.model_start();
            if (outcome)
                state_.model_state = ModelReady{std::move(outcome).value()};
            else
                state_.model_state = ModelFailed{outcome.error()};
        }
    }
    if (auto* ready = std::get_if<ModelReady>(&state_.model_state))
        return ready->model;
    return nullptr;
}

// Posts at most one request per 500 ms: after one at 10.0 s, a pass at 10.4 s returns at once and
// one at 10.5 s posts. A model that is not ready does not hold the request back; it goes out with
// a null model.
void EngineLoop::request_capture(common::MonoTime now) {
    if (now - state_.last_capture_request < capture_request_interval)
        return;
    CaptureRequest request;
    request.device = settings_.adb_device;
    request.package = settings_.app_package;
    request.device_generation = state_.device_generation;
    request.settings_generation = state_.settings_generation;
    // The legacy backend needs no model, so this branch reports itself as active and does not
    // trigger the model start.
    if (settings_.backend == vision::Backend::legacy) {
        vision::VisionBackendReport report;
        report.chosen = vision::Backend::legacy;
        report.active = vision::Backend::legacy;
        vision::store_backend_report(std::move(report));
    } else {
        request.detector_model = model_for_request();
    }
    if (workers_.capture)
        workers_.capture->mailbox().post(std::move(request));
    state_.last_capture_request = now;
}

void EngineLoop::end_of_pass(common::MonoTime pass_start) {
    const common::MonoTime now = clock_.now_mono();
    if (now - state_.last_hook >= hook_interval)
        state_.last_hook = now;
    // Once the last fresh frame is too old, the scene is dropped, which makes hand_out_jobs return
    // at its first check. This repeats on later passes until a fresh frame arrives.
    if (now - state_.last_fresh_frame > frame_max_age) {
        state_.latest_scene.reset();
        game_state::mark_capture_missing(
            *lock_or_fail(*context_.handles.game_state_tracker, "game_state_tracker"));
    }
    if (now - state_.last_stats >= stats_interval) {
        publish_statistics();
        state_.last_stats = now;
    }
    auto counters = lock_or_fail(*context_.handles.tick_counters, "tick_counters");
    ++counters->tick_count;
    // Measures the work of the pass including the statistics, but not the wait that follows it.
    counters->last_tick_ms =
        std::chrono::duration<double, std::milli>(clock_.now_mono() - pass_start).count();
}

void EngineLoop::publish_statistics() {
    {
        auto list = context_.handles.shared_registry->lock_ignoring_poison();
        publish_descriptors(*context_.handles.descriptors, *list);
    }
    // The object is built without holding the perception lock and then moved in as a whole, so
    // readers see either the old set or the complete new one.
    json::Value stats = json::Value::object();
    stats["capture"] = stats_of(workers_.capture);
    stats["claims"] = stats_of(workers_.claims);
    stats["discarded_results"] = state_.discarded_results;
    stats["moving_gem"] = stats_of(workers_.moving_gem);
    stats["scene"] = stats_of(workers_.scene);
    stats["static_gem"] = stats_of(workers_.static_gem);
    stats["wave"] = stats_of(workers_.wave);
    stats["workshop"] = stats_of(workers_.workshop);
    *lock_or_fail(*context_.handles.perception, "perception") = std::move(stats);
}

void run_engine_loop(EngineLoopContext context) {
    auto& handles = context.handles;
    // Copies the shared detector while its lock is held; the lock ends with this statement, and
    // the worker bodies are made from the copy.
    detector::GemDetector detector = *lock_or_fail(*handles.gem_detector, "gem_detector");
    LoopWorkers workers = start_loop_workers(context.make_bodies(detector), context);
    {
        // The inner block destroys the loop, and with it joins the model thread, before the
        // workers are stopped.
        EngineLoop loop(context, workers);
        while (handles.running->load()) {
            const common::MonoTime pass_start = loop.run_pass();
            wait_poll_interval(*handles.clock, pass_start, pass_seconds, *handles.running);
        }
    }
    workers.stop_all();
}

// Waits for the rest of the interval measured from the pass start. The interval is kept between
// 0.1 and 30 seconds, so 0.05 becomes 0.1 and 45 becomes 30, while a value that is not finite
// counts as 1. A pass that overran its interval returns at once.
void wait_poll_interval(common::Clock& clock, common::MonoTime pass_start, double interval_seconds,
                        const std::atomic<bool>& running) {
    double seconds =
        std::isfinite(interval_seconds) ? std::clamp(interval_seconds, 0.1, 30.0) : 1.0;
    auto interval =
        std::chrono::duration_cast<common::Duration>(std::chrono::duration<double>(seconds));
    auto deadline = pass_start + interval;
    auto now = clock.now_mono();
    if (deadline <= now || !running.load())
        return;
    // Sleeping in slices lets a cleared running flag end the wait early: 250 ms are slept as 100,
    // 100 and 50, with the flag read before each slice.
    constexpr common::Duration slice = 100ms;
    while (now < deadline && running.load()) {
        clock.sleep_for(std::min<common::Duration>(deadline - now, slice));
        now = clock.now_mono();
    }
}

}  // namespace corvane::engine::runtime
