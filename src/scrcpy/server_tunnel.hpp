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
#include "process/unique_fd.hpp"
#include "scrcpy/stream_records.hpp"
#include "scrcpy/stream_state.hpp"
#include "scrcpy/stream_timings.hpp"

namespace corvane::scrcpy {

// What the jar lookup starts from (the process's own: find_server_jar(lookup)).
struct JarSources {
    std::optional<std::string> variable;  // VANTOR_SCRCPY_SERVER, when set (even empty)
    adb::ResourceLookup resource_lookup;
    std::optional<std::filesystem::path> working_dir;  // none when it cannot be read
    // Whether the working folder is searched at all: a jar found there runs on the device, so
    // only development builds (CORVANE_DEV_PATHS) look.
    bool dev_paths = false;
};

// The variable's path when set (it must exist); else "scrcpy/{name}" in the resource folder,
// else, in development builds, "{cwd}/resources/scrcpy/{name}" and "{cwd}/scrcpy/{name}", for
// each of "scrcpy-server-v3.3.4" and "scrcpy-server-v3.3.4.jar" in turn. Found candidates other
// than the variable's count only as regular files.
common::Result<std::filesystem::path> find_server_jar(const JarSources& sources);
// From VANTOR_SCRCPY_SERVER, the lookup, the working folder and the build's option.
common::Result<std::filesystem::path> find_server_jar(const adb::ResourceLookup& resource_lookup);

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

// One reader per pipe that exists (stdout's first), each logging the server's lines and keeping
// the last in the status's lastServerLog. They end when the pipe closes or fails.
std::vector<std::thread> spawn_server_log_readers(ServerChild& child,
                                                  std::shared_ptr<ScreenStreamState> state);
// The status's lastServerLog becomes `line`; a broken status lock drops it.
void record_server_log_line(ScreenStreamState& state, std::string line);

}  // namespace corvane::scrcpy
