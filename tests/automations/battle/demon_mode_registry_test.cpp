// demon_mode and farm_demon_mode as a registry factory builds them with the engine's clock, input
// port and config.yaml: their places, config.yaml's section reaching demon_mode alone, and the
// stored switch and settings winning over it.

#include <memory>

#include <gtest/gtest.h>

#include "automations/battle/demon_mode.hpp"
#include "engine/engine_fixture.hpp"
#include "support/automations/scripted_input_port.hpp"

namespace corvane::automations {
namespace {

using engine::testing::EngineFixture;

TEST(DemonModeRegistry, TheSectionReachesDemonModeAndStoredValuesWin) {
    EngineFixture fixture;
    fixture.config = resources::YamlValue::parse(
                         "demon_mode:\n  match_threshold: 0.97\n  action_interval_secs: 4\n")
                         .value();
    fixture.store("automation.demon_mode.settings", json::Value{{"action_interval_secs", 2}});
    fixture.store("automation.farm_demon_mode.enabled", true);
    auto port = std::make_shared<test::ScriptedInputPort>();
    for (const bool farm : {false, true}) {
        fixture.automations.builders[std::string(demon_mode_id(farm))] =
            [&, farm](const engine::RegistryParts& parts) {
                return make_demon_mode(fixture.clock, port, farm, parts.config);
            };
    }
    engine::AutomationEngine engine = fixture.build();

    auto& demon = dynamic_cast<DemonMode&>(fixture.automations.automation("demon_mode"));
    auto& farm = dynamic_cast<DemonMode&>(fixture.automations.automation("farm_demon_mode"));
    EXPECT_EQ(engine.registry[3].get(), &demon);
    EXPECT_EQ(engine.registry[5].get(), &farm);
    EXPECT_DOUBLE_EQ(demon.match_threshold(), 0.97);
    EXPECT_DOUBLE_EQ(demon.action_interval_secs(), 2.0);
    EXPECT_DOUBLE_EQ(farm.match_threshold(), 0.94);
    EXPECT_DOUBLE_EQ(farm.action_interval_secs(), 1.0);
    // The section switched demon_mode on; the stored farm mode won at start-up and switched it off.
    EXPECT_TRUE(farm.enabled());
    EXPECT_FALSE(demon.enabled());
    EXPECT_EQ(&farm.flow_port(), port.get());
}

}  // namespace
}  // namespace corvane::automations
