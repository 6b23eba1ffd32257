/*
 * Runs the adb side of a stream. A start goes through these steps in order: find the jar, pick a
 * local port, push the jar, set the forward, start the server, and attach the log readers to its
 * pipes. The short adb calls share run_stream_adb_step, which waits for the exit, while the server
 * itself is left running and is ended through kill_server_process. The log readers write into the
 * shared stream state under its status lock, so nobody may join them while holding that lock.
 */
#include "scrcpy/server_tunnel.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "adb/run_adb.hpp"
#include "common/log.hpp"
#include "common/sha256.hpp"
#include "common/unicode.hpp"
#include "process/spawn.hpp"
#include "scrcpy/log_target.hpp"
#include "scrcpy/server_arguments.hpp"
#include "scrcpy/server_log_lines.hpp"
#include "scrcpy/stream_sockets.hpp"

namespace corvane::scrcpy {

namespace {

using common::Result;
namespace fs = std::filesystem;

constexpr std::array<std::string_view, 2> jar_names = {"scrcpy-server-v3.3.4",
                                                       "scrcpy-server-v3.3.4.jar"};
// The back-end's folder of bundled files in a development checkout.
constexpr std::string_view dev_source_folder = "resources";

// Looks at the entry itself and does not follow a symlink, so a dangling link counts as existing.
bool entry_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error)) && !error;
}

// Follows symlinks: a link to a regular file passes, a folder or a dangling link does not.
bool regular_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(fs::status(path, error)) && !error;
}

std::string trimmed_text(std::string_view bytes) {
    return std::string(common::trim_white_space(common::utf8_lossy(bytes)));
}

// The jar's size and digest for the log, read in pieces.
std::string jar_identity(const fs::path& jar) {
    std::ifstream in(jar, std::ios::binary);
    if (!in)
        return "unreadable";
    common::Sha256 digest;
    std::array<char, 64 * 1024> buffer{};
    std::uint64_t size = 0;
    // The last read usually comes up short and sets the stream's fail state, yet gcount still
    // tells what arrived, so the tail is hashed before the loop ends. A jar of 100000 bytes is
    // taken as 65536 and then 34464.
    while (in) {
        in.read(buffer.data(), buffer.size());
        const auto got = static_cast<std::size_t>(in.gcount());
        size += got;
        digest.update(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(buffer.data()), got));
    }
    // Reaching the end sets eofbit and failbit as well, so only badbit tells a real read error
    // from a normal finish.
    if (in.bad())
        return "unreadable";
    return fmt::format("{} bytes, sha256 {}", size, digest.hex_digest());
}

// Body of one reader thread. It blocks in read until the pipe has data, closes or fails, so ending
// the server is what lets the thread be joined.
void server_log_reader_loop(int fd, std::string_view stream,
                            const std::shared_ptr<ScreenStreamState>& state) {
    const auto log = common::logger(log_target);
    ServerLogLines lines;
    const auto keep = [&](std::vector<std::string> complete) {
        for (auto& line : complete) {
            // Logged first, because the next call moves the line away.
            log->info("scrcpy server {}: {}", stream, line);
            record_server_log_line(*state, std::move(line));
        }
    };
    std::array<char, 8192> buffer{};
    while (true) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            keep(lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got))));
            continue;
        }
        // A signal interrupted the read before any data came; nothing is lost and the read is
        // repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            log->debug("scrcpy server {} log read stopped: {}", stream, system_error_text(errno));
        // Reached at end of output and on a read error alike, so an unterminated last line, often
        // the one that tells why the server died, is still kept.
        keep(lines.finish());
        return;
    }
}

}  // namespace

Result<fs::path> find_server_jar(const JarSources& sources) {
    const auto log = common::logger(log_target);
    if (sources.variable) {
        // The user named this path; it is taken as it is, whatever kind of entry it is.
        if (entry_exists(*sources.variable))
            return fs::path(*sources.variable);
        // A set variable ends the search here, so a mistyped path is reported instead of another
        // jar being used unnoticed.
        return common::fail("VANTOR_SCRCPY_SERVER is set, but the file does not exist: " +
                            *sources.variable);
    }
    if (sources.resource_lookup) {
        for (const auto name : jar_names) {
            auto resolved = sources.resource_lookup("scrcpy/" + std::string(name));
            if (!resolved) {
                // A failed lookup rules out this name only; the next name and the development
                // folders are still tried.
                log->debug("scrcpy resource resolve failed: {}", resolved.error());
                continue;
            }
            if (regular_file(*resolved))
                return *resolved;
        }
    }
    if (sources.dev_paths && sources.working_dir) {
        for (const auto name : jar_names) {
            // Both folders are tried for one name before the next name: a jar without the
            // extension in "scrcpy" wins over one with it in "resources/scrcpy".
            for (const auto& candidate :
                 {*sources.working_dir / dev_source_folder / "scrcpy" / name,
                  *sources.working_dir / "scrcpy" / name}) {
                if (regular_file(candidate))
                    return candidate;
            }
        }
    }
    return common::fail(fmt::format(
        "scrcpy-server-v{0} not found. Set VANTOR_SCRCPY_SERVER or place scrcpy-server-v{0} "
        "under {1}/scrcpy/.",
        server_version, dev_source_folder));
}

