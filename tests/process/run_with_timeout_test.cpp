/*
 * Runs real processes through run_with_timeout and checks what comes back: an exit code with both
 * output streams, or an error with a kind and a text. Apart from the missing-program test, the
 * child is the helper at CORVANE_TEST_CHILD, steered by a list of action words. Pids needed after
 * a run come back through files, and many tests end by proving that no child was left behind.
 */
#include "process/run_with_timeout.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "process/pipe_threads.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::process {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

Command child(std::vector<std::string> actions) {
    return Command{CORVANE_TEST_CHILD, std::move(actions)};
}

// Gives a value that is not positive when the file is missing or holds no number, so callers
// assert that the pid is above 0 before they pass it to kill or look it up.
pid_t read_pid(const std::filesystem::path& file) {
    std::ifstream in(file);
    long pid = -1;
    in >> pid;
    return static_cast<pid_t>(pid);
}

// Running means present and not a zombie waiting for a parent that is not us.
bool process_running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return false;
    std::string line;
    std::getline(stat, line);
    // The program name stands in parentheses and may itself contain spaces or a closing
    // parenthesis, so the search runs from the end. In "42 (a) b) S 1" the last one is followed by
    // a space and then the state letter, hence the + 2.
    const auto state_at = line.rfind(')') + 2;
    return state_at < line.size() && line[state_at] != 'Z' && line[state_at] != 'X';
}

// No child of this test process is left, running or unreaped.
void expect_no_children() {
    errno = 0;
    // A running child would give 0 and an unreaped one its pid; only a process without children
    // gets -1 with ECHILD. A child started by anything else in this process would fail the check
    // too.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// Counts 0 to 255 and starts over, so byte 256 is 0 again. Every byte value occurs in a long
// pattern, which shows up lost, shifted or translated bytes.
std::string byte_pattern(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

TEST(RunWithTimeout, CollectsBothStreamsExactlyAndTheExitCode) {
    const auto result = run_with_timeout(child({"out-hex", "00ff0d0a1b80", "err-text", "warn\r\n",
                                                "out-text", " tail", "exit", "3"}),
                                         std::nullopt, 5s);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    // Six bytes from the hex plus the five of " tail" make 11. The explicit length is needed
    // because the first byte is NUL and would end a plain literal.
    EXPECT_EQ(result->stdout, std::string("\x00\xff\r\n\x1b\x80 tail", 11));
    EXPECT_EQ(result->stderr, "warn\r\n");
    EXPECT_EQ(result->exit_code, 3u);
    expect_no_children();
}

TEST(RunWithTimeout, SignalDeathNeverReadsAsSuccess) {
    // Signals the sanitizers leave alone, so the child dies of them at once in every build.
    for (const int sig : {SIGKILL, SIGTERM, SIGUSR1}) {
        // The exit action would give 0 if the signal did not end the child first.
        const auto result = run_with_timeout(child({"signal", std::to_string(sig), "exit", "0"}),
                                             std::nullopt, 20s);
        ASSERT_TRUE(result.has_value()) << result.error().text;
        // Follows the shell's convention of 128 plus the signal number: SIGKILL is 9, so the code
        // is 137.
        EXPECT_EQ(result->exit_code, 128u + static_cast<unsigned>(sig)) << "signal " << sig;
    }
}

TEST(RunWithTimeout, KillsAndReapsAChildThatOutlivesItsLimit) {
    test::TempDir dir;
    const auto pid_file = dir / "pid";
    const auto started = SteadyClock::now();
    const auto result = run_with_timeout(child({"pid-file", pid_file.string(), "sleep", "20000"}),
                                         std::nullopt, 2500ms);
    const auto elapsed = SteadyClock::now() - started;
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              (ProcessError{ProcessErrorKind::timed_out, "Command timed out after 2.5s"}));
    EXPECT_GE(elapsed, 2500ms);
    // Far below the child's own 20 s sleep, so passing means it was killed and not waited out.
    EXPECT_LT(elapsed, 10s);
    const pid_t pid = read_pid(pid_file);
    ASSERT_GT(pid, 0);
    // Signal 0 only tests whether the pid exists. A zombie still counts as existing, so -1 shows
    // that the child was reaped as well as killed.
    EXPECT_EQ(::kill(pid, 0), -1) << "the child must be reaped";
    expect_no_children();
}

TEST(RunWithTimeout, ZeroLimitKillsAChildThatIsStillRunning) {
    const auto result = run_with_timeout(child({"sleep", "5000"}), std::nullopt, 0s);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              (ProcessError{ProcessErrorKind::timed_out, "Command timed out after 0.0s"}));
    expect_no_children();
}

