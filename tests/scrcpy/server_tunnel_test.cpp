/*
 * Checks the steps that bring up the scrcpy server over adb: finding the jar, building its command
 * line, pushing it, forwarding a port, starting it, reading its output and killing it. The adb
 * steps run against a scripted fake adb, and the tests compare the exact argument lists and error
 * texts it leaves behind. The log readers get plain pipes in place of a real server, so a test
 * ends a reader by closing the write end. The jar must be pushed before the port is forwarded, and
 * both must be done before the server can start.
 */
#include "scrcpy/server_tunnel.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "process/spawn.hpp"
#include "scrcpy/server_arguments.hpp"
#include "scrcpy/server_log_lines.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/poison.hpp"
#include "support/temp_dir.hpp"

namespace corvane::scrcpy {
namespace {

using common::LogLevel;
namespace fs = std::filesystem;
constexpr std::string_view target = "app_lib::scrcpy";

// Joins the paths without looking at the disk, so it succeeds for a file that is absent and
// find_server_jar has to check existence itself. The folder is captured by copy because callers
// pass temporaries such as dir / "jar-only", which are gone by the time the lookup runs.
adb::ResourceLookup folder_lookup(const fs::path& folder) {
    return [folder](std::string_view relative) -> common::Result<fs::path> {
        return folder / relative;
    };
}

TEST(FindServerJar, LooksInTheVariableTheResourcesAndTheDevelopmentFolders) {
    test::TempDir dir;
    const fs::path both = dir / "both";
    dir.write("both/scrcpy/scrcpy-server-v3.3.4", "jar");
    dir.write("both/scrcpy/scrcpy-server-v3.3.4.jar", "jar");
    dir.write("jar-only/scrcpy/scrcpy-server-v3.3.4.jar", "jar");
    // A directory takes the preferred name here, so a plain existence check would wrongly accept
    // it; the search must go on to the .jar beside it.
    fs::create_directories(dir / "folder-named/scrcpy/scrcpy-server-v3.3.4");
    dir.write("folder-named/scrcpy/scrcpy-server-v3.3.4.jar", "jar");
    fs::create_directories(dir / "empty");
    // The cwd folder holds the jar in both places, which lets one case show that resources/scrcpy/
    // is tried before scrcpy/.
    dir.write("cwd/resources/scrcpy/scrcpy-server-v3.3.4.jar", "jar");
    dir.write("cwd/scrcpy/scrcpy-server-v3.3.4.jar", "jar");
    dir.write("cwd-root/scrcpy/scrcpy-server-v3.3.4", "jar");
    const adb::ResourceLookup failing = [](std::string_view) -> common::Result<fs::path> {
        return common::fail("no resource folder");
    };
    const std::string not_found =
        "scrcpy-server-v3.3.4 not found. Set VANTOR_SCRCPY_SERVER or place scrcpy-server-v3.3.4 "
        "under resources/scrcpy/.";
    const std::string variable_missing =
        "VANTOR_SCRCPY_SERVER is set, but the file does not exist: ";

    // Sources are given by position: the variable's value, the resource lookup, the working
    // folder, and whether the working folder may be searched. A variable that is set decides the
    // outcome alone: even an empty one fails, though the resources hold a jar.
    const struct {
        const char* name;
        JarSources sources;
        std::string found;  // the path, or the failure text after "!"
    } cases[] = {
        {"the variable set empty",
         {"", folder_lookup(both), std::nullopt, false},
         "!" + variable_missing},
        {"the variable naming nothing",
         {(dir / "nothing").string(), folder_lookup(both), {}, false},
         "!" + variable_missing + (dir / "nothing").string()},
        {"the variable naming a jar",
         {(both / "scrcpy/scrcpy-server-v3.3.4.jar").string(), {}, {}, false},
         (both / "scrcpy/scrcpy-server-v3.3.4.jar").string()},
        {"both names in the resources",
         {std::nullopt, folder_lookup(both), {}, false},
         (both / "scrcpy/scrcpy-server-v3.3.4").string()},
        {"only the .jar",
         {std::nullopt, folder_lookup(dir / "jar-only"), {}, false},
         (dir / "jar-only/scrcpy/scrcpy-server-v3.3.4.jar").string()},
        {"a folder of the name is no jar",
         {std::nullopt, folder_lookup(dir / "folder-named"), {}, false},
         (dir / "folder-named/scrcpy/scrcpy-server-v3.3.4.jar").string()},
        {"a failing lookup, then the working folder",
         {std::nullopt, failing, dir / "cwd", true},
         (dir / "cwd/resources/scrcpy/scrcpy-server-v3.3.4.jar").string()},
        {"the working folder's own scrcpy/",
         {std::nullopt, folder_lookup(dir / "empty"), dir / "cwd-root", true},
         (dir / "cwd-root/scrcpy/scrcpy-server-v3.3.4").string()},
        {"no working folder outside development builds",
         {std::nullopt, folder_lookup(dir / "empty"), dir / "cwd", false},
         "!" + not_found},
        {"nowhere",
         {std::nullopt, folder_lookup(dir / "empty"), std::nullopt, true},
         "!" + not_found},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        common::LogCapture log;
        const auto found = find_server_jar(c.sources);
        // Error texts carry a leading "!" in the table, and substr(1) takes it off before the
        // comparison.
        if (c.found.starts_with("!")) {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error(), c.found.substr(1));
        } else {
            ASSERT_TRUE(found) << found.error();
            EXPECT_EQ(found->string(), c.found);
        }
        // Calling the lookup with a dummy name picks out the case whose lookup fails. The first
        // operand guards the case with no lookup, since an empty function must not be called. Two
        // debug lines are expected, matching the two file names, with and without .jar.
        if (c.sources.resource_lookup && !c.sources.resource_lookup("x")) {
            EXPECT_EQ(log.count(LogLevel::debug, target,
                                "scrcpy resource resolve failed: no resource folder"),
                      2u);
        }
    }
}

TEST(ServerArguments, AreTheServerCommandLine) {
    const std::vector<std::string> expected = {
        "shell",
        "CLASSPATH=/data/local/tmp/scrcpy-server-morvel-v3.3.4.jar",
        "app_process",
        "/",
        "com.genymobile.scrcpy.Server",
        "3.3.4",
        "tunnel_forward=true",
        "log_level=debug",
        "audio=false",
        "control=true",
        "video_codec=h264",
        "cleanup=false",
        "clipboard_autosync=false",
        "send_device_meta=false",
        "send_dummy_byte=true",
        "video_codec_options=i-frame-interval=1",
        "downsize_on_error=true",
        "scid=000000ff",
        "max_size=0",
        "max_fps=0",
        "video_bit_rate=64000000"};
    // The bit rate is given in megabits and written in bits, so 64 becomes 64000000. The id is
    // written as eight hex digits with leading zeros, so 255 becomes 000000ff.
    EXPECT_EQ(server_arguments(StreamConfig{0, 0, 64}, 255), expected);
    const auto fast = server_arguments(StreamConfig{1920, 60, 256}, 0x7fffffff);
    // The stream settings are the last four of the 21 arguments, at indexes 17 to 20; adding an
    // argument before them shifts these checks.
    EXPECT_EQ(fast[17], "scid=7fffffff");
    EXPECT_EQ(fast[18], "max_size=1920");
    EXPECT_EQ(fast[19], "max_fps=60");
    EXPECT_EQ(fast[20], "video_bit_rate=256000000");
    // The forward must name the socket with the same padded hex id that the server got as scid, or
    // the two would never meet.
    EXPECT_EQ(device_socket_name(255), "localabstract:scrcpy_000000ff");
}

// Shortens only the limit for a single adb command and leaves the other timings at their defaults.
// 300 ms is also what the timeout test expects to read back as "0.3s".
StreamTimings short_steps() {
    StreamTimings timings;
    timings.adb_step = std::chrono::milliseconds(300);
    return timings;
}

TEST(StreamAdbSteps, RunWithAndWithoutTheSerial) {
    test::FakeAdbScenario scenario;
    scenario.device().stream();
    test::TempDir dir;
    // The content is fixed at three bytes because the log line checked below includes both the
    // size and the SHA-256 of exactly "abc".
    const auto jar = dir.write("scrcpy-server-v3.3.4", "abc");
    common::LogCapture log;

    ASSERT_TRUE(push_server_jar("SIM123", jar, short_steps()));
    // An empty serial leaves out the "-s" pair altogether instead of passing an empty argument, as
    // the second recorded call shows.
    ASSERT_TRUE(push_server_jar("", jar, short_steps()));
    ASSERT_TRUE(forward_stream_port("SIM123", 51000, 255, short_steps()));
    // Removal returns nothing to assert on, so its success is read from the recorded exit code and
    // from the absence of the debug line that a failure would log.
    remove_stream_forward("SIM123", 51000, short_steps());

    const auto calls = scenario.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].argv,
              (std::vector<std::string>{"-s", "SIM123", "push", jar.string(),
                                        "/data/local/tmp/scrcpy-server-morvel-v3.3.4.jar"}));
    EXPECT_EQ(calls[1].argv,
              (std::vector<std::string>{"push", jar.string(),
                                        "/data/local/tmp/scrcpy-server-morvel-v3.3.4.jar"}));
    EXPECT_EQ(calls[2].argv, (std::vector<std::string>{"-s", "SIM123", "forward", "tcp:51000",
                                                       "localabstract:scrcpy_000000ff"}));
    EXPECT_EQ(calls[3].argv,
              (std::vector<std::string>{"-s", "SIM123", "forward", "--remove", "tcp:51000"}));
    EXPECT_EQ(calls[3].exit_code, 0);
    EXPECT_TRUE(log.contains(
        LogLevel::info, target,
        "scrcpy server jar: " + jar.string() +
            " (3 bytes, sha256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad)"));
    EXPECT_EQ(log.count(LogLevel::debug, target, "scrcpy forward cleanup failed"), 0u);
}

