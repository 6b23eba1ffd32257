/*
 * Turns records into single lines of JSON and appends them to the scenario's journal, stamped from
 * a clock that other processes on the machine share.
 */
#include "journal.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "scenario_error.hpp"

namespace fake_adb {

std::int64_t monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying: 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string compact(const nlohmann::json& value) {
    // Indent -1 keeps the value on one line, which the line-by-line reader relies on.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_journal(const ScenarioFiles& files, const nlohmann::json& line) {
    const std::string text = compact(line) + "\n";
    const int fd = ::open(files.journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        throw ScenarioError("cannot open " + files.journal.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    // A short write goes on from where it stopped; an interrupted one is retried.
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            ::close(fd);
            throw ScenarioError("cannot write " + files.journal.string());
        }
        done += static_cast<std::size_t>(put);
    }
    ::close(fd);
}

}  // namespace fake_adb