TEST(RunWithTimeout, OutputLimitIsSixtyFourMebibytesPerStream) {
    // 67108864 is 64 x 1024 x 1024, so exactly the limit passes and one byte more fails. The limit
    // counts per stream: the extra byte on stderr does not push this run over.
    const auto exact =
        run_with_timeout(child({"err-text", "e", "out-bytes", "67108864"}), std::nullopt, 60s);
    ASSERT_TRUE(exact.has_value()) << exact.error().text;
    EXPECT_EQ(exact->stdout.size(), 67108864u);
    EXPECT_EQ(exact->stdout.substr(0, 300), byte_pattern(300));
    EXPECT_EQ(exact->stderr, "e");

    const auto over =
        run_with_timeout(child({"err-text", "e", "out-bytes", "67108865"}), std::nullopt, 60s);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(),
              (ProcessError{ProcessErrorKind::other, "Command output exceeded 64 MiB"}));

    const auto over_on_stderr =
        run_with_timeout(child({"err-bytes", "67108865"}), std::nullopt, 60s);
    ASSERT_FALSE(over_on_stderr.has_value());
    EXPECT_EQ(over_on_stderr.error().text, "Command output exceeded 64 MiB");
    expect_no_children();
}

TEST(RunWithTimeout, InputIsWrittenWholeThenClosed) {
    // One MiB is more than a Linux pipe holds by default, so input must be written while output is
    // being read; doing one after the other would leave both sides blocked.
    const std::string mebibyte = byte_pattern(1024 * 1024);
    const auto echoed = run_with_timeout(child({"echo-stdin"}), mebibyte, 10s);
    ASSERT_TRUE(echoed.has_value()) << echoed.error().text;
    EXPECT_EQ(echoed->stdout, mebibyte);

    // Empty input is not the same as no input: the child still gets a stream that is closed at
    // once, and reports "other" where absent input gives "null".
    const auto empty = run_with_timeout(child({"echo-stdin", "report-stdin"}), std::string(), 10s);
    ASSERT_TRUE(empty.has_value()) << empty.error().text;
    EXPECT_EQ(empty->stdout, "stdin=other\n");

    // Absent input is /dev/null: the echo ends at once instead of waiting on our own stdin.
    const auto absent = run_with_timeout(child({"echo-stdin", "report-stdin"}), std::nullopt, 10s);
    ASSERT_TRUE(absent.has_value()) << absent.error().text;
    EXPECT_EQ(absent->stdout, "stdin=null\n");
}

TEST(RunWithTimeout, AFailedWriteCountsOnlyWhenTheChildSucceeds) {
    const std::string mebibyte(1024 * 1024, 'x');
    // The input is too large for the pipe's default buffer, so the write cannot finish once the
    // child has closed its end. The child's own failure is the more useful result, so the broken
    // pipe is not reported here.
    const auto failed_child = run_with_timeout(child({"close-stdin", "exit", "1"}), mebibyte, 10s);
    ASSERT_TRUE(failed_child.has_value()) << failed_child.error().text;
    EXPECT_EQ(failed_child->exit_code, 1u);

    // With exit code 0 nothing else would show that the child did not take all its input, so the
    // write error becomes the result.
    const auto happy_child = run_with_timeout(child({"close-stdin", "exit", "0"}), mebibyte, 10s);
    ASSERT_FALSE(happy_child.has_value());
    EXPECT_EQ(happy_child.error(), (ProcessError{ProcessErrorKind::os, "Broken pipe"}));

    // We are still here: SIGPIPE is ignored process-wide.
    struct sigaction current {};
    ::sigaction(SIGPIPE, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
    expect_no_children();
}

TEST(RunWithTimeout, AMissingProgramFailsAtOnce) {
    const auto started = SteadyClock::now();
    const auto result =
        run_with_timeout(Command{"/nonexistent/corvane-no-such-program", {}}, std::nullopt, 30s);
    // The failed start must be reported by itself and not be found out through the 30 s limit.
    EXPECT_LT(SteadyClock::now() - started, 5s);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (ProcessError{ProcessErrorKind::os, "No such file or directory"}));

    const auto bare =
        run_with_timeout(Command{"corvane-no-such-program-on-path", {}}, std::nullopt, 30s);
    ASSERT_FALSE(bare.has_value());
    EXPECT_EQ(bare.error().kind, ProcessErrorKind::os);
}

