/*
 * Checks the step from raw readings to the JSON system report. Canned readings go through
 * report_json or process_figures, which parse the texts and work out uptime, commit charge and MiB
 * figures, and the result is compared as compact text or member by member. The last two tests read
 * the running machine, so they check only bounds and facts that can be confirmed independently.
 */
#include "system_info/system_report.hpp"

#include <sys/sysinfo.h>

#include <gtest/gtest.h>

#include "system_info/fixtures.hpp"
#include "system_info/proc_texts.hpp"

namespace corvane::system_info {
namespace {

using test::system_fixture;

// The start is second 1,700,000,250, so the uptime is now minus that: 1,700,000,300 gives 50.
ProcessReadings canned_process(std::int64_t now) {
    ProcessReadings readings;
    readings.status = system_fixture("status");
    readings.system_stat = system_fixture("stat");
    readings.self_stat = system_fixture("self-stat");
    readings.ticks_per_second = 100;
    readings.now_seconds = now;  // started at 1,700,000,000 + 25,000 / 100
    return readings;
}

MachineReadings canned_machine() {
    MachineReadings readings;
    readings.os_release = system_fixture("os-release-quoted");
    readings.kernel = "6.1.0-18-amd64";
    readings.machine = "x86_64";
    readings.cpuinfo = system_fixture("cpuinfo-x86");
    readings.meminfo = system_fixture("meminfo");
    readings.features = {"sse4.1", "sse4.2"};
    readings.process = canned_process(1700000300);
    return readings;
}

// The limit is memory plus swap, 16,384 + 4,096 = 20,480 MiB. The os line needs the delimiter j
// because its value contains a closing parenthesis followed by a quote, which would end a plain
// raw string.
TEST(SystemReport, CannedMachineGivesEveryKeyInOrder) {
    EXPECT_EQ(json::to_compact_text(report_json(canned_machine())),
              R"({"arch":"x86_64","commit_mib":{"limit":20480,"used":16384},)"
              R"("cpu":{"brand":"Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz",)"
              R"("features":["sse4.1","sse4.2"],"frequency_mhz":2394,"logical_cores":4,)"
              R"("physical_cores":3,"vendor":"GenuineIntel"},"kernel":"6.1.0-18-amd64",)"
              R"("memory_mib":{"available":8192,"total":16384},)"
              R"j("os":"Debian GNU/Linux 12 (bookworm)",)j"
              R"("process":{"private_mib":151,"resident_mib":200,"uptime_s":50}})");
}

// Every key stays present when nothing could be read. Only arch still has a value, taken from the
// build.
TEST(SystemReport, NothingReadableGivesNullsAndZeros) {
    EXPECT_EQ(json::to_compact_text(report_json(MachineReadings{})),
              std::string(R"({"arch":")") + std::string(build_arch_name()) +
                  R"(","commit_mib":{"limit":0,"used":0},)"
                  R"("cpu":{"brand":null,"features":[],"frequency_mhz":null,"logical_cores":0,)"
                  R"("physical_cores":null,"vendor":null},"kernel":null,)"
                  R"("memory_mib":{"available":0,"total":0},"os":null,"process":null})");
}

// The used figure is the larger of Committed_AS and MemTotal: 9,437,184 kB are 9,216 MiB and are
// raised to 16,384, while 18,874,368 kB give 18,432.
TEST(SystemReport, CommitChargeBelowThePhysicalSizeIsThatSize) {
    const struct {
        const char* committed;
        std::uint64_t used;
    } cases[] = {{"9437184", 16384}, {"18874368", 18432}, {"16777216", 16384}};
    for (const auto& c : cases) {
        MachineReadings readings;
        readings.meminfo = std::string("MemTotal: 16777216 kB\nSwapTotal: 4194304 kB\n") +
                           "Committed_AS: " + c.committed + " kB\n";
        const json::Value report = report_json(readings);
        EXPECT_EQ(report["commit_mib"]["limit"], 20480u) << c.committed;
        EXPECT_EQ(report["commit_mib"]["used"], c.used) << c.committed;
    }
}

TEST(SystemReport, MibFiguresRoundDown) {
    const struct {
        const char* private_bytes;
        std::uint64_t mib;
    } cases[] = {{"1572863", 1}, {"1048575", 0}, {"1048576", 1}};
    for (const auto& c : cases) {
        ProcessReadings process = canned_process(0);
        // The lines carry no kB, so the numbers count as plain bytes: 1,572,863 bytes are just
        // under 1.5 MiB and give 1, and 1,048,575 give 0.
        process.status = std::string("VmRSS: ") + c.private_bytes + "\nRssAnon: " + c.private_bytes;
        MachineReadings readings;
        readings.process = process;
        const json::Value report = report_json(readings);
        EXPECT_EQ(report["process"]["private_mib"], c.mib) << c.private_bytes;
        EXPECT_EQ(report["process"]["resident_mib"], c.mib) << c.private_bytes;
    }
}

TEST(SystemReport, OsIsNullWhenThereIsNoPrettyName) {
    MachineReadings readings = canned_machine();
    readings.os_release = system_fixture("os-release-missing");
    EXPECT_TRUE(report_json(readings)["os"].is_null());
}

TEST(ProcessFigures, UptimeInWholeSecondsNeverNegative) {
    EXPECT_EQ(process_figures(canned_process(1700000300)).uptime_s, 50u);
    EXPECT_EQ(process_figures(canned_process(1700000250)).uptime_s, 0u);
    // The clock stands 250 s before the start. An unsigned subtraction would wrap to a huge
    // uptime, so the result has to stop at 0.
    EXPECT_EQ(process_figures(canned_process(1700000000)).uptime_s, 0u);
    ProcessReadings no_boot = canned_process(1700000300);
    // Without a boot time the start is unknown, and the uptime is 0.
    no_boot.system_stat.clear();
    EXPECT_EQ(process_figures(no_boot).uptime_s, 0u);
    ProcessReadings no_ticks = canned_process(1700000300);
    // Zero ticks per second must not be used as a divisor.
    no_ticks.ticks_per_second = 0;
    EXPECT_EQ(process_figures(no_ticks).uptime_s, 0u);
    // 25,099 ticks are 250.99 s: the start is second 250, as whole seconds.
    ProcessReadings fraction = canned_process(1700000300);
    fraction.self_stat = "1 (x) S 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 25099 0";
    EXPECT_EQ(process_figures(fraction).uptime_s, 50u);
}

TEST(SystemReport, LiveReportOnThisMachine) {
    const json::Value report = system_info_report();
    ASSERT_TRUE(report["process"].is_object());
    EXPECT_GE(report["process"]["resident_mib"].get<std::uint64_t>(), 1u);
    EXPECT_GE(report["cpu"]["logical_cores"].get<std::uint64_t>(), 1u);
    // The struct keyword is needed because a function has the same name. totalram counts units of
    // mem_unit bytes, hence the product below.
    struct sysinfo info {};
    ASSERT_EQ(::sysinfo(&info), 0);
    const std::uint64_t ram = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
    EXPECT_EQ(report["memory_mib"]["total"].get<std::uint64_t>(), ram / (1024 * 1024));
    EXPECT_TRUE(report["kernel"].is_string());
    // Seven top-level keys: arch, commit_mib, cpu, kernel, memory_mib, os and process. os itself
    // is not checked, since it may be null on a machine without a pretty name.
    EXPECT_EQ(report.size(), 7u);
}

TEST(SystemReport, LiveMemorySample) {
    const auto sample = process_memory_sample();
    ASSERT_TRUE(sample.has_value());
    EXPECT_GT(sample->first, 0u);
    // The bound of 86,400 s would catch an uptime counted from the epoch instead of from the
    // process start.
    EXPECT_LT(sample->second, 24u * 3600);  // this test process started moments ago
}

}  // namespace
}  // namespace corvane::system_info
