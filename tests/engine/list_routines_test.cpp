/*
 * Checks the two listings made from a registry of automations: compact config entries holding id,
 * switch and settings schema, and descriptor objects. Both are read from a fixture-built engine,
 * with toggle_automation changing a switch beforehand or in between to show that the listings
 * follow the live state.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/list_routines.hpp"

namespace corvane::engine {
namespace {

using testing::EngineFixture;

TEST(AutomationConfigEntries, OneEntryPerAutomationThatFollowsItsSwitchAndSchema) {
    EngineFixture fixture;
    const json::Value schema =
        json::Value::array({json::Value{{"key", "delay_secs"}, {"type", "number"}, {"value", 2}}});
    fixture.automations.schemas["static_gem"] = schema;
    AutomationEngine engine = fixture.build();

    json::Value entries = automation_config_entries(engine.registry);
    ASSERT_EQ(entries.size(), 14u);
    EXPECT_EQ(json::to_compact_text(entries[0]),
              R"(["static_gem",false,[{"key":"delay_secs","type":"number","value":2}]])");
    EXPECT_EQ(json::to_compact_text(entries[2]), R"(["restart_run",false,[]])");
    for (std::size_t index = 0; index < entries.size(); ++index)
        EXPECT_EQ(entries[index][0], automations::registry_table[index].id);

    ASSERT_TRUE(toggle_automation(engine, "restart_run", true));
    // The list is taken a second time because `entries` keeps the values from before the toggle;
    // one changed switch is enough to make the two differ.
    const json::Value after = automation_config_entries(engine.registry);
    EXPECT_EQ(json::to_compact_text(after[2]), R"(["restart_run",true,[]])");
    EXPECT_NE(after, entries);
}

TEST(EngineListRoutines, NoAutomationsGiveEmptyLists) {
    AutomationList none;
    EXPECT_TRUE(describe_all_automations(none).empty());
    EXPECT_EQ(json::to_compact_text(automation_config_entries(none)), "[]");
}

TEST(DescribeAllAutomations, DescribesDisabledOnesTooInOrder) {
    EngineFixture fixture;
    AutomationEngine engine = fixture.build();
    ASSERT_TRUE(toggle_automation(engine, "moving_gem", true));
    const DescriptorList descriptors = describe_all_automations(engine.registry);
    ASSERT_EQ(descriptors.size(), 14u);
    // Index 0 was left off and index 1 is the one switched on above, so a listing that filtered by
    // switch would have a different size and different positions.
    EXPECT_EQ(descriptors[0]["enabled"], false);
    EXPECT_EQ(descriptors[1]["enabled"], true);
    EXPECT_EQ(descriptors[13]["name"], "claim_daily_gems");
    EXPECT_EQ(descriptors[13]["description"], "Claims free daily gems from the in-game store.");
}

}  // namespace
}  // namespace corvane::engine
