/*
 * Checks that one folder has one first instance and that later starts hand over to it. The first
 * claim_instance call gets a guard, which holds a lock file and a socket; a later claim gets a
 * null guard and learns whether the running instance answered. An answer needs serve() to have
 * been called on the guard, and its sink feeds Deliveries, where the tests wait for the arguments
 * and folder handed over. Some tests skip claim_instance and talk to the socket directly, and
 * others fork to get a second user or a process that can be killed.
 */
#include "shell/instance_guard.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace corvane::shell {
namespace {

using namespace std::chrono_literals;

// The hand-overs the guard delivered, for a test to wait on.
class Deliveries {
public:
    std::function<void(SecondInstance)> sink() {
        // The callback keeps a pointer to this object, so a Deliveries must outlive the guard that
        // it is given to.
        return [this](SecondInstance start) {
            std::lock_guard lock(mutex_);
            starts_.push_back(std::move(start));
            changed_.notify_all();
        };
    }
    std::vector<SecondInstance> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Gives up after ten seconds and returns whatever has arrived, so callers check the size
        // or read with at(), which throws on a missing entry. The result is a copy made under the
        // lock.
        changed_.wait_for(lock, 10s, [&] { return starts_.size() >= count; });
        return starts_;
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return starts_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SecondInstance> starts_;
};

int connect_to(const std::filesystem::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    return fd;
}

// Reads until the peer closes.
std::string read_to_end(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    // Zero marks the peer's close and a negative value an error; both end the loop, so an empty
    // text means that no byte was received.
    while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

TEST(InstanceGuard, ASecondStartHandsItsArgvAndFolderToTheFirst) {
    test::TempDir dir;
    // Outlives the guard, whose thread may still be delivering.
    Deliveries deliveries;
    auto first = claim_instance(dir.path(), {{"corvane"}, "/"});
    ASSERT_TRUE(first) << first.error();
    ASSERT_NE(first->guard, nullptr);
    struct stat info {};
    ASSERT_EQ(::stat(first->guard->socket_path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / kInstanceLockName).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Neither the lock nor the socket reaches a child the program starts.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // The overload with an error code does not throw if a descriptor has gone since it was
        // listed; the target is then empty and matches nothing.
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error).string();
        // Links of sockets read "socket:[inode]" and name no path, so every socket of this process
        // is checked, the guard's among them.
        if (target == (dir / kInstanceLockName).string() || target.starts_with("socket:")) {
            const int fd = std::stoi(entry.path().filename().string());
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << target;
        }
    }

    ASSERT_TRUE(first->guard->serve(deliveries.sink()));
    // Spaces, quotes, a non-ASCII letter and an empty argument must all come through the hand-over
    // unchanged.
    const SecondInstance second_start{{"corvane", "--flag", "caf\u00e9 \"x\"", ""}, "/home/u/dir"};
    auto second = claim_instance(dir.path(), second_start);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->guard, nullptr);
    EXPECT_TRUE(second->running_instance_answered);
    const auto starts = deliveries.wait_for(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].argv, second_start.argv);
    EXPECT_EQ(starts[0].cwd, second_start.cwd);

    // An argv too long for one hand-over loses its tail, never the message.
    SecondInstance huge{{"corvane"}, "/"};
    // One hundred arguments of 1000 bytes make 100000 bytes in all. The test expects fewer
    // arguments to arrive, with the program name still first.
    for (int i = 0; i < 100; ++i)
        huge.argv.push_back(std::string(1000, 'a'));
    auto third = claim_instance(dir.path(), huge);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->running_instance_answered);
    const auto after = deliveries.wait_for(2);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_LT(after[1].argv.size(), huge.argv.size());
    EXPECT_EQ(after[1].argv[0], "corvane");
}

TEST(InstanceGuard, AFirstInstanceThatDoesNotAnswerLeavesTheSecondToGiveUp) {
    test::TempDir dir;
    auto first = claim_instance(dir.path(), {{"corvane"}, "/"});
    ASSERT_TRUE(first);
    // The first guard holds the folder but serve() was never called on it, so nobody answers and
    // the claim gives up after 300 ms.
    auto second = claim_instance(dir.path(), {{"corvane"}, "/"}, 300ms);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->guard, nullptr);
    // Going unanswered is not an error: the claim still succeeds, with no guard and the flag
    // false.
    EXPECT_FALSE(second->running_instance_answered);
}

