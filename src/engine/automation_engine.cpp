/*
 * Shuts down an engine's thread when the engine is destroyed, and wraps an engine for shared,
 * locked use.
 */
#include "engine/automation_engine.hpp"

#include <utility>

#include "common/log.hpp"

namespace corvane::engine {

AutomationEngine::~AutomationEngine() {
    if (!engine_thread)
        return;
    // The flag is cleared before the join, which would otherwise wait on a thread never told to
    // stop. A moved-from engine still holds an EngineThread, but with a null flag and nothing to
    // join, hence both checks.
    if (running)
        running->store(false);
    if (engine_thread->thread.joinable())
        engine_thread->thread.join();
}

SharedEngine share_engine(AutomationEngine engine) {
    return std::make_shared<common::PoisonMutex<AutomationEngine>>(std::move(engine));
}

std::shared_ptr<spdlog::logger> engine_log() {
    return common::logger("app_lib::engine");
}

}  // namespace corvane::engine
