/*
 * Assembles the JSON report from texts and values gathered beforehand. The readings go through the
 * text parsers, the byte figures are combined with saturating sums, and only then are they divided
 * down to MiB. Unknown texts and optional numbers become null, so the keys stay present. The two
 * entry points at the end add the actual reading of the machine, one for the full report and one
 * for a small memory sample.
 */
#include "system_info/system_report.hpp"

#include "system_info/proc_texts.hpp"

namespace corvane::system_info {

namespace {

constexpr std::uint64_t mib = 1024 * 1024;

json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::json_string_from_string(*text) : json::Value(nullptr);
}

json::Value optional_number(const std::optional<std::uint64_t>& number) {
    return number ? json::json_unsigned(*number) : json::Value(nullptr);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

ProcessFigures process_figures(const ProcessReadings& readings) {
    const ProcessStatus status = parse_process_status(readings.status);
    ProcessFigures figures{status.resident, status.private_bytes, 0};
    const auto boot = parse_boot_time(readings.system_stat);
    const auto ticks = parse_start_ticks(readings.self_stat);
    // The sign test matters because now_seconds is converted to unsigned below, where a negative
    // time would become an enormous one. If any part is unknown the uptime stays 0.
    if (boot && ticks && readings.ticks_per_second > 0 && readings.now_seconds >= 0) {
        // The ticks are cut to whole seconds: boot 1000 and 12345 ticks at 100 per second give a
        // start of 1123, so at 1200 the uptime is 77.
        const std::uint64_t started = saturating_add(*boot, *ticks / readings.ticks_per_second);
        const auto now = static_cast<std::uint64_t>(readings.now_seconds);
        // A wall clock set back can put now before the start; the comparison keeps the unsigned
        // difference from wrapping.
        figures.uptime_s = now > started ? now - started : 0;
    }
    return figures;
}

json::Value report_json(const MachineReadings& readings) {
    const CpuInfo cpu = parse_cpuinfo(readings.cpuinfo);
    const MemInfo memory = parse_meminfo(readings.meminfo);

    json::Value features = json::Value::array();
    for (const std::string& name : readings.features)
        features.push_back(json::json_string_from_string(name));

    json::Value report = json::Value::object();
    report["arch"] = json::json_string_from_string(arch_name(readings.machine, build_arch_name()));
    // With a total of 8 GiB, 10 GiB committed leaves 2 here and 10 used; 5 GiB committed leaves 0
    // and 8 used.
    const std::uint64_t charge_over_physical =
        memory.committed > memory.total ? memory.committed - memory.total : 0;
    // Bytes are added before the division, so fractions count: 1.5 MiB plus 1.5 MiB gives 3, not
    // 2.
    report["commit_mib"] = {
        {"limit", json::json_unsigned(saturating_add(memory.total, memory.swap_total) / mib)},
        {"used", json::json_unsigned(saturating_add(memory.total, charge_over_physical) / mib)},
    };
    report["cpu"] = {
        {"brand", optional_text(cpu.brand)},
        {"features", std::move(features)},
        {"frequency_mhz", optional_number(cpu.frequency_mhz)},
        {"logical_cores", json::json_unsigned(cpu.logical_cores)},
        {"physical_cores", optional_number(cpu.physical_cores)},
        {"vendor", optional_text(cpu.vendor)},
    };
    report["kernel"] = optional_text(readings.kernel);
    report["memory_mib"] = {
        {"available", json::json_unsigned(memory.available / mib)},
        {"total", json::json_unsigned(memory.total / mib)},
    };
    // Null covers both cases: no readable file, and a file without the name.
    report["os"] = readings.os_release ? optional_text(os_release_pretty_name(*readings.os_release))
                                       : json::Value(nullptr);
    if (readings.process) {
        const ProcessFigures figures = process_figures(*readings.process);
        report["process"] = {
            {"private_mib", json::json_unsigned(figures.private_bytes / mib)},
            {"resident_mib", json::json_unsigned(figures.resident_bytes / mib)},
            {"uptime_s", json::json_unsigned(figures.uptime_s)},
        };
    } else {
        report["process"] = nullptr;
    }
    return report;
}

json::Value system_info_report() {
    return report_json(read_machine());
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> process_memory_sample() {
    const auto readings = read_process();
    if (!readings)
        return std::nullopt;
    // Resident memory is worked out here too but left out of the pair.
    const ProcessFigures figures = process_figures(*readings);
    return std::make_pair(figures.private_bytes, figures.uptime_s);
}

}  // namespace corvane::system_info