TEST(InstanceGuard, BadPeersAreClosedAndLaterStartsStillAnswered) {
    test::TempDir dir;
    common::LogCapture capture;
    Deliveries deliveries;
    auto first = claim_instance(dir.path(), {{"corvane"}, "/"});
    ASSERT_TRUE(first);
    // A short limit is given because the second case neither ends its line nor closes; its
    // read_to_end returns once the guard has given up on it.
    ASSERT_TRUE(first->guard->serve(deliveries.sink(), 300ms));
    const auto socket = first->guard->socket_path();

    struct Case {
        std::string sent;
        bool close_writing;
    };
    const Case cases[] = {
        {std::string(kMaxHandOverBytes + 10, 'x'), false},  // no line feed within the cap
        {"{\"argv\": [\"a\"], \"cwd\": \"/\"}", false},     // never finishes its line
        {"not json\n", false},
        {"{\"argv\": [1], \"cwd\": \"/\"}\n", false},
        {"{\"argv\": [\"a\"]}\n", false},
        {"{\"argv\": [\"a\"], \"cwd\": \"/\"}", true},  // ends before its line feed
    };
    for (const auto& c : cases) {
        const int fd = connect_to(socket);
        ::send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL);
        // Ends the sending side alone, so the guard sees the end of the input while the test can
        // still read what comes back.
        if (c.close_writing)
            ::shutdown(fd, SHUT_WR);
        // Returns when the guard closes the connection, and the empty text shows that it closed
        // without an answer.
        EXPECT_EQ(read_to_end(fd), "") << c.sent.substr(0, 40);
        ::close(fd);
    }
    EXPECT_EQ(deliveries.count(), 0u);
    // One warning for each of the six cases, so no refusal is silent or logged twice.
    EXPECT_EQ(capture.count(common::LogLevel::warn, "app_lib::shell",
                            "Refused a second-instance connection"),
              std::size(cases));

    auto good = claim_instance(dir.path(), {{"corvane", "again"}, "/tmp"});
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->running_instance_answered);
    EXPECT_EQ(deliveries.wait_for(1).at(0).argv.at(1), "again");
}

TEST(InstanceGuard, IdleClientsHoldUpNoSecondStart) {
    test::TempDir dir;
    common::LogCapture capture;
    Deliveries deliveries;
    auto first = claim_instance(dir.path(), {{"corvane"}, "/"});
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->guard->serve(deliveries.sink()));
    const auto socket = first->guard->socket_path();
    std::vector<int> idle;
    // These connect and send nothing, so a guard that served its clients one after another would
    // be stuck on the first.
    for (int i = 0; i < 5; ++i)
        idle.push_back(connect_to(socket));

    const auto started = std::chrono::steady_clock::now();
    auto second = claim_instance(dir.path(), {{"corvane", "second"}, "/tmp"});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->guard, nullptr);
    EXPECT_TRUE(second->running_instance_answered);
    ASSERT_EQ(deliveries.wait_for(1).size(), 1u);
    EXPECT_EQ(deliveries.wait_for(1).at(0).argv.at(1), "second");
    // The claim must not have waited for the idle clients to time out before its own turn.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);

    // At the cap every waiting start stays; one more closes the first to connect.
    for (std::size_t i = idle.size(); i < kMaxWaitingStarts; ++i)
        idle.push_back(connect_to(socket));
    // A connect succeeds as soon as the kernel has queued it, so the guard gets time to accept
    // them all before its choice is checked.
    std::this_thread::sleep_for(200ms);
    char byte = 0;
    // Without blocking, recv gives -1 while the connection is open with nothing to read, and 0
    // once the peer has closed it.
    EXPECT_EQ(::recv(idle.front(), &byte, 1, MSG_DONTWAIT), -1);
    idle.push_back(connect_to(socket));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(::recv(idle.front(), &byte, 1, MSG_DONTWAIT), 0);
    // Room for one newcomer costs one connection: the second oldest is still open.
    EXPECT_EQ(::recv(idle[1], &byte, 1, MSG_DONTWAIT), -1);
    for (const int fd : idle)
        ::close(fd);
}

