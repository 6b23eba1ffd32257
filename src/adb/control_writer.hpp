#pragma once
// The live stream's control connection as the input coordinator sees it. The stream module
// implements it; the coordinator writes manual touches and keys through it while it holds its own
// lock, so the lock order is coordinator first, then the writer's lock.

#include <string_view>

#include "common/result.hpp"

namespace corvane::adb {

class ControlWriter {
public:
    virtual ~ControlWriter() = default;
    // Writes one whole control message, or says why it could not.
    virtual common::Result<void> write_control_message(std::string_view message) = 0;
};

}  // namespace corvane::adb
