#pragma once
// Readers of the texts Linux describes the machine and a process with: os-release, /proc/cpuinfo,
// /proc/meminfo, /proc/self/status, /proc/stat and /proc/self/stat, and the uname machine name.
// Pure: they take the text and never index past it; lines without ":" (or "=") are skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::system_info {

// PRETTY_NAME of an os-release text, unquoted as os-release(5) says (double quotes with backslash
// escapes, single quotes literal, or a bare value with backslash escapes); none when absent.
std::optional<std::string> os_release_pretty_name(std::string_view text);

// The first processor of a cpuinfo text and the count figures of all of them.
struct CpuInfo {
    std::optional<std::string> brand;             // "model name", trimmed
    std::optional<std::string> vendor;            // "vendor_id", as written after the separator
    std::optional<std::uint64_t> frequency_mhz;   // "cpu MHz", rounded down
    std::uint64_t logical_cores = 0;              // "processor" entries
    std::optional<std::uint64_t> physical_cores;  // distinct (physical id, core id) pairs
};

// physical_cores is none unless every processor entry names both its physical id and core id.
CpuInfo parse_cpuinfo(std::string_view text);

// Figures of /proc/meminfo, in bytes (the file's kB are KiB); 0 when a line is absent.
struct MemInfo {
    std::uint64_t total = 0;       // MemTotal
    std::uint64_t available = 0;   // MemAvailable
    std::uint64_t swap_total = 0;  // SwapTotal
    std::uint64_t committed = 0;   // Committed_AS
};

MemInfo parse_meminfo(std::string_view text);

// Figures of /proc/<pid>/status, in bytes; 0 when a line is absent.
struct ProcessStatus {
    std::uint64_t resident = 0;       // VmRSS
    std::uint64_t private_bytes = 0;  // RssAnon + VmSwap
};

ProcessStatus parse_process_status(std::string_view text);

// "btime" of /proc/stat: the boot time in seconds since 1970.
std::optional<std::uint64_t> parse_boot_time(std::string_view text);

// Field 22 of /proc/<pid>/stat: the start time in clock ticks after boot. The command name in
// field 2 may hold blanks and parentheses, so the fields are counted after its last ")".
std::optional<std::uint64_t> parse_start_ticks(std::string_view text);

// The report's architecture name of a uname machine text; `build_arch` for any other.
std::string arch_name(std::string_view machine, std::string_view build_arch);

// The architecture this program was built for, in the report's names.
std::string_view build_arch_name();

}  // namespace corvane::system_info
