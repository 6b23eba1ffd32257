#pragma once
// The device side of a stream: finding the server jar, pushing it, the adb forward from a local
// port to the server's socket, the server process and its console output, and their teardown.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "adb/adb_path.hpp"
#include "common/result.hpp"
#include "common/thread_starter.hpp"
#include "process/unique_fd.hpp"
#include "scrcpy/jar_sources.hpp"
#include "scrcpy/stream_records.hpp"
#include "scrcpy/stream_state.hpp"
#include "scrcpy/stream_timings.hpp"

namespace corvane::scrcpy {

// The variable's path when set (it must exist); else "scrcpy/{name}" in the resource folder,
// else, in development builds, "{cwd}/resources/scrcpy/{name}" and "{cwd}/scrcpy/{name}", for
// each of "scrcpy-server-v3.3.4" and "scrcpy-server-v3.3.4.jar" in turn. Found candidates other
// than the variable's count only as regular files.
common::Result<std::filesystem::path> find_server_jar(const JarSources& sources);
// The process's sources: VANTOR_SCRCPY_SERVER, the lookup, the working folder, the build's option.
JarSources process_jar_sources(const adb::ResourceLookup& resource_lookup);

// A free loopback port, picked by the system and released at once for adb to bind.
common::Result<std::uint16_t> allocate_stream_port();

// adb with "-s serial" (when not empty) and `arguments`, under the adb step's limit:
// "Could not start {label}: {error}" or "{label} failed (status={status}): {detail}".
common::Result<void> run_stream_adb_step(std::vector<std::string> arguments,
                                         std::string_view serial, std::string_view label,
                                         const StreamTimings& timings);
// Logs the jar's size and SHA-256, then pushes it to device_jar_path.
common::Result<void> push_server_jar(std::string_view serial, const std::filesystem::path& jar,
                                     const StreamTimings& timings);
common::Result<void> forward_stream_port(std::string_view serial, std::uint16_t port,
                                         std::uint32_t scid, const StreamTimings& timings);
// Failures only go to the log (DEBUG): the forward may be gone already.
void remove_stream_forward(std::string_view serial, std::uint16_t port,
                           const StreamTimings& timings);

// The started server: its process and our ends of its output pipes.
struct ServerChild {
    ServerProcess process;
    process::UniqueFd stdout_fd;
    process::UniqueFd stderr_fd;
};
// Starts adb's shell session running the server, stdin empty, stdout and stderr piped, in a
// process group of its own; not waited for.
common::Result<ServerChild> start_scrcpy_server(std::string_view serial, const StreamConfig& config,
                                                std::uint32_t scid);

// Kills and reaps the held server once; later calls (from another thread too) do nothing.
void kill_server_process(ServerHolder& holder);

// One reader per pipe that exists (stdout's first), appended to `threads`, each logging the
// server's lines and keeping the last in the status's lastServerLog. They end when the pipe closes
// or fails. A thread that cannot be started: "Could not start the scrcpy server log thread:
// {error}" (a reader started before it is in `threads`, to be joined).
common::Result<void> spawn_server_log_readers(ServerChild& child,
                                              std::shared_ptr<ScreenStreamState> state,
                                              const common::ThreadStarter& start_thread,
                                              std::vector<std::thread>& threads);
// The status's lastServerLog becomes `line`; a broken status lock drops it.
void record_server_log_line(ScreenStreamState& state, std::string line);

}  // namespace corvane::scrcpy
