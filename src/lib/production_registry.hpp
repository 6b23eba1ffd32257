#pragma once
// The program's automations: the registry factory that makes every automation built so far, in
// registry order, over the application's clock and one input port.

#include <memory>

#include "automations/input_port.hpp"
#include "common/clock.hpp"
#include "engine/registry.hpp"

namespace corvane::lib {

// The factory build_engine calls; its closure keeps `clock` and `port` for every automation.
engine::RegistryFactory production_registry(std::shared_ptr<common::Clock> clock,
                                            std::shared_ptr<automations::InputPort> port);

}  // namespace corvane::lib