JarSources process_jar_sources(const adb::ResourceLookup& resource_lookup) {
    JarSources sources;
    // A variable set to empty text still counts as set, which makes find_server_jar fail rather
    // than search on.
    if (const char* value = std::getenv("VANTOR_SCRCPY_SERVER"); value != nullptr)
        sources.variable = value;
    sources.resource_lookup = resource_lookup;
    std::error_code error;
    auto cwd = fs::current_path(error);
    // Without a readable working folder the field stays unset, and find_server_jar skips the
    // development folders.
    if (!error)
        sources.working_dir = std::move(cwd);
    sources.dev_paths = CORVANE_DEV_PATHS != 0;
    return sources;
}

Result<std::uint16_t> allocate_stream_port() {
    const process::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 asks the kernel for a free port; the number is known only after bind, through
    // getsockname below.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An invalid socket skips the bind, so errno still belongs to the call that failed.
    if (!listener.valid() ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return common::fail("Could not allocate local stream port: " + system_error_text(errno));
    socklen_t length = sizeof address;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return common::fail("Could not read allocated stream port: " + system_error_text(errno));
    // The kernel stores the port in network byte order: 8080 is held as the bytes 1f 90, which a
    // little-endian host would read as 36895 without ntohs.
    return ntohs(address.sin_port);
}

Result<void> run_stream_adb_step(std::vector<std::string> arguments, std::string_view serial,
                                 std::string_view label, const StreamTimings& timings) {
    auto command = adb::adb_command(serial, std::move(arguments));
    if (!command)
        return common::fail(fmt::format("Could not start {}: {}", label, command.error()));
    const auto run = adb::run_adb_command(*command, std::nullopt, timings.adb_step);
    if (!run)
        return common::fail(fmt::format("Could not start {}: {}", label, run.error().text));
    if (run->exit_code != 0) {
        // The error output is preferred; standard output stands in when the former holds nothing
        // but white space.
        std::string detail = trimmed_text(run->stderr);
        if (detail.empty())
            detail = trimmed_text(run->stdout);
        return common::fail(
            fmt::format("{} failed (status={}): {}", label, run->exit_code, detail));
    }
    return {};
}

Result<void> push_server_jar(std::string_view serial, const fs::path& jar,
                             const StreamTimings& timings) {
    // An unreadable jar is only noted in the log; the push still runs and its result decides.
    common::logger(log_target)->info("scrcpy server jar: {} ({})", jar.string(), jar_identity(jar));
    return run_stream_adb_step({"push", jar.string(), std::string(device_jar_path)}, serial,
                               "adb push scrcpy-server", timings);
}

Result<void> forward_stream_port(std::string_view serial, std::uint16_t port, std::uint32_t scid,
                                 const StreamTimings& timings) {
    return run_stream_adb_step({"forward", fmt::format("tcp:{}", port), device_socket_name(scid)},
                               serial, "adb forward scrcpy socket", timings);
}

void remove_stream_forward(std::string_view serial, std::uint16_t port,
                           const StreamTimings& timings) {
    const auto removed = run_stream_adb_step({"forward", "--remove", fmt::format("tcp:{}", port)},
                                             serial, "adb forward --remove scrcpy socket", timings);
    if (!removed)
        common::logger(log_target)->debug("scrcpy forward cleanup failed: {}", removed.error());
}

Result<ServerChild> start_scrcpy_server(std::string_view serial, const StreamConfig& config,
                                        std::uint32_t scid) {
    auto command = adb::adb_command(serial, server_arguments(config, scid));
    if (!command)
        return common::fail("Could not start scrcpy server through adb: " + command.error());
    auto spawned = process::spawn_child(*command, process::SpawnOptions{});
    if (!spawned)
        return common::fail("Could not start scrcpy server through adb: " + spawned.error().text);
    // From here the caller owns the process and both pipes: it has to kill and reap the one and
    // keep the others drained.
    return ServerChild{ServerProcess{spawned->pid}, std::move(spawned->stdout_fd),
                       std::move(spawned->stderr_fd)};
}

void kill_server_process(ServerHolder& holder) {
    auto held = holder.child.lock();
    if (!held)
        return;
    // Emptying the holder under its lock gives the pid to one caller only. After the reap the
    // kernel may reuse that number, and a second kill could hit a stranger.
    const std::optional<ServerProcess> child = std::exchange(*held.value(), std::nullopt);
    if (!child)
        return;
    // The lock is held until the function returns, so a second caller comes back only after the
    // process is reaped.
    process::kill_group(child->pid);
    process::reap(child->pid);
}

Result<void> spawn_server_log_readers(ServerChild& child, std::shared_ptr<ScreenStreamState> state,
                                      const common::ThreadStarter& start_thread,
                                      std::vector<std::thread>& threads) {
    const auto start = [&](process::UniqueFd& pipe, std::string_view stream) -> Result<void> {
        if (!pipe.valid())
            return {};
        auto thread =
            start_thread([fd = std::make_shared<process::UniqueFd>(std::move(pipe)), stream,
                          state] { server_log_reader_loop(fd->get(), stream, state); });
        if (!thread)
            return common::fail("Could not start the scrcpy server log thread: " + thread.error());
        threads.push_back(std::move(*thread));
        return {};
    };
    if (auto out = start(child.stdout_fd, "stdout"); !out)
        return out;
    return start(child.stderr_fd, "stderr");
}

void record_server_log_line(ScreenStreamState& state, std::string line) {
    auto held = state.status_lock().lock();
    if (!held)
        return;
    held.value()->status.last_server_log = std::move(line);
}

}  // namespace corvane::scrcpy
