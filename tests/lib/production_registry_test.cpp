/*
 * Checks the production registry twice: through an engine built directly over the fixture's
 * services, and through a full setup_app run read back from its log. Both must give the ids in
 * built_ids, in that order, so a new automation has to be added to that list at its place in the
 * table.
 */
#include "lib/production_registry.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automations/registry_table.hpp"
#include "engine/control.hpp"
#include "engine/engine_fixture.hpp"
#include "lib/setup.hpp"
#include "lib/startup_fixture.hpp"

namespace corvane::lib {
namespace {

// The automations built so far, in the table's order.
const std::vector<std::string> built_ids{
    "static_gem",      "moving_gem", "restart_run",  "demon_mode",        "nuke_fleet",
    "farm_demon_mode", "farm_nuke",  "app_watchdog", "workshop_upgrades", "claim_daily_gems"};

TEST(ProductionRegistry, MakesTheBuiltAutomationsInTableOrderWithTheTablesDescriptions) {
    engine::testing::EngineFixture fixture;
    engine::EngineServices services{
        .app = fixture.sink,
        .db = fixture.database,
        .clock = fixture.clock,
        .thread_body = fixture.bodies.returns_at_once(),
    };
    auto engine = engine::build_engine(std::move(services), *fixture.config,
                                       production_registry(fixture.clock, nullptr));
    std::vector<std::string> ids;
    for (const auto& descriptor : engine::list_automation_descriptors(engine)) {
        const std::string id = descriptor["name"].get<std::string>();
        ids.push_back(id);
        // The description is looked up by the id just read, so an entry paired with its
        // neighbour's text fails here even when the order of ids is right.
        EXPECT_EQ(descriptor["description"], *automations::registry_description(id)) << id;
    }
    EXPECT_EQ(ids, built_ids);
    // config.yaml's sections reach them: the fixture's document switches static_gem on.
    EXPECT_EQ(engine::list_automation_descriptors(engine)[0]["enabled"], true);
}

TEST(ProductionRegistry, StartUpRegistersEachAutomationBeforeItsStartLine) {
    test::StartupEnvironment startup;
    test::FakeApplication fake;
    test::ProfileWorkerStop worker(fake.app);
    ASSERT_TRUE(setup_app(fake.app));
    ASSERT_NE(fake.app->services.engine, nullptr);
    std::vector<std::string> registered;
    // Both positions start at -1: if the start line is missing, the final comparison fails instead
    // of passing by chance.
    std::ptrdiff_t last_registered = -1;
    std::ptrdiff_t started = -1;
    const auto lines = startup.log_lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& message = lines[i].message;
        if (message.rfind("Registered automation: ", 0) == 0) {
            // The prefix is 23 characters long, so the id runs from index 23 to the next space, or
            // to the end of the message if there is none.
            registered.push_back(message.substr(23, message.find(' ', 23) - 23));
            last_registered = static_cast<std::ptrdiff_t>(i);
        }
        if (message == "Corvane 1.31.0+0 started")
            started = static_cast<std::ptrdiff_t>(i);
    }
    EXPECT_EQ(registered, built_ids);
    // Comparing with the last registration covers the earlier ones too.
    EXPECT_GT(started, last_registered);
    auto engine = fake.app->services.engine->lock();
    ASSERT_TRUE(engine);
    // Set-up builds the engine but leaves it stopped.
    EXPECT_FALSE((*engine)->running->load());
}

}  // namespace
}  // namespace corvane::lib
