// The workshop buyer as a registry factory builds it with the engine's clock and input port: its
// place in the registry, and the stored switch and settings reaching it.

#include <memory>

#include <gtest/gtest.h>

#include "automations/upkeep/workshop_upgrades.hpp"
#include "engine/engine_fixture.hpp"
#include "support/automations/scripted_input_port.hpp"

namespace corvane::automations {
namespace {

using engine::testing::EngineFixture;

TEST(WorkshopUpgradesRegistry, StoredSwitchAndSettingsReachTheBuyer) {
    EngineFixture fixture;
    auto port = std::make_shared<test::ScriptedInputPort>();
    fixture.store("automation.workshop_upgrades.enabled", true);
    fixture.store("automation.workshop_upgrades.settings",
                  json::Value{{"attack_enabled", true},
                              {"attack_upgrades", "Damage, Range"},
                              {"swipe_duration_ms", 500},
                              {"switch_interval_secs", 5}});
    fixture.automations.builders["workshop_upgrades"] = [&](const engine::RegistryParts&) {
        return make_workshop_upgrades(fixture.clock, port);
    };
    engine::AutomationEngine engine = fixture.build();

    auto& buyer =
        dynamic_cast<WorkshopUpgrades&>(fixture.automations.automation("workshop_upgrades"));
    EXPECT_EQ(engine.registry[8].get(), &buyer);
    EXPECT_TRUE(buyer.enabled());
    EXPECT_EQ(buyer.state, "waiting_for_battle");
    EXPECT_TRUE(buyer.category_enabled[0]);
    EXPECT_EQ(selected_upgrade_names(buyer, 0), (std::vector<std::string>{"Damage", "Range"}));
    EXPECT_EQ(buyer.swipe_duration_ms, 500);
    EXPECT_EQ(buyer.switch_interval_secs, 60.0);  // 5 lies outside 10..3600
    EXPECT_EQ(buyer.clock, fixture.clock);
    EXPECT_EQ(buyer.port, port);
}

}  // namespace
}  // namespace corvane::automations