TEST(StreamAdbSteps, FailuresCarryTheLabelStatusAndDetail) {
    // The detail after the status is trimmed and taken from stderr, or from stdout when stderr has
    // nothing. Exit code 0 counts as success even with text on stderr, and a command over the time
    // limit gets a different message with no status.
    const struct {
        const char* name;
        nlohmann::json answer;
        std::string error;  // empty: success
    } cases[] = {
        {"stderr",
         {{"stderr", "  error: device offline\n"}, {"exit", 1}},
         "adb push scrcpy-server failed (status=1): error: device offline"},
        {"stdout alone",
         {{"stdout", "adb: error: failed to copy\n"}, {"exit", 1}},
         "adb push scrcpy-server failed (status=1): adb: error: failed to copy"},
        {"exit 0 whatever it says", {{"stderr", "warning"}}, ""},
        {"too slow",
         {{"delay_ms", 3000}},
         "Could not start adb push scrcpy-server: Command timed out after 0.3s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeAdbScenario scenario;
        // The leading "**" stands for the two arguments "-s SIM123", and the two "*" for the jar
        // path and its destination on the device.
        scenario.add_rule({"**", "push", "*", "*"}, c.answer);
        // The jar path does not exist, yet the exit 0 case still succeeds: the push is judged by
        // adb's answer, not by whether the file can be read locally.
        const auto pushed = push_server_jar("SIM123", "/no/such.jar", short_steps());
        if (c.error.empty()) {
            EXPECT_TRUE(pushed);
        } else {
            ASSERT_FALSE(pushed);
            EXPECT_EQ(pushed.error(), c.error);
        }
    }
}

TEST(StreamAdbSteps, AFailedForwardRemovalIsOnlyLogged) {
    test::FakeAdbScenario scenario;
    scenario.device().stream();
    common::LogCapture log;
    // No forward was made before this call, so the simulated device answers that the listener is
    // unknown. The caller is not told; a cleanup failure shows up in the log at debug level and
    // nowhere else.
    remove_stream_forward("SIM123", 51000, short_steps());
    const auto lines = log.lines_of(target);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::debug);
    EXPECT_EQ(lines[0].message,
              "scrcpy forward cleanup failed: adb forward --remove scrcpy socket failed "
              "(status=1): error: listener 'tcp:51000' not found");
}

