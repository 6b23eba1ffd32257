// Arbitrary bytes as every machine text the system report reads (os-release, cpuinfo, meminfo,
// status, stat), alone and together; the report is always a complete object.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "system_info/proc_texts.hpp"
#include "system_info/system_report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace si = corvane::system_info;
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)si::os_release_pretty_name(text);
    const si::CpuInfo cpu = si::parse_cpuinfo(text);
    if (cpu.physical_cores && *cpu.physical_cores > cpu.logical_cores)
        std::abort();
    (void)si::parse_meminfo(text);
    (void)si::parse_process_status(text);
    (void)si::parse_boot_time(text);
    (void)si::parse_start_ticks(text);
    (void)si::arch_name(text, si::build_arch_name());

    si::MachineReadings readings;
    readings.os_release = text;
    readings.machine = text;
    readings.cpuinfo = text;
    readings.meminfo = text;
    readings.process = si::ProcessReadings{text, text, text, 100, 1700000000};
    const auto report = si::report_json(readings);
    if (!report.is_object() || report.size() != 7 || !report["process"].is_object())
        std::abort();
    return 0;
}
