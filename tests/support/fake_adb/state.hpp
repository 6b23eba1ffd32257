#pragma once
// The scenario's state (one JSON object, one member per handler) and the journal share one lock:
// an exclusive flock on <scenario>.lock, so concurrent calls see and change them one at a time.

#include <nlohmann/json.hpp>

#include "scenario_files.hpp"

namespace fake_adb {

class StateLock {
public:
    explicit StateLock(const ScenarioFiles& files);
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    int fd_ = -1;
};

// Both need a StateLock held by the caller.
nlohmann::json load_state(const ScenarioFiles& files);
void save_state(const ScenarioFiles& files, const nlohmann::json& state);

}  // namespace fake_adb
