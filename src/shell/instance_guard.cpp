/*
 * Lets one process per folder be the first instance and has later starts pass it their argv and
 * working folder. claim_instance() decides by a file lock: the holder binds a socket and gets a
 * guard, while a later start connects to that socket, sends one line and waits for "ok". Once
 * serve() is called, the guard's thread polls the listener, an eventfd and the connections still
 * being read, and calls deliver with each valid message. The guard removes the socket when it goes
 * but leaves the lock file in place.
 */
#include "shell/instance_guard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "common/log.hpp"
#include "common/thread_name.hpp"
#include "platform/folders.hpp"
#include "shell/hand_over.hpp"

namespace corvane::shell {

namespace {

using Milliseconds = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

std::string os_text(int error) {
    return std::strerror(error);
}

// The mode bits for group and others must all be clear: 0700 passes, while 0750 leaves 050 and
// fails.
bool is_owner_only_folder(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

common::Result<void> make_owner_only(const std::filesystem::path& folder) {
    std::error_code error;
    // The error is not looked at, because a parent that could not be made shows up as mkdir()
    // failing below.
    std::filesystem::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return common::fail("Cannot create " + folder.string() + ": " + os_text(errno));
    struct stat info {};
    // lstat() reports a symbolic link itself, so a link in the folder's place fails the S_ISDIR
    // test instead of being followed.
    if (::lstat(folder.c_str(), &info) != 0)
        return common::fail("Cannot read " + folder.string() + ": " + os_text(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return common::fail(folder.string() + " is not a folder of this user");
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return common::fail("Cannot make " + folder.string() + " owner-only: " + os_text(errno));
    return {};
}

common::Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The terminating zero has to fit too: with Linux's 108-byte sun_path the longest path is 107
    // bytes.
    if (text.size() >= sizeof(address.sun_path))
        return common::fail("The instance socket path is too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Asks the kernel which user is at the other end, so the answer does not rest on anything the peer
// sends. None when the kernel cannot tell, which both callers treat as a refusal.
std::optional<uid_t> peer_uid(int fd) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, SteadyClock::time_point deadline) {
    while (true) {
        // Worked out anew each round, so a signal (EINTR) does not restart the full wait. The cast
        // rounds down: with 0.9 ms left the count is 0 and the wait is over.
        const auto left =
            std::chrono::duration_cast<Milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        // Also true when the peer hung up or the socket failed: poll() reports those unasked, and
        // the caller's next send or recv brings the error out.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool send_all(int fd, std::string_view bytes, SteadyClock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (!wait_ready(fd, POLLOUT, deadline))
            return false;
        // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE, which by default
        // ends the process. MSG_DONTWAIT leaves the waiting to wait_ready() and its deadline. A
        // short count is normal; the loop goes on from `sent`.
        const ssize_t n =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads up to the first line feed (kept out of the result); none when the peer ends first, the
// line grows past `limit` or the deadline passes.
std::optional<std::string> read_line(int fd, std::size_t limit, SteadyClock::time_point deadline) {
    std::string line;
    char buffer[4096];
    while (true) {
        if (!wait_ready(fd, POLLIN, deadline))
            return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return std::nullopt;
        line.append(buffer, static_cast<std::size_t>(n));
        const auto end = line.find('\n');
        if (end != std::string::npos) {
            // `limit` includes the line feed: with 16, "ok\n" has its feed at index 2 and uses 3
            // bytes, while 16 bytes without a feed fail below. Bytes after the feed are dropped.
            if (end + 1 > limit)
                return std::nullopt;
            line.resize(end);
            return line;
        }
        if (line.size() >= limit)
            return std::nullopt;
    }
}

// Sends the hand-over to the running instance; true when it answered "ok".
bool hand_over(const std::filesystem::path& socket_path, const SecondInstance& self,
               Milliseconds answer_timeout) {
    const auto address = socket_address(socket_path);
    if (!address)
        return false;
    // One deadline covers connecting, sending and the answer. Only a failed connect is tried
    // again, so the line is sent at most once.
    const auto deadline = SteadyClock::now() + answer_timeout;
    // The running instance may hold the lock a moment before its socket is bound.
    while (SteadyClock::now() < deadline) {
        process::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd.valid())
            return false;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) !=
            0) {
            // These errors can pass: there is no socket file yet (ENOENT), or nobody listens on it
            // yet (ECONNREFUSED). Others end the attempt at once.
            if (errno != ENOENT && errno != ECONNREFUSED && errno != EAGAIN && errno != EINTR)
                return false;
            std::this_thread::sleep_for(Milliseconds(50));
            continue;
        }
        // Checked before argv and cwd are sent. An empty peer_uid() compares unequal to every uid,
        // so an unknown peer is turned down too.
        if (peer_uid(fd.get()) != ::geteuid())
            return false;
        if (!send_all(fd.get(), hand_over_line(self), deadline))
            return false;
        const auto answer = read_line(fd.get(), 16, deadline);
        return answer && *answer == "ok";
    }
    return false;
}

std::shared_ptr<spdlog::logger> shell_log() {
    return common::logger("app_lib::shell");
}

}  // namespace

// XDG_RUNTIME_DIR is taken only as it stands: a relative or missing folder, or one open to others,
// is passed over and not changed. The data folder is the fallback, and that one is created or made
// owner-only.
common::Result<std::filesystem::path> instance_folder(const std::filesystem::path& data_folder) {
    if (const auto runtime = platform::process_env("XDG_RUNTIME_DIR"); runtime) {
        const std::filesystem::path folder(*runtime);
        struct stat info {};
        if (folder.is_absolute() && ::stat(folder.c_str(), &info) == 0 &&
            is_owner_only_folder(info))
            return folder;
    }
    if (auto made = make_owner_only(data_folder); !made)
        return common::fail(made.error());
    return data_folder;
}

struct InstanceClaimer {
    static common::Result<InstanceClaim> claim(const std::filesystem::path& folder,
                                               const SecondInstance& self,
                                               Milliseconds answer_timeout) {
        const auto lock_path = folder / kInstanceLockName;
        const auto socket_path = folder / kInstanceSocketName;
        // The lock belongs to this open file, and the kernel drops it when the process ends, even
        // when killed, so a leftover lock file bars nobody. O_CLOEXEC keeps programs started later
        // from holding the lock on.
        process::UniqueFd lock(
            ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lock.valid())
            return common::fail("Cannot open the instance lock " + lock_path.string() + ": " +
                                os_text(errno));
        int locked;
        do {
            locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            if (errno != EWOULDBLOCK)
                return common::fail("Cannot take the instance lock " + lock_path.string() + ": " +
                                    os_text(errno));
            // Another instance holds the lock: this claim carries no guard, only whether that
            // instance answered.
            InstanceClaim claim;
            claim.running_instance_answered = hand_over(socket_path, self, answer_timeout);
            return claim;
        }

        // A socket left by a first instance that was killed is replaced.
        if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT)
            return common::fail("Cannot replace the instance socket " + socket_path.string() +
                                ": " + os_text(errno));
        auto address = socket_address(socket_path);
        if (!address)
            return common::fail(address.error());
        process::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!listener.valid())
            return common::fail("Cannot create the instance socket: " + os_text(errno));
        if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address),
                   sizeof(*address)) != 0)
            return common::fail("Cannot bind the instance socket " + socket_path.string() + ": " +
                                os_text(errno));
        // The mode is set before listen(): until then connects are refused, so nobody connects
        // under the mode that bind() gave. A later start that hits this moment tries again in
        // hand_over().
        if (::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listener.get(), 8) != 0)
            return common::fail("Cannot listen on the instance socket " + socket_path.string() +
                                ": " + os_text(errno));
        InstanceClaim claim;
        // From here on, later starts can connect and wait in the backlog until serve() reads them.
        claim.guard.reset(new InstanceGuard(std::move(lock), std::move(listener), socket_path));
        return claim;
    }
};

