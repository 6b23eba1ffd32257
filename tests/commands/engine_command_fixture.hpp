#pragma once
// The store-command world with the engine service: fourteen scripted automations (schemas per id
// set before build), a thread body chosen by the test, and the application's recording sink as
// the engine's road to the page.

#include <memory>
#include <string>
#include <vector>

#include "commands/store_command_fixture.hpp"
#include "db/settings.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/lifecycle.hpp"
#include "engine/registry.hpp"

namespace corvane::commands::testing {

class EngineCommandFixture : public StoreCommandFixture {
public:
    // A test that ends with the engine running would leave its thread, and all it holds, past
    // the fixture: it is stopped here, while the bodies and automations it runs still exist.
    ~EngineCommandFixture() {
        if (!app->services.engine)
            return;
        if (auto engine = app->services.engine->lock())
            engine::stop_engine(**engine);
    }

    // Builds the engine and registers it as `engine`.
    void build(engine::EngineThreadBody body = {}) {
        engine::EngineServices services{
            .app = fake.events,
            .db = database,
            .clock = store.clock,
            .thread_body = body ? std::move(body) : bodies.waits_for_stop(),
        };
        app->services.engine = engine::share_engine(
            engine::build_engine(std::move(services), config, automations.factory()));
    }

    // The engine events' compact payloads, in order.
    std::vector<std::string> engine_events() const {
        std::vector<std::string> texts;
        for (const auto& [name, payload] : fake.events->events()) {
            if (name == "engine-event")
                texts.push_back(json::to_compact_text(payload));
        }
        return texts;
    }

    std::string stored(const std::string& key) {
        auto value = db::get_setting(*database, key);
        if (!value)
            return "<" + value.error() + ">";
        return value->has_value() ? json::to_compact_text(**value) : "absent";
    }

    std::string reply_text(const std::string& name, json::Value args = json::Value::object()) {
        auto reply = call(name, std::move(args));
        return reply ? json::to_compact_text(*reply) : "rejected: " + reply.error();
    }

    bool running() {
        auto engine = app->services.engine->lock();
        return engine && (*engine)->running && (*engine)->running->load();
    }

    resources::YamlValue config;
    engine::testing::ScriptedRegistry automations;
    engine::testing::TestBodies bodies;
};

}  // namespace corvane::commands::testing
