#pragma once
// Sets or unsets environment variables for one test and puts the old values back afterwards.

#include <map>
#include <optional>
#include <string>

namespace corvane::test {

class EnvGuard {
public:
    EnvGuard() = default;
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace corvane::test
