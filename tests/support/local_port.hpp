#pragma once
// A loopback TCP port for a server of the test's own (an adb server, say).

namespace corvane::test {

// A port nobody listened on a moment ago; 0 when none could be found.
int unused_local_port();

}  // namespace corvane::test
