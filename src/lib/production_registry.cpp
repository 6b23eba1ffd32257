/*
 * Builds the engine's list of automations by walking the registry table and asking builder_for for
 * a constructing function per id. The outer call only stores the clock and the input port; the
 * list is made when the returned factory is called with the engine's parts, and each call makes a
 * new list. The table decides the order, whatever the order of the cases here. A new automation
 * needs both a table entry and a case: a case whose id is not in the table is never reached.
 */
#include "lib/production_registry.hpp"

#include <functional>
#include <string_view>
#include <utility>

#include "automations/battle/demon_mode.hpp"
#include "automations/battle/farm_nuke.hpp"
#include "automations/battle/moving_gem.hpp"
#include "automations/battle/nuke_fleet.hpp"
#include "automations/battle/restart_run.hpp"
#include "automations/battle/static_gem.hpp"
#include "automations/claims/claim_daily_gems.hpp"
#include "automations/claims/claim_daily_missions.hpp"
#include "automations/claims/claim_event_medals.hpp"
#include "automations/claims/claim_frame.hpp"
#include "automations/claims/claim_guild_rewards.hpp"
#include "automations/claims/claim_store.hpp"
#include "automations/claims/claim_weekly_gems.hpp"
#include "automations/claims/weekly_period.hpp"
#include "automations/registry_table.hpp"
#include "automations/upkeep/app_watchdog.hpp"
#include "automations/upkeep/workshop_upgrades.hpp"

namespace corvane::lib {
namespace {

using Builder = std::function<std::unique_ptr<automations::Automation>(
    const engine::RegistryParts&, const std::shared_ptr<common::Clock>&,
    const std::shared_ptr<automations::InputPort>&)>;

// The builder of each automation that exists; an id of the table without one is not registered.
Builder builder_for(std::string_view id) {
    // Each case returns a lambda of the one Builder signature and picks from the parts only what
    // its constructor takes, so the loop below can treat all automations alike.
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
    // Two ids share one constructor. The id for true gives farm = true, the other gives false, and
    // the lambda carries the flag by value because a Builder is not passed the id.
    if (id == automations::demon_mode_id(false) || id == automations::demon_mode_id(true)) {
        const bool farm = id == automations::demon_mode_id(true);
        return [farm](const engine::RegistryParts& parts, const auto& clock, const auto& port) {
            return automations::make_demon_mode(clock, port, farm, parts.config);
        };
    }
    if (id == automations::nuke_fleet_id) {
        // The parts come first in this call, then clock and port, unlike the calls above.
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
        // The port parameter is unnamed because this automation is built without the input port.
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
    if (id == automations::claim_daily_missions_id) {
        // The store object is made here for this automation alone. The weekly, event-medal and
        // guild cases do the same, so the four have parts.db in common but not a store.
        return [](const engine::RegistryParts& parts, const auto& clock, const auto& port) {
            return automations::make_claim_daily_missions(
                clock, port, std::make_shared<automations::DatabaseClaimStore>(parts.db));
        };
    }
    if (id == automations::claim_weekly_gems_id) {
        // The period refresh and the device operations are handed in from here, so this case is
        // where the production versions are chosen.
        return [](const engine::RegistryParts& parts, const auto& clock, const auto& port) {
            return automations::make_claim_weekly_gems(
                clock, port, std::make_shared<automations::DatabaseClaimStore>(parts.db),
                automations::refresh_weekly_period, automations::production_weekly_device_ops());
        };
    }
    if (id == automations::claim_event_medals_id) {
        return [](const engine::RegistryParts& parts, const auto& clock, const auto& port) {
            return automations::make_claim_event_medals(
                clock, port, std::make_shared<automations::DatabaseClaimStore>(parts.db));
        };
    }
    if (id == automations::claim_guild_rewards_id) {
        return [](const engine::RegistryParts& parts, const auto& clock, const auto& port) {
            return automations::make_claim_guild_rewards(
                clock, port, std::make_shared<automations::DatabaseClaimStore>(parts.db));
        };
    }
    // An empty function tests false in production_registry, so such an id is skipped without an
    // error or a log record.
    return {};
}

}  // namespace

engine::RegistryFactory production_registry(std::shared_ptr<common::Clock> clock,
                                            std::shared_ptr<automations::InputPort> port) {
    // The closure owns both pointers and passes them on as const references, so the factory can
    // run after this function has returned, and more than once.
    return [clock = std::move(clock), port = std::move(port)](const engine::RegistryParts& parts) {
        engine::AutomationList automations;
        // With three table entries of which the second has no builder, the list holds two
        // automations, the first and the third, in that order.
        for (const auto& entry : automations::registry_table) {
            if (const Builder build = builder_for(entry.id))
                automations.push_back(build(parts, clock, port));
        }
        return automations;
    };
}

}  // namespace corvane::lib
