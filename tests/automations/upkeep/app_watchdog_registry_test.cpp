// The watchdog as the engine's registry builds it: the section of config.yaml first, then the
// stored switch and settings.

#include <memory>

#include <gtest/gtest.h>

#include "automations/upkeep/app_watchdog.hpp"
#include "engine/engine_fixture.hpp"

namespace corvane::automations {
namespace {

using engine::testing::EngineFixture;

// Both cases parse the same section, so a difference in the result can come from the stored values
// alone.
TEST(AppWatchdogRegistry, StoredValuesBeatTheConfigSection) {
    struct Case {
        const char* name;
        bool store;
        bool enabled;
        double check_interval_secs;
    };
    for (const Case& c : {Case{"section only", false, false, 5.0},
                          Case{"stored switch and settings", true, true, 20.0}}) {
        SCOPED_TRACE(c.name);
        EngineFixture fixture;
        auto parsed = resources::YamlValue::parse(
            "app_watchdog:\n  enabled: false\n  check_interval_secs: 5\n  bad_check_threshold: "
            "4\n");
        ASSERT_TRUE(parsed) << parsed.error();
        fixture.config = *parsed;
        // The stored settings hold one key, so the second case also shows a merge key by key: 20
        // replaces the section's 5, while bad_check_threshold stays 4.
        if (c.store) {
            fixture.store("automation.app_watchdog.enabled", true);
            fixture.store("automation.app_watchdog.settings",
                          json::Value{{"check_interval_secs", 20}});
        }
        // The lambda reads the fixture by reference and has to be registered before build() runs.
        fixture.automations.builders["app_watchdog"] = [&](const engine::RegistryParts& parts) {
            return make_app_watchdog(parts.db, fixture.clock, parts.config);
        };
        engine::AutomationEngine engine = fixture.build();

        // A cast to a reference throws std::bad_cast when the object has another type, so a wrong
        // builder fails here.
        auto& watchdog = dynamic_cast<AppWatchdog&>(fixture.automations.automation("app_watchdog"));
        // Comparing addresses ties the watchdog to index 7, so moving it in the registry order
        // breaks this check.
        EXPECT_EQ(engine.registry[7].get(), &watchdog);
        EXPECT_EQ(watchdog.enabled(), c.enabled);
        EXPECT_EQ(watchdog.settings.check_interval_secs, c.check_interval_secs);
        EXPECT_EQ(watchdog.settings.bad_check_threshold, 4);
        EXPECT_EQ(watchdog.db, fixture.database);
        EXPECT_EQ(watchdog.clock, fixture.clock);
    }
}

}  // namespace
}  // namespace corvane::automations
