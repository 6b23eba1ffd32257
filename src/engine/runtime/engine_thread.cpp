/*
 * Carries one engine run on its thread: a connection check, the loop, then the record of how it
 * ended. engine_loop_context turns the shared handles and the replaceable parts into what the loop
 * works with, falling back to the production probe readers and model start-up where none were
 * given. An exception from the loop is caught, counted, stored in last_error and announced, while
 * a normal return announces nothing here.
 */
#include "engine/runtime/engine_thread.hpp"

#include <exception>
#include <string>
#include <utility>

#include "adb/devices.hpp"
#include "common/panic_message.hpp"
#include "engine/control.hpp"
#include "engine/runtime/step_routing.hpp"
#include "engine/runtime/worker_bodies.hpp"
#include "model/model_lifecycle.hpp"

namespace corvane::engine::runtime {
namespace {

// Only logged: the loop finds out from its captures whether the device answers.
void check_connection(const std::string& device) {
    const json::Value answer = adb::connect_device(device, false);
    if (!answer.is_object())
        return;
    auto error = answer.find("error");
    if (error != answer.end() && error->is_string())
        engine_log()->warn("ADB connection check: {}", error->get_ref<const std::string&>());
}

void report_failure(const EngineThreadHandles& handles, const std::string& message) {
    engine_log()->error("Engine thread panicked: {}", message);
    *handles.last_error->lock_ignoring_poison() = message;
    // The flag drops after last_error is written, so whoever sees `running` false because of this
    // failure can already read its text.
    handles.running->store(false);
    json::Value event = json::Value::object();
    event["event"] = "engine_stopped";
    event["error"] = message;
    (void)emit_engine_event(handles.app.get(), event);
}

}  // namespace

EngineLoopContext engine_loop_context(EngineThreadHandles handles, EngineThreadParts parts) {
    EngineLoopContext context;
    context.make_bodies = worker_body_maker(WorkerBodyParts{
        .capture_link = std::move(parts.capture_link),
        .readers = parts.readers ? std::move(*parts.readers) : production_probe_readers(),
        .waves = handles.wave_tracker,
        .clock = handles.clock,
        .health = handles.health,
    });
    // The handler owns shares of the database, the sink and the counters, so they live as long as
    // it does.
    context.handle_step_result = [db = handles.db, app = handles.app,
                                  health = handles.health](const json::Value& result) {
        handle_automation_event(*db, app.get(), *health, result);
    };
    context.coordinator = parts.coordinator;
    context.health = handles.health;
    if (parts.model_start) {
        context.model_start = std::move(parts.model_start);
    } else {
        // The model's start-up reports to the run's health counters too.
        context.model_start = [health = handles.health] {
            model::VisionModelServices services = model::production_model_services();
            services.health = health;
            return model::init_vision_model(services);
        };
    }
    context.thread_starter = std::move(parts.thread_starter);
    // Moved last, as the lines above still copy from `handles`.
    context.handles = std::move(handles);
    return context;
}

void run_engine_thread(EngineThreadHandles handles, EngineThreadParts parts) {
    check_connection(handles.adb_device);
    handles.health->record_engine_start();
    // Taken after the connection check, so the recorded run time leaves that out.
    const common::MonoTime started = handles.clock->now_mono();

    std::exception_ptr failure;
    try {
        // Taken out first because `parts` is moved into the context by the same expression that
        // calls the loop. `handles` is copied there, since it is needed again below.
        auto run_loop = std::move(parts.run_loop);
        run_loop(engine_loop_context(handles, std::move(parts)));
    } catch (...) {
        failure = std::current_exception();
    }

    const bool panicked = failure != nullptr;
    // An error the loop stored without throwing counts as well; start_engine empties last_error,
    // so a text found here does not come from the run before.
    const bool had_error = panicked || handles.last_error->lock_ignoring_poison()->has_value();
    handles.health->record_engine_stop(handles.clock->now_mono() - started, had_error, panicked);
    // After a normal return the stop operation announces the stop.
    if (panicked)
        report_failure(handles, common::panic_message(failure));
}

void engine_thread_main(EngineThreadHandles handles) {
    run_engine_thread(std::move(handles), EngineThreadParts{});
}

EngineThreadBody engine_thread_body(EngineThreadParts parts) {
    // The closure is not mutable and passes `parts` on as a copy, so the same body can serve a
    // later start with its parts intact.
    return [parts = std::move(parts)](EngineThreadHandles handles) {
        run_engine_thread(std::move(handles), parts);
    };
}

}  // namespace corvane::engine::runtime