TEST(StreamAdbSteps, TheDeviceRefusesAServerWithoutJarOrForward) {
    test::FakeAdbScenario scenario;
    scenario.device().stream();
    test::TempDir dir;
    const auto jar = dir.write("scrcpy-server-v3.3.4", "abc");
    // Returns what the server wrote to stderr, not its exit code; a failed spawn gives an empty
    // string.
    const auto exit_of = [](std::uint32_t scid) {
        auto child = start_scrcpy_server("SIM123", StreamConfig{}, scid);
        // EXPECT is needed here because ASSERT returns without a value, which a lambda returning a
        // string cannot do. The explicit return below then prevents use of a missing child.
        EXPECT_TRUE(child) << (child ? "" : child.error());
        if (!child)
            return std::string();
        std::string err;
        char buffer[256];
        ssize_t got = 0;
        // Reads until the pipe closes and only then reaps. Waiting first could hang if the child
        // filled the pipe and blocked on its write.
        while ((got = ::read(child->stderr_fd.get(), buffer, sizeof buffer)) > 0)
            err.append(buffer, static_cast<std::size_t>(got));
        process::reap(child->process.pid);
        return err;
    };
    // The jar is checked before the forward, so the first run complains about the jar. Once it is
    // pushed, the same call gets as far as the missing forward.
    EXPECT_EQ(exit_of(255), "fake device: no server jar\n");
    ASSERT_TRUE(push_server_jar("SIM123", jar, short_steps()));
    EXPECT_EQ(exit_of(255), "fake device: no forward for scid 000000ff\n");
}

// Pipes standing in for the server's output; the test writes and closes the other ends.
struct FakeServerOutput {
    ServerChild child;
    process::UniqueFd out;
    process::UniqueFd err;

    FakeServerOutput() {
        int out_pipe[2];
        int err_pipe[2];
        // O_CLOEXEC keeps these ends out of spawned processes. A write end inherited by another
        // process would hold the pipe open, and the reader would not see its end.
        EXPECT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
        child.stdout_fd.reset(out_pipe[0]);
        out.reset(out_pipe[1]);
        child.stderr_fd.reset(err_pipe[0]);
        err.reset(err_pipe[1]);
    }
};

