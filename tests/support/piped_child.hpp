#pragma once
// A child process with pipes on its standard input and output, for tests that speak a protocol
// with it: write raw bytes, read exactly n bytes under a deadline, wait for the exit code under a
// deadline. A child still running when the object goes away is killed and reaped, so a hung child
// fails its test instead of hanging the run.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

struct PipedChildOptions {
    // Entries "NAME=value" added to (or replacing in) this process's environment.
    std::vector<std::string> extra_env;
    // Where standard error goes; /dev/null when unset.
    std::optional<std::filesystem::path> stderr_file;
    std::optional<std::filesystem::path> working_dir;
    // Start the child with a stdout pipe whose read end is already closed.
    bool stdout_unread = false;
};

class PipedChild {
public:
    // Starts `program` with `args` (argv[0] is the program path). Throws when it cannot start.
    PipedChild(const std::filesystem::path& program, const std::vector<std::string>& args,
               const PipedChildOptions& options = {});
    ~PipedChild();
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    // Writes all bytes to the child's stdin; false when the pipe refused them.
    bool write(std::string_view bytes);
    // Exactly n bytes from the child's stdout, or none when it ended or the deadline passed first.
    std::optional<std::string> read_exact(std::size_t n, std::chrono::milliseconds deadline);
    // Everything until end of output (or the deadline).
    std::string read_all(std::chrono::milliseconds deadline);
    // True when the child's stdout ends (no byte arrives) within the deadline.
    bool output_ended(std::chrono::milliseconds deadline);
    void close_stdin();
    void close_stdout();
    // The exit code (128 + signal for a signal), or none when the deadline passed first.
    std::optional<int> wait_exit(std::chrono::milliseconds deadline);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    std::optional<int> exit_code_;
};

}  // namespace corvane::test
