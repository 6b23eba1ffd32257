#pragma once
// The system report: the operating system, processor, memory and commit figures and this process's
// memory and age, for the self check, the daily health report and the detector-fallback report.
// Every call reads the machine afresh; nothing fails (what cannot be read is null or 0).
//
// The readers of the machine's texts are pure (proc_texts.hpp, cpu_features.hpp) and sit apart from
// the file and system-call side (machine_readings.cpp), so tests hand them texts.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/value.hpp"

namespace corvane::system_info {

// What one process's figures are read from.
struct ProcessReadings {
    std::string status;       // /proc/self/status
    std::string system_stat;  // /proc/stat (its btime)
    std::string self_stat;    // /proc/self/stat (its start time, field 22)
    std::uint64_t ticks_per_second = 100;
    std::int64_t now_seconds = 0;  // wall time, whole seconds since 1970
};

struct ProcessFigures {
    std::uint64_t resident_bytes = 0;
    std::uint64_t private_bytes = 0;
    std::uint64_t uptime_s = 0;
};

// Uptime is now minus the start (boot time + start ticks ÷ ticks per second), both in whole
// seconds, 0 when negative or when either time is unknown.
ProcessFigures process_figures(const ProcessReadings& readings);

// What the whole report is read from.
struct MachineReadings {
    std::optional<std::string> os_release;  // the first os-release file that could be read
    std::optional<std::string> kernel;      // uname release
    std::string machine;                    // uname machine
    std::string cpuinfo;
    std::string meminfo;
    std::vector<std::string> features;
    std::optional<ProcessReadings> process;  // none when the status cannot be read
};

// {"arch","commit_mib":{"limit","used"},"cpu":{"brand","features","frequency_mhz",
// "logical_cores","physical_cores","vendor"},"kernel","memory_mib":{"available","total"},"os",
// "process":{"private_mib","resident_mib","uptime_s"}|null}; MiB figures rounded down. The commit
// charge is MemTotal + max(0, Committed_AS - MemTotal), so below the physical size it is that size.
json::Value report_json(const MachineReadings& readings);

// This machine and process, read now.
MachineReadings read_machine();
std::optional<ProcessReadings> read_process();

// report_json(read_machine()).
json::Value system_info_report();

// This process's private bytes (RssAnon + VmSwap, not rounded) and uptime in whole seconds; none
// when its status cannot be read. Reads only this process's files.
std::optional<std::pair<std::uint64_t, std::uint64_t>> process_memory_sample();

}  // namespace corvane::system_info
