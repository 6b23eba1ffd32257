/*
 * Reports the program's name and its version in three spellings, all derived from one constant.
 */
#include "commands/app_info.hpp"

#include "lib/version.hpp"

namespace corvane::commands {

json::Value get_app_info() {
    // "1.31.0+0" → "1.31.0.0".
    std::string version(lib::app_version);
    // Only the first plus is replaced; a version without one stays as it is.
    if (const auto plus = version.find('+'); plus != std::string::npos)
        version[plus] = '.';
    return json::Value{{"display", "v" + version},
                       {"name", "Corvane"},
                       {"raw", std::string(lib::app_version)},
                       {"version", version}};
}

}  // namespace corvane::commands