common::Result<InstanceClaim> claim_instance(const std::filesystem::path& folder,
                                             const SecondInstance& self,
                                             Milliseconds answer_timeout) {
    return InstanceClaimer::claim(folder, self, answer_timeout);
}

InstanceGuard::InstanceGuard(process::UniqueFd lock, process::UniqueFd listener,
                             std::filesystem::path socket)
    : lock_(std::move(lock)),
      listener_(std::move(listener)),
      wake_(::eventfd(0, EFD_CLOEXEC)),
      socket_path_(std::move(socket)) {}

// The write makes the eventfd readable and so ends a poll() that may have no timeout. A deliver
// call in progress must return before join() does, so the guard must not be destroyed from inside
// deliver, where the thread would join itself.
InstanceGuard::~InstanceGuard() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof(one));
        thread_.join();
    }
    // Still holding the lock: no other instance can have bound the socket meanwhile.
    ::unlink(socket_path_.c_str());
}

// Works once per guard: after a successful start thread_ stays joinable until the destructor, even
// if the loop has ended. deliver is called on the new thread.
common::Result<void> InstanceGuard::serve(std::function<void(SecondInstance)> deliver,
                                          Milliseconds read_timeout) {
    if (thread_.joinable())
        return common::fail("The instance guard is already serving");
    if (!wake_.valid())
        return common::fail("Cannot create the instance guard's wake-up: " + os_text(errno));
    try {
        thread_ = std::thread([this, deliver = std::move(deliver), read_timeout] {
            common::set_current_thread_name("single-instance");
            serve_loop(deliver, read_timeout);
        });
    } catch (const std::system_error& error) {
        return common::fail(std::string("Cannot start the single-instance thread: ") +
                            error.what());
    }
    return {};
}

