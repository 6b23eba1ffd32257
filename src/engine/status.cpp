/*
 * Assembles the engine's status answer from values that live behind separate locks. Each value
 * starts at a fallback, zero or null, and is replaced only if its lock is obtained; the guard ends
 * with its own if statement or block, so no two of them overlap. The JSON object is put together
 * last, when these guards are gone and the locals can be moved into it.
 */
#include "engine/status.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "engine/control.hpp"
#include "game_state/game_state_json.hpp"
#include "vision/backend_report.hpp"
#include "wave_tracker/wave_tracker.hpp"

namespace corvane::engine {
namespace {

// nuke_fleet's status.next_wave when it is an integer that fits a signed 64-bit integer.
json::Value next_nuke_wave(const DescriptorList& descriptors) {
    for (const json::Value& descriptor : descriptors) {
        if (!descriptor.is_object())
            continue;
        auto name = descriptor.find("name");
        if (name == descriptor.end() || !name->is_string() || *name != "nuke_fleet")
            continue;
        auto status = descriptor.find("status");
        // The first descriptor named nuke_fleet decides: a missing or malformed status gives null
        // at once, without a look at later descriptors.
        if (status == descriptor.end() || !status->is_object())
            return nullptr;
        auto wave = status->find("next_wave");
        if (wave == status->end() || !wave->is_number_integer())
            return nullptr;
        // An unsigned JSON integer such as 9223372036854775808 is one too large for the signed
        // type and falls through to null.
        if (std::optional<std::int64_t> value = json::as_signed(*wave))
            return json::json_signed(*value);
        return nullptr;
    }
    return nullptr;
}

}  // namespace

double round_one_decimal(double value) {
    // For example 12.34 becomes 123.4, rounds to 123 and gives 12.3; -0.25 becomes -2.5, rounds to
    // -3 and gives -0.3.
    return std::round(value * 10.0) / 10.0;
}

json::Value engine_status(AutomationEngine& engine) {
    const bool running = engine.running->load();

    double uptime_seconds = 0.0;
    // Both conditions are needed: a start time kept by a stopped engine still reports 0.0, and an
    // empty one is never dereferenced.
    if (running && engine.started_at) {
        const std::chrono::duration<double> elapsed = engine.clock->now_mono() - *engine.started_at;
        uptime_seconds = round_one_decimal(elapsed.count());
    }

    std::uint64_t tick_count = 0;
    if (auto counters = engine.tick_counters->lock())
        tick_count = (*counters)->tick_count;

    json::Value perception = nullptr;
    if (auto summary = engine.perception->lock())
        perception = **summary;

    json::Value vision = vision::vision_backend_report();

    double last_tick_ms = 0.0;
    // The counters are locked afresh here, so this value is not tied to the same moment as
    // tick_count.
    if (auto counters = engine.tick_counters->lock())
        last_tick_ms = round_one_decimal((*counters)->last_tick_ms);

    json::Value battle = nullptr;
    if (auto tracker = engine.wave_tracker->lock())
        battle = wave_tracker::wave_status_json(**tracker, engine.clock->now_mono());

    json::Value game_state = nullptr;
    if (auto tracker = engine.game_state_tracker->lock())
        game_state = game_state::game_state_json(**tracker, engine.clock->now_mono());

    json::Value last_error = nullptr;
    {
        // Unlike the locks above, this one is taken even when poisoned, so an error text already
        // stored is still reported.
        auto error = engine.last_error->lock_ignoring_poison();
        if (error->has_value())
            last_error = **error;
    }

    json::Value status = json::Value::object();
    status["battle"] = std::move(battle);
    status["game_state"] = std::move(game_state);
    status["last_error"] = std::move(last_error);
    status["last_tick_ms"] = last_tick_ms;
    // The descriptors are fetched after the guards above have ended, so no lock taken for them
    // nests inside those.
    status["next_nuke_wave"] = next_nuke_wave(list_automation_descriptors(engine));
    status["perception"] = std::move(perception);
    status["running"] = running;
    status["tick_count"] = tick_count;
    status["uptime_seconds"] = uptime_seconds;
    status["vision"] = std::move(vision);
    return status;
}

}  // namespace corvane::engine
