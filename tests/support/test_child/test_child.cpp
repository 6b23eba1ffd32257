// test_child: a child program for the process runner's tests. It runs its actions in the order
// given on the command line and exits 0 at the end unless an action says otherwise.
//
//   sleep MS                  sleep MS milliseconds
//   out-bytes N / err-bytes N write N bytes (byte i is i % 256) to stdout / stderr
//   out-text T / err-text T   write the text T
//   out-hex H / err-hex H     write the bytes of the hex digits H
//   echo-stdin                copy stdin to stdout until end of input
//   close-stdin               close descriptor 0
//   grandchild MS             start a grandchild that keeps stdout and stderr open and sleeps MS
//   pid-file PATH             write our pid to PATH
//   grandchild-pid-file PATH  write the last grandchild's pid to PATH
//   report-sigpipe            print "sigpipe=default", "sigpipe=ignored" or "sigpipe=handled"
//   report-mask               print "blocked=" and the blocked signal numbers, comma separated
//   report-fds                print "fds=" and the open descriptors, comma separated
//   report-stdin              print "stdin=null" when stdin is /dev/null, else "stdin=other"
//   exit C                    exit with code C now
//   signal S                  send ourselves signal S
//
// Any write failure ends the program with exit code 99 and the reason on stderr.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
    const std::string line = "test_child: " + what + ": " + std::strerror(errno) + "\n";
    [[maybe_unused]] auto ignored = ::write(2, line.data(), line.size());
    std::_Exit(99);
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            die("write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

void write_pattern(int fd, unsigned long long count) {
    std::string chunk(64 * 1024, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(i % 256);
    // The chunk is a multiple of 256 long, so every chunk continues the pattern.
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<unsigned long long>(count, chunk.size()));
        write_all(fd, std::string_view(chunk).substr(0, n));
        count -= n;
    }
}

std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

void write_number_file(const char* path, long number) {
    FILE* file = std::fopen(path, "w");
    if (file == nullptr)
        die(std::string("open ") + path);
    std::fprintf(file, "%ld\n", number);
    if (std::fclose(file) != 0)
        die(std::string("close ") + path);
}

std::string joined(const std::vector<int>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(numbers[i]);
    }
    return text;
}

void report_sigpipe() {
    struct sigaction current {};
    ::sigaction(SIGPIPE, nullptr, &current);
    const char* state = current.sa_handler == SIG_DFL   ? "default"
                        : current.sa_handler == SIG_IGN ? "ignored"
                                                        : "handled";
    write_all(1, std::string("sigpipe=") + state + "\n");
}

void report_mask() {
    sigset_t blocked;
    ::sigprocmask(SIG_BLOCK, nullptr, &blocked);
    std::vector<int> numbers;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&blocked, sig) == 1)
            numbers.push_back(sig);
    }
    write_all(1, "blocked=" + joined(numbers) + "\n");
}

void report_fds() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        die("opendir /proc/self/fd");
    std::vector<int> fds;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != ::dirfd(dir))
            fds.push_back(fd);
    }
    ::closedir(dir);
    std::sort(fds.begin(), fds.end());
    write_all(1, "fds=" + joined(fds) + "\n");
}

void report_stdin() {
    struct stat ours {};
    struct stat null_device {};
    const bool is_null = ::fstat(0, &ours) == 0 && ::stat("/dev/null", &null_device) == 0 &&
                         S_ISCHR(ours.st_mode) && ours.st_rdev == null_device.st_rdev;
    write_all(1, is_null ? "stdin=null\n" : "stdin=other\n");
}

void echo_stdin() {
    char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            die("read stdin");
        }
        if (got == 0)
            return;
        write_all(1, std::string_view(buffer, static_cast<std::size_t>(got)));
    }
}

pid_t start_grandchild(long sleep_ms) {
    const pid_t pid = ::fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        ::usleep(static_cast<useconds_t>(sleep_ms) * 1000u);
        std::_Exit(0);
    }
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    pid_t grandchild = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view action = argv[i];
        const auto operand = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "test_child: %s needs a value\n", argv[i]);
                std::exit(98);
            }
            return argv[++i];
        };
        if (action == "sleep") {
            ::usleep(static_cast<useconds_t>(std::atol(operand())) * 1000u);
        } else if (action == "out-bytes" || action == "err-bytes") {
            write_pattern(action[0] == 'o' ? 1 : 2, std::strtoull(operand(), nullptr, 10));
        } else if (action == "out-text" || action == "err-text") {
            write_all(action[0] == 'o' ? 1 : 2, operand());
        } else if (action == "out-hex" || action == "err-hex") {
            write_all(action[0] == 'o' ? 1 : 2, from_hex(operand()));
        } else if (action == "echo-stdin") {
            echo_stdin();
        } else if (action == "close-stdin") {
            ::close(0);
        } else if (action == "grandchild") {
            grandchild = start_grandchild(std::atol(operand()));
        } else if (action == "pid-file") {
            write_number_file(operand(), static_cast<long>(::getpid()));
        } else if (action == "grandchild-pid-file") {
            write_number_file(operand(), static_cast<long>(grandchild));
        } else if (action == "report-sigpipe") {
            report_sigpipe();
        } else if (action == "report-mask") {
            report_mask();
        } else if (action == "report-fds") {
            report_fds();
        } else if (action == "report-stdin") {
            report_stdin();
        } else if (action == "exit") {
            return std::atoi(operand());
        } else if (action == "signal") {
            ::kill(::getpid(), std::atoi(operand()));
        } else {
            std::fprintf(stderr, "test_child: unknown action %s\n", argv[i]);
            return 98;
        }
    }
    return 0;
}