namespace {

// One later start being read: its socket, what it sent so far and when it must have sent its line.
struct WaitingStart {
    process::UniqueFd fd;
    std::string received;
    SteadyClock::time_point deadline;
};

// What one read of a waiting start gave.
enum class ReadOutcome { more, line, refused };

// Takes what has arrived, without blocking. `more` means the socket is empty for now; `refused`
// means that the peer ended first, the read failed or the line is too long.
ReadOutcome read_some(WaitingStart& start) {
    char buffer[4096];
    while (true) {
        const ssize_t n = ::recv(start.fd.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return ReadOutcome::more;
        if (n <= 0)
            return ReadOutcome::refused;
        start.received.append(buffer, static_cast<std::size_t>(n));
        const auto end = start.received.find('\n');
        if (end != std::string::npos) {
            // Counted as in hand_over_line(), feed included: a feed at index 65535 makes 65536
            // bytes and passes, one at 65536 does not.
            if (end + 1 > kMaxHandOverBytes)
                return ReadOutcome::refused;
            start.received.resize(end);
            return ReadOutcome::line;
        }
        if (start.received.size() >= kMaxHandOverBytes)
            return ReadOutcome::refused;
    }
}

void refuse_unread() {
    shell_log()->warn("Refused a second-instance connection: no line of at most {} bytes in time",
                      kMaxHandOverBytes);
}

}  // namespace

void InstanceGuard::serve_loop(const std::function<void(SecondInstance)>& deliver,
                               Milliseconds read_timeout) {
    // Every start is read side by side, each against its own deadline, so a peer that connects
    // and says nothing holds up no other.
    std::deque<WaitingStart> waiting;
    std::vector<pollfd> entries;
    while (true) {
        // Positions matter below: 0 is the listener, 1 the eventfd, and waiting[i] sits at i + 2.
        // That holds because `waiting` is not changed until these events have been handled; a new
        // connection is added after that.
        entries.assign({{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}});
        for (const auto& start : waiting)
            entries.push_back({start.fd.get(), POLLIN, 0});
        int timeout = -1;
        if (!waiting.empty()) {
            const auto first = std::min_element(
                waiting.begin(), waiting.end(),
                [](const auto& a, const auto& b) { return a.deadline < b.deadline; });
            // Rounded up: 0.4 ms left gives 1 ms, where rounding down would give 0 and have poll()
            // return at once, over and over, until the deadline. A deadline already past gives 0.
            const auto left = std::chrono::ceil<Milliseconds>(first->deadline - SteadyClock::now());
            timeout = static_cast<int>(std::max<Milliseconds::rep>(left.count(), 0));
        }
        const int ready = ::poll(entries.data(), entries.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            shell_log()->warn("The single-instance listener stopped: {}", os_text(errno));
            return;
        }
        // Stopping comes first: starts still being read are dropped without an "ok".
        if (entries[1].revents != 0)
            return;

        std::deque<WaitingStart> still;
        const auto now = SteadyClock::now();
        for (std::size_t index = 0; index < waiting.size(); ++index) {
            WaitingStart& start = waiting[index];
            const short events = entries[index + 2].revents;
            if (events == 0) {
                if (now >= start.deadline)
                    refuse_unread();
                else
                    still.push_back(std::move(start));
                continue;
            }
            const auto outcome = read_some(start);
            // A start still incomplete at its deadline falls through to the refusal, but a whole
            // line is taken even if it came late.
            if (outcome == ReadOutcome::more && now < start.deadline) {
                still.push_back(std::move(start));
                continue;
            }
            if (outcome != ReadOutcome::line) {
                refuse_unread();
                continue;
            }
            auto handed = parse_hand_over(start.received);
            if (!handed) {
                shell_log()->warn(
                    "Refused a second-instance connection: not an argv and cwd message");
                continue;
            }
            // Three bytes into an empty socket buffer: sent at once or not at all.
            ::send(start.fd.get(), "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
            // The answer goes out before deliver runs, so the later start waits only for its
            // message to arrive, not for what is done with it. deliver runs on this thread and
            // holds up the other starts meanwhile.
            start.fd = process::UniqueFd();
            if (deliver)
                deliver(std::move(*handed));
        }
        waiting = std::move(still);

        if ((entries[0].revents & POLLIN) == 0)
            continue;
        // One connection is accepted per round; others stay in the backlog and make the next
        // poll() return at once.
        process::UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid())
            continue;
        const auto uid = peer_uid(connection.get());
        if (!uid || *uid != ::geteuid()) {
            shell_log()->warn("Refused a second-instance connection from another user");
            continue;
        }
        // At the cap the oldest start gives way to the new one, so silent connections cannot keep
        // a later start out.
        if (waiting.size() >= kMaxWaitingStarts) {
            refuse_unread();
            waiting.pop_front();
        }
        waiting.push_back({std::move(connection), {}, SteadyClock::now() + read_timeout});
    }
}

SecondInstance this_process_start() {
    SecondInstance start;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(cmdline)),
                           std::istreambuf_iterator<char>());
    std::size_t begin = 0;
    // Each argument in /proc/self/cmdline ends with a zero byte: "app\0--x\0" gives "app" from 0
    // up to 3 and "--x" from 4 up to 7, then `begin` is 8, the size, and the loop ends. Two zero
    // bytes in a row give an empty argument, which is kept.
    while (begin < text.size()) {
        const auto end = text.find('\0', begin);
        const auto stop = end == std::string::npos ? text.size() : end;
        start.argv.push_back(text.substr(begin, stop - begin));
        begin = stop + 1;
    }
    std::error_code error;
    // A current folder that cannot be read gives an empty cwd instead of an exception.
    start.cwd = std::filesystem::current_path(error).string();
    return start;
}

}  // namespace corvane::shell
