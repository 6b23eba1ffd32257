#pragma once
// Every limit of the stream in one place; the defaults are the program's, tests shorten them.

#include <chrono>

#include "common/clock.hpp"

namespace corvane::scrcpy {

struct StreamTimings {
    // One adb step (push, forward, forward removal).
    common::Duration adb_step = std::chrono::seconds(20);
    // The control socket's whole connect.
    common::Duration control_connect = std::chrono::seconds(5);
    // One connect attempt, and the video socket's connect within a handshake try.
    common::Duration connect_attempt = std::chrono::milliseconds(250);
    // The pause between connect attempts and between handshake tries.
    common::Duration retry = std::chrono::milliseconds(100);
    // The video socket's forward handshake (connect and dummy byte).
    common::Duration handshake = std::chrono::seconds(5);
    // The control socket's write time-out.
    common::Duration control_write = std::chrono::seconds(2);
    // Both sockets' read time-out: how soon a reader sees the stop flag.
    common::Duration read_timeout = std::chrono::milliseconds(500);
    // From the video thread's start to the codec header.
    common::Duration metadata = std::chrono::seconds(10);
    // How often the video thread looks for the session's ready flag.
    common::Duration ready_poll = std::chrono::milliseconds(5);
    // The least time between two statistics.
    common::Duration statistics = std::chrono::seconds(1);
};

}  // namespace corvane::scrcpy