// Even with the socket opened to everyone, a process of another user is refused unanswered.
TEST(InstanceGuard, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process as another user";
    // The other user must reach the socket: the system's temporary folder, not the build's.
    test::TempDir dir{std::filesystem::temp_directory_path()};
    common::LogCapture capture;
    Deliveries deliveries;
    ::chmod(dir.path().c_str(), 0755);
    auto first = claim_instance(dir.path(), {{"corvane"}, "/"});
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->guard->serve(deliveries.sink()));
    ::chmod(first->guard->socket_path().c_str(), 0666);

    // The child has copies of the parent's objects but not its threads. It leaves through _exit,
    // which skips their destructors, and its exit code carries the verdict back.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, since a process that has given up root may no longer change
        // it. Code 3 marks a failure to switch user, apart from the verdicts 0 and 1.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        auto claim = claim_instance(dir.path(), {{"intruder"}, "/"}, 2s);
        // The lock file is not this user's to open: the start fails, or is not answered.
        ::_exit(claim && claim->running_instance_answered ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Tells a child that crashed or was killed from one that reached its verdict.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Straight at the socket, past the lock.
    const pid_t raw = ::fork();
    ASSERT_GE(raw, 0);
    if (raw == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        // The socket was opened to everyone above, so the connect itself succeeds and the refusal
        // has to come from the guard.
        const int fd = connect_to(first->guard->socket_path());
        const std::string line = "{\"argv\": [\"intruder\"], \"cwd\": \"/\"}\n";
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        ::_exit(read_to_end(fd).empty() ? 0 : 1);
    }
    ::waitpid(raw, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(deliveries.count(), 0u);
    // A single refusal is expected from both children: the raw one makes it, and the one that used
    // claim_instance must add none.
    EXPECT_EQ(capture.count(common::LogLevel::warn, "app_lib::shell",
                            "Refused a second-instance connection from another user"),
              1u);
}

// A first instance killed outright leaves its socket file behind; the next start is the first.
TEST(InstanceGuard, TheStartAfterAKilledFirstInstanceIsTheFirst) {
    test::TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child becomes the first instance, reports it through the pipe and then sleeps with
        // the claim held until it is killed.
        auto claim = claim_instance(dir.path(), {{"corvane"}, "/"});
        const char answer = claim && claim->guard ? 'y' : 'n';
        [[maybe_unused]] auto written = ::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    // Blocks until the child has made its claim. With the parent's write end closed, a child that
    // dies early gives a read of 0 instead of a hang.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'y');

    auto while_running = claim_instance(dir.path(), {{"corvane"}, "/"}, 200ms);
    ASSERT_TRUE(while_running);
    EXPECT_EQ(while_running->guard, nullptr);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // SIGKILL cannot be caught, so the child had no chance to remove its socket. It has been
    // waited for, so its descriptors, and with them its lock, are gone before the next claim.
    EXPECT_TRUE(std::filesystem::exists(dir / kInstanceSocketName));
    Deliveries deliveries;
    auto after = claim_instance(dir.path(), {{"corvane"}, "/"});
    ASSERT_TRUE(after) << after.error();
    ASSERT_NE(after->guard, nullptr);
    ASSERT_TRUE(after->guard->serve(deliveries.sink()));
    // Shows that the new guard listens on a working socket despite the file left behind.
    auto next = claim_instance(dir.path(), {{"corvane", "next"}, "/"});
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->running_instance_answered);
    EXPECT_EQ(deliveries.wait_for(1).at(0).argv.at(1), "next");
}

TEST(InstanceGuard, TheFolderIsTheRuntimeFolderOnlyWhenItIsOwnerOnly) {
    test::TempDir dir;
    test::EnvGuard env;
    const auto runtime = dir / "runtime";
    std::filesystem::create_directory(runtime);
    const auto data = dir / "data" / "com.vantor.app";

    ::chmod(runtime.c_str(), 0700);
    env.set("XDG_RUNTIME_DIR", runtime.string());
    // With mode 0700 the runtime folder is used as it is, and the data folder is not even created.
    EXPECT_EQ(instance_folder(data).value(), runtime);
    EXPECT_FALSE(std::filesystem::exists(data));

    ::chmod(runtime.c_str(), 0770);
    // Mode 0770 lets the group in, so the choice falls back to the data folder, which is created
    // together with its missing parent and closed to others.
    EXPECT_EQ(instance_folder(data).value(), data);
    struct stat info {};
    ASSERT_EQ(::stat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    env.unset("XDG_RUNTIME_DIR");
    ::chmod(data.c_str(), 0755);
    // An existing data folder with mode 0755 is narrowed to 0700 instead of being taken as found.
    EXPECT_EQ(instance_folder(data).value(), data);
    ASSERT_EQ(::stat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A relative path is passed over, as if the variable were not set.
    env.set("XDG_RUNTIME_DIR", "relative/run");
    EXPECT_EQ(instance_folder(data).value(), data);
}

TEST(InstanceGuard, ThisProcessStartIsItsCommandLineAndFolder) {
    const auto start = this_process_start();
    ASSERT_FALSE(start.argv.empty());
    EXPECT_NE(start.argv[0].find("shell_tests"), std::string::npos);
    EXPECT_EQ(start.cwd, std::filesystem::current_path().string());
}

}  // namespace
}  // namespace corvane::shell