// A short write counts as a failure. The ASSERT leaves only this helper, so the calling test
// carries on after it.
void write_text(const process::UniqueFd& fd, std::string_view text) {
    ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::shared_ptr<ScreenStreamState> fresh_state() {
    return std::make_shared<ScreenStreamState>(std::make_shared<common::FakeClock>());
}

TEST(ServerLogReaders, LogEachTrimmedLineAndKeepTheLast) {
    const auto state = fresh_state();
    FakeServerOutput output;
    common::LogCapture log;
    std::vector<std::thread> threads;
    ASSERT_TRUE(
        spawn_server_log_readers(output.child, state, common::default_thread_starter(), threads));
    ASSERT_EQ(threads.size(), 2u);

    // The blanks around the text go and the empty second line is dropped, so exactly one line
    // reaches the log and the status.
    write_text(output.out, "  hello  \n\n");
    output.out.reset();
    threads[0].join();  // stdout's reader, first in the list, ends with its pipe
    EXPECT_EQ(stream_status_snapshot(*state).last_server_log, "hello");

    // Written only after the stdout reader has been joined, which fixes the order of the two log
    // lines and of the updates to last_server_log.
    write_text(output.err, "[server] ERROR: x\n");
    output.err.reset();
    threads[1].join();
    const auto lines = log.lines_of(target);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, LogLevel::info);
    EXPECT_EQ(lines[0].message, "scrcpy server stdout: hello");
    EXPECT_EQ(lines[1].message, "scrcpy server stderr: [server] ERROR: x");
    EXPECT_EQ(stream_status_snapshot(*state).last_server_log, "[server] ERROR: x");
}

TEST(ServerLogReaders, APoisonedStatusLockDropsTheLine) {
    const auto state = fresh_state();
    // With the status lock poisoned the reader cannot store the line, but it must still log it and
    // run on to the end of its pipe. The snapshot then reports the lock failure instead of the
    // stored status.
    test::poison(state->status_lock());
    FakeServerOutput output;
    common::LogCapture log;
    std::vector<std::thread> threads;
    ASSERT_TRUE(
        spawn_server_log_readers(output.child, state, common::default_thread_starter(), threads));
    write_text(output.out, "kept in the log only\n");
    output.out.reset();
    output.err.reset();
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(log.contains(LogLevel::info, target, "scrcpy server stdout: kept in the log only"));
    EXPECT_EQ(stream_status_snapshot(*state).error, "Screen stream state lock failed");
}

TEST(ServerLogLines, CutsDecodesLossilyAndGoesOnPastBadBytes) {
    ServerLogLines lines;
    // Each invalid byte turns into one replacement character, EF BF BD in UTF-8. The "  a" after
    // the newline has no line end yet, so it is held back for the next call.
    EXPECT_EQ(lines.feed("\xff\xfe\n  a"), (std::vector<std::string>{"\xef\xbf\xbd\xef\xbf\xbd"}));
    // The held "  a" joins "b \r" and is trimmed to "ab". The two blank lines yield nothing, and
    // "c" waits for finish.
    EXPECT_EQ(lines.feed("b \r\n \n\nc"), (std::vector<std::string>{"ab"}));
    EXPECT_EQ(lines.finish(), (std::vector<std::string>{"c"}));
    EXPECT_TRUE(lines.finish().empty());

    ServerLogLines endless;
    // A run without a newline is given out as soon as it passes the limit, which bounds the memory
    // held. It comes out whole, the byte over the limit included.
    const std::string long_run(ServerLogLines::max_line_bytes + 1, 'x');
    EXPECT_EQ(endless.feed(long_run), (std::vector<std::string>{long_run}));
}

TEST(KillServerProcess, KillsOnceFromTwoThreads) {
    process::Command sleeper{"sleep", {"30"}};
    auto spawned = process::spawn_child(sleeper, process::SpawnOptions{false, true, true});
    ASSERT_TRUE(spawned) << spawned.error().text;
    const pid_t pid = spawned->pid;
    ServerHolder holder;
    **holder.child.lock() = ServerProcess{pid};

    // Both threads race for the same holder. Whichever takes the process out leaves it empty for
    // the other, so the pid is not signalled again after being reaped, when the system may have
    // reused it.
    std::thread first([&] { kill_server_process(holder); });
    std::thread second([&] { kill_server_process(holder); });
    first.join();
    second.join();
    EXPECT_FALSE(holder.child.lock().value()->has_value());
    // Reaped: the pid is no longer ours to signal.
    EXPECT_NE(::kill(pid, 0), 0);
    kill_server_process(holder);  // nothing left to do
}

}  // namespace
}  // namespace corvane::scrcpy
