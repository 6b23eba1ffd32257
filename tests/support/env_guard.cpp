/*
 * Changes environment variables for as long as a guard lives. set and unset first save the
 * variable's state through remember, and the destructor puts every saved one back.
 */
#include "support/env_guard.hpp"

#include <cstdlib>

namespace corvane::test {

// Only the first change saves, so repeated ones still restore the value from before the guard.
// nullopt marks an unset variable, distinct from an empty one.
void EnvGuard::remember(const std::string& name) {
    if (saved_.count(name) != 0)
        return;
    const char* old = std::getenv(name.c_str());
    saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
}

void EnvGuard::set(const std::string& name, const std::string& value) {
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void EnvGuard::unset(const std::string& name) {
    remember(name);
    unsetenv(name.c_str());
}

EnvGuard::~EnvGuard() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

}  // namespace corvane::test
