#pragma once
// A fault of the scenario (or of what it asks for): fake_adb reports it and exits 2.

#include <stdexcept>
#include <string>

namespace fake_adb {

class ScenarioError : public std::runtime_error {
public:
    explicit ScenarioError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace fake_adb
