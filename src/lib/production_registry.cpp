#include "lib/production_registry.hpp"

#include <functional>
#include <string_view>
#include <utility>

#include "automations/app_watchdog.hpp"
#include "automations/claim_daily_gems.hpp"
#include "automations/demon_mode.hpp"
#include "automations/farm_nuke.hpp"
#include "automations/moving_gem.hpp"
#include "automations/nuke_fleet.hpp"
#include "automations/registry_table.hpp"
#include "automations/restart_run.hpp"
#include "automations/static_gem.hpp"
#include "automations/workshop_upgrades.hpp"

namespace corvane::lib {
namespace {

using Builder = std::function<std::unique_ptr<automations::Automation>(
    const engine::RegistryParts&, const std::shared_ptr<common::Clock>&,
    const std::shared_ptr<automations::InputPort>&)>;

// The builder of each automation that exists; an id of the table without one is not registered.
Builder builder_for(std::string_view id) {
    if (id == automations::static_gem_id) {
        return [](const engine::RegistryParts& parts, const auto& clock, const auto& port) {
            return automations::make_static_gem(parts.gem_detector, clock, port, parts.config);
        };
    }
    if (id == automations::moving_gem_id) {
        return [](const engine::RegistryParts& parts, const auto& clock, const auto& port) {
            return automations::make_moving_gem(parts.gem_detector, clock, port, parts.config);
        };
    }
    if (id == automations::restart_run_id) {
        return [](const engine::RegistryParts&, const auto& clock, const auto& port) {
            return automations::make_restart_run(clock, port);
        };
    }
    if (id == automations::demon_mode_id(false) || id == automations::demon_mode_id(true)) {
        const bool farm = id == automations::demon_mode_id(true);
        return [farm](const engine::RegistryParts& parts, const auto& clock, const auto& port) {
            return automations::make_demon_mode(clock, port, farm, parts.config);
        };
    }
    if (id == automations::nuke_fleet_id) {
        return [](const engine::RegistryParts& parts, const auto& clock, const auto& port) {
            return automations::new_nuke_fleet(parts.db, parts.wave_tracker, parts.config, clock,
                                               port);
        };
    }
    if (id == automations::farm_nuke_id) {
        return [](const engine::RegistryParts&, const auto& clock, const auto& port) {
            return automations::make_farm_nuke(clock, port);
        };
    }
    if (id == automations::app_watchdog_id) {
        return [](const engine::RegistryParts& parts, const auto& clock, const auto&) {
            return automations::make_app_watchdog(parts.db, clock, parts.config);
        };
    }
    if (id == automations::workshop_upgrades_id) {
        return [](const engine::RegistryParts&, const auto& clock, const auto& port) {
            return automations::make_workshop_upgrades(clock, port);
        };
    }
    if (id == automations::claim_daily_gems_id) {
        return [](const engine::RegistryParts& parts, const auto& clock, const auto& port) {
            return automations::new_claim_daily_gems(parts.db, clock, port);
        };
    }
    return {};
}

}  // namespace

engine::RegistryFactory production_registry(std::shared_ptr<common::Clock> clock,
                                            std::shared_ptr<automations::InputPort> port) {
    return [clock = std::move(clock), port = std::move(port)](const engine::RegistryParts& parts) {
        engine::AutomationList automations;
        for (const auto& entry : automations::registry_table) {
            if (const Builder build = builder_for(entry.id))
                automations.push_back(build(parts, clock, port));
        }
        return automations;
    };
}

}  // namespace corvane::lib
