/*
 * Checks a link and hands it to xdg-open without holding up the caller. open_url refuses whatever
 * is_openable_url rejects, then starts the child and leaves a detached thread to collect its exit
 * status. Builds with test seams can divert an accepted link to a log file, after the same check
 * and before any process is started.
 */
#include "platform/open_url.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "common/log.hpp"
#include "common/text_case.hpp"
#include "common/thread_name.hpp"
#include "platform/folders.hpp"
#include "process/spawn.hpp"

namespace corvane::platform {

namespace {

constexpr const char* kRefused = "Only http and https links are opened";

#if CORVANE_TEST_SEAMS
common::Result<void> append_to_url_log(const std::string& file, std::string_view url) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return common::fail("Cannot record the link in " + file + ": " + std::strerror(errno));
    std::string line(url);
    line += '\n';
    std::size_t written = 0;
    // write may take only part of the line, so the loop goes on from where it stopped.
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved first, because close may change errno.
            const int error = errno;
            ::close(fd);
            return common::fail("Cannot record the link in " + file + ": " + std::strerror(error));
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    common::logger("app_lib::platform")
        ->warn("Link recorded in {} instead of opened (CORVANE_TEST_URL_LOG is set)", file);
    return {};
}
#endif

}  // namespace

bool is_openable_url(std::string_view url) {
    const std::string head = common::ascii_lower(url.substr(0, 8));
    if (!head.starts_with("http://") && !head.starts_with("https://"))
        return false;
    for (const char c : url) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test below,
        // which would refuse links with UTF-8 text.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

common::Result<void> open_url(std::string_view url) {
    // Past this check the argument starts with "http", so xdg-open cannot read it as an option.
    if (!is_openable_url(url))
        return common::fail(kRefused);
#if CORVANE_TEST_SEAMS
    if (auto log_file = process_env("CORVANE_TEST_URL_LOG"); log_file && !log_file->empty())
        return append_to_url_log(*log_file, url);
#endif

    process::SpawnOptions options;
    options.discard_stdout = true;
    options.discard_stderr = true;
    auto child = process::spawn_child(process::Command{"xdg-open", {std::string(url)}}, options);
    if (!child)
        return common::fail("Cannot start xdg-open: " + child.error().text);
    // The thread gets its own copy of the pid, as child is gone once this function returns.
    const pid_t pid = child->pid;
    // The opener hands the link to the browser and usually ends at once; it is only reaped.
    try {
        // An ended child stays in the process table until it is waited for.
        std::thread([pid] {
            common::set_current_thread_name("open-url-reaper");
            process::reap(pid);
        }).detach();
    } catch (const std::system_error& error) {
        // The link is on its way all the same; only the exit status is never collected.
        common::logger("app_lib::platform")
            ->warn("Cannot start the thread that waits for xdg-open: {}", error.what());
    }
    // Success means that xdg-open was started, not that a browser showed the page.
    return {};
}

}  // namespace corvane::platform
