#pragma once
// The program's name and version as the page shows them.

#include "json/value.hpp"

namespace corvane::commands {

// {"display","name","raw","version"}: the version with its build number as a fourth part.
json::Value get_app_info();

}  // namespace corvane::commands