TEST(RunWithTimeout, AGrandchildHoldingStdoutRunsIntoTheDeadlineAndDiesWithTheGroup) {
    test::TempDir dir;
    const auto pid_file = dir / "grandchild";
    const auto started = SteadyClock::now();
    // The child exits at once with 0, but its grandchild still holds stdout, so the stream does
    // not end. The run therefore goes on to the 1.5 s limit and reports a timeout in spite of the
    // exit code.
    const auto result = run_with_timeout(
        child({"grandchild", "30000", "grandchild-pid-file", pid_file.string(), "exit", "0"}),
        std::nullopt, 1500ms);
    const auto elapsed = SteadyClock::now() - started;
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              (ProcessError{ProcessErrorKind::timed_out, "Command timed out after 1.5s"}));
    EXPECT_GE(elapsed, 1500ms);
    const pid_t grandchild = read_pid(pid_file);
    ASSERT_GT(grandchild, 0);
    // It is no longer our descendant; wait briefly for SIGKILL to take effect.
    const auto give_up = SteadyClock::now() + 5s;
    while (process_running(grandchild) && SteadyClock::now() < give_up)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(process_running(grandchild));
    expect_no_children();
}

TEST(RunWithTimeout, TheChildGetsOnlyItsStreamsAndDefaultSignals) {
    // A descriptor of ours without close-on-exec and a blocked signal must not reach the child.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    // A blocked signal mask is inherited across fork and exec, so without a reset the child would
    // list SIGUSR1 as blocked.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &previous), 0);

    const auto result =
        run_with_timeout(child({"report-fds", "report-sigpipe", "report-mask"}), std::nullopt, 5s);

    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(leaky);
    // The mask and the descriptor are put back before this check, since a failed ASSERT leaves the
    // test at once and would pass them on to later ones.
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->stdout, "fds=0,1,2\nsigpipe=default\nblocked=\n");
}

TEST(RunWithTimeout, ConcurrentRunsKeepTheirOwnPipes) {
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed and no reallocation can move the strings.
    std::vector<std::string> outputs(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([i, &outputs] {
            const auto text = "run " + std::to_string(i) + "\n";
            auto result = run_with_timeout(
                child({"out-text", text, "sleep", "50", "err-text", text}), std::nullopt, 10s);
            outputs[static_cast<std::size_t>(i)] =
                result ? result->stdout + result->stderr : result.error().text;
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int i = 0; i < 8; ++i) {
        const auto text = "run " + std::to_string(i) + "\n";
        EXPECT_EQ(outputs[static_cast<std::size_t>(i)], text + text);
    }

    // Had a pipe end of the fast run leaked into the slow child, the fast reader would wait for it.
    std::thread slow([] { (void)run_with_timeout(child({"sleep", "6000"}), std::nullopt, 10s); });
    // Gives the slow child time to start, so that it is alive while the fast runs create and close
    // their pipes.
    std::this_thread::sleep_for(100ms);
    std::vector<std::thread> fast_runs;
    std::vector<SteadyClock::duration> took(4);
    for (std::size_t i = 0; i < took.size(); ++i) {
        fast_runs.emplace_back([i, &took] {
            const auto started = SteadyClock::now();
            // The child reads its input to the end first, so the write never races its exit.
            auto result = run_with_timeout(child({"echo-stdin", "out-text", "quick"}),
                                           std::string("in"), 10s);
            took[i] = SteadyClock::now() - started;
            EXPECT_TRUE(result.has_value());
        });
    }
    for (auto& thread : fast_runs)
        thread.join();
    // The bound lies below the slow child's 6 s sleep, so a fast run that had to wait for that
    // child would exceed it.
    for (const auto duration : took)
        EXPECT_LT(duration, 4s);
    slow.join();
}

TEST(RunWithTimeout, APipeThreadThatCannotStartEndsTheRunCleanly) {
    // The number is how many thread starts succeed before one fails: 0 and 1 hit the first and
    // second start. The third is tried with input, which needs a thread of its own to write it.
    struct Case {
        int successful_starts;
        bool with_input;
    } cases[] = {{0, false}, {1, false}, {2, true}};
    for (const auto& c : cases) {
        testing::fail_pipe_thread_start(c.successful_starts);
        std::optional<std::string> input;
        if (c.with_input)
            input = std::string(1024 * 1024, 'x');
        // The child would sleep as long as the limit, so the expected error shows that the failed
        // start ended the run, and the check for children shows that the sleeper was killed and
        // reaped.
        const auto result = run_with_timeout(child({"sleep", "20000"}), input, 20s);
        // Comes before the asserts, because a failed one returns at once and would leave the
        // forced failure set for later tests.
        testing::fail_pipe_thread_start(-1);
        ASSERT_FALSE(result.has_value()) << "after " << c.successful_starts << " starts";
        EXPECT_EQ(
            result.error(),
            (ProcessError{ProcessErrorKind::other,
                          "Could not start a pipe thread: Resource temporarily unavailable"}));
        expect_no_children();
    }
}

}  // namespace
}  // namespace corvane::process
