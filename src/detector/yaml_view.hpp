#pragma once
// config.yaml's typed view lives in resources/yaml_view.hpp; src/automations still spells it
// detector::YamlValue and includes it from here until its files follow.

#include "resources/yaml_view.hpp"

namespace corvane::detector {

using resources::PlainScalar;
using resources::resolve_plain_scalar;
using resources::yaml_to_json;
using resources::YamlKind;
using resources::YamlValue;

}  // namespace corvane::detector
