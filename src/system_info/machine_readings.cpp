// The file and system-call side of the system report: what the pure readers are given.

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "common/clock.hpp"
#include "system_info/cpu_features.hpp"
#include "system_info/system_report.hpp"

namespace corvane::system_info {

namespace {

// /proc files report no size, so they are read until the end; a few MiB covers the cpuinfo of
// the largest machines.
constexpr std::size_t max_text_bytes = std::size_t{4} << 20;

// Gives none when the file cannot be opened or a read fails, and an empty string for a file that
// is merely empty.
std::optional<std::string> read_text(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[16 * 1024];
    bool failed = false;
    // The size is tested before each read, so the text can pass the limit by just under one
    // buffer. A longer file is cut there and still returned.
    while (text.size() < max_text_bytes) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            // A signal interrupted the read before it delivered data; trying again loses nothing.
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    if (failed)
        return std::nullopt;
    return text;
}

}  // namespace

std::optional<ProcessReadings> read_process() {
    auto status = read_text("/proc/self/status");
    // Only the status is indispensable. The other two texts fall back to empty, which leaves the
    // uptime at 0 but keeps the memory figures.
    if (!status)
        return std::nullopt;
    ProcessReadings readings;
    readings.status = std::move(*status);
    readings.system_stat = read_text("/proc/stat").value_or("");
    readings.self_stat = read_text("/proc/self/stat").value_or("");
    const long ticks = ::sysconf(_SC_CLK_TCK);
    // sysconf gives -1 on failure; the 0 stored instead tells process_figures not to divide.
    readings.ticks_per_second = ticks > 0 ? static_cast<std::uint64_t>(ticks) : 0;
    readings.now_seconds = std::chrono::duration_cast<std::chrono::seconds>(
                               common::system_clock()->now_wall().time_since_epoch())
                               .count();
    return readings;
}

MachineReadings read_machine() {
    MachineReadings readings;
    readings.os_release = read_text("/etc/os-release");
    // Tried only when the first file is unreadable, not when it lacks PRETTY_NAME.
    if (!readings.os_release)
        readings.os_release = read_text("/usr/lib/os-release");
    struct utsname names {};
    // On failure the kernel stays none and the machine name empty, for which arch_name returns the
    // build architecture.
    if (::uname(&names) == 0) {
        readings.kernel = std::string(names.release);
        readings.machine = names.machine;
    }
    readings.cpuinfo = read_text("/proc/cpuinfo").value_or("");
    readings.meminfo = read_text("/proc/meminfo").value_or("");
    readings.features = detected_cpu_features();
    readings.process = read_process();
    return readings;
}

}  // namespace corvane::system_info
