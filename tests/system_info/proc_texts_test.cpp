/*
 * Feeds fixture files and short literals in the formats of os-release, /proc and uname to the
 * parsers and checks the values they return. The parsers take text instead of opening files, so
 * damaged input is as easy to try as real input. What cannot be read mostly comes back as nullopt,
 * while memory sizes and the count of logical cores fall back to 0.
 */
#include "system_info/proc_texts.hpp"

#include <gtest/gtest.h>

#include "system_info/fixtures.hpp"

namespace corvane::system_info {
namespace {

using test::system_fixture;

TEST(OsRelease, PrettyNameUnquotedAsOsReleaseSays) {
    const struct {
        const char* fixture;
        std::optional<std::string> expected;
    } cases[] = {
        {"os-release-quoted", "Debian GNU/Linux 12 (bookworm)"},
        {"os-release-unquoted", "Fedora"},
        {"os-release-escaped", "Test \"Edge\" OS $5 \\ `x` 'ok'"},
        {"os-release-missing", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os_release_pretty_name(system_fixture(c.fixture)), c.expected) << c.fixture;
}

TEST(OsRelease, ShellQuotingForms) {
    // Single quotes keep everything literally, so the backslash and the n stay two characters.
    EXPECT_EQ(os_release_pretty_name("PRETTY_NAME='single \\n kept'"), "single \\n kept");
    // Outside quotes a backslash protects the next character, here the blank.
    EXPECT_EQ(os_release_pretty_name("PRETTY_NAME=bare\\ word"), "bare word");
    EXPECT_EQ(os_release_pretty_name("PRETTY_NAME=\"unterminated"), "unterminated");
    EXPECT_EQ(os_release_pretty_name("PRETTY_NAME="), "");
    // The last assignment wins, as it would in a shell.
    EXPECT_EQ(os_release_pretty_name("PRETTY_NAME=\"a\"\nPRETTY_NAME=\"b\""), "b");
    // Without an equals sign there is no value at all, unlike the empty value above.
    EXPECT_EQ(os_release_pretty_name("PRETTY_NAME"), std::nullopt);
    EXPECT_EQ(os_release_pretty_name("#PRETTY_NAME=x\nXPRETTY_NAME=y"), std::nullopt);
    // A backslash with nothing after it is dropped.
    EXPECT_EQ(os_release_pretty_name("PRETTY_NAME=\\"), "");
}

// The physical count is the number of distinct pairs of physical id and core id: two of the four
// logical processors share a pair, which leaves three.
TEST(CpuInfo, X86FirstProcessorAndCoreCounts) {
    const CpuInfo info = parse_cpuinfo(system_fixture("cpuinfo-x86"));
    EXPECT_EQ(info.brand, "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz");
    EXPECT_EQ(info.vendor, "GenuineIntel");
    EXPECT_EQ(info.frequency_mhz, 2394u);
    EXPECT_EQ(info.logical_cores, 4u);
    EXPECT_EQ(info.physical_cores, 3u);  // (0,0), (0,1), (1,0)
}

TEST(CpuInfo, WithoutPhysicalIdsTheCoreCountIsUnknown) {
    const CpuInfo info = parse_cpuinfo(system_fixture("cpuinfo-x86-no-ids"));
    EXPECT_EQ(info.brand, "AMD EPYC 7B13");
    EXPECT_EQ(info.vendor, "AuthenticAMD");
    EXPECT_EQ(info.frequency_mhz, 2449u);
    EXPECT_EQ(info.logical_cores, 2u);
    EXPECT_EQ(info.physical_cores, std::nullopt);
}

TEST(CpuInfo, ArmAndEmptyTexts) {
    const CpuInfo arm = parse_cpuinfo(system_fixture("cpuinfo-arm"));
    EXPECT_EQ(arm.brand, std::nullopt);
    EXPECT_EQ(arm.vendor, std::nullopt);
    EXPECT_EQ(arm.frequency_mhz, std::nullopt);
    EXPECT_EQ(arm.logical_cores, 2u);
    EXPECT_EQ(arm.physical_cores, std::nullopt);

    const CpuInfo empty = parse_cpuinfo("");
    EXPECT_EQ(empty.brand, std::nullopt);
    EXPECT_EQ(empty.vendor, std::nullopt);
    EXPECT_EQ(empty.frequency_mhz, std::nullopt);
    EXPECT_EQ(empty.logical_cores, 0u);
    EXPECT_EQ(empty.physical_cores, std::nullopt);
}

TEST(CpuInfo, VendorKeepsItsOwnBlanksAndBadFrequenciesAreUnknown) {
    // Exactly one blank after the colon is dropped: of the two before "Odd" one stays, and so does
    // the one at the end. The line without a colon is skipped.
    const CpuInfo info =
        parse_cpuinfo("processor : 0\nvendor_id :  Odd Vendor \ncpu MHz : -5\nno separator line\n");
    EXPECT_EQ(info.vendor, " Odd Vendor ");
    EXPECT_EQ(info.frequency_mhz, std::nullopt);
    // 1e400 is beyond the range of a double and counts as unknown, while 99.99 below is cut to 99,
    // not rounded to 100.
    EXPECT_EQ(parse_cpuinfo("processor:0\ncpu MHz: 1e400").frequency_mhz, std::nullopt);
    EXPECT_EQ(parse_cpuinfo("processor:0\ncpu MHz: 99.99").frequency_mhz, 99u);
    // Lines before the first processor belong to none.
    EXPECT_EQ(parse_cpuinfo("model name : early\nprocessor : 0\n").brand, std::nullopt);
}

TEST(MemInfo, KibibyteLinesAsBytes) {
    const MemInfo info = parse_meminfo(system_fixture("meminfo"));
    EXPECT_EQ(info.total, 16ull << 30);
    EXPECT_EQ(info.available, 8ull << 30);
    EXPECT_EQ(info.swap_total, 4ull << 30);
    EXPECT_EQ(info.committed, 9ull << 30);
    // A number too large for 64 bits stops at the maximum instead of wrapping, and a line without
    // a number gives 0.
    const MemInfo odd = parse_meminfo("MemTotal: 99999999999999999999999 kB\nMemAvailable:\n");
    EXPECT_EQ(odd.total, UINT64_MAX);
    EXPECT_EQ(odd.available, 0u);
}

TEST(ProcessStatus, ResidentAndPrivateBytes) {
    const ProcessStatus status = parse_process_status(system_fixture("status"));
    EXPECT_EQ(status.resident, 204800u * 1024);
    // Private memory is the sum of two figures: 153,600 + 1,024 = 154,624 KiB, which is 151 MiB.
    EXPECT_EQ(status.private_bytes, (153600u + 1024u) * 1024);
    EXPECT_EQ(parse_process_status("Name: x\n").private_bytes, 0u);
}

TEST(ProcessStat, BootTimeAndStartTicks) {
    EXPECT_EQ(parse_boot_time(system_fixture("stat")), 1700000000u);
    EXPECT_EQ(parse_boot_time("cpu 1 2\n"), std::nullopt);
    // The command name holds blanks and ")": fields count after its last ")".
    EXPECT_EQ(parse_start_ticks(system_fixture("self-stat")), 25000u);
    // The line ends before the start time field, so there is no value, not a zero.
    EXPECT_EQ(parse_start_ticks("1 (x) S 1 2 3"), std::nullopt);
    EXPECT_EQ(parse_start_ticks("no parenthesis"), std::nullopt);
    EXPECT_EQ(parse_start_ticks(""), std::nullopt);
}

// The second argument is the fallback for names that are not known. Only i386 to i686 mean x86, so
// i786 falls back, as do riscv64 and an empty name.
TEST(Arch, UnameMachineNames) {
    const struct {
        const char* machine;
        const char* expected;
    } cases[] = {
        {"x86_64", "x86_64"},   {"aarch64", "arm64"}, {"i386", "x86"},      {"i486", "x86"},
        {"i586", "x86"},        {"i686", "x86"},      {"i786", "build"},    {"armv7l", "arm"},
        {"arm", "arm"},         {"mips64", "mips"},   {"mips", "mips"},     {"ppc64le", "powerpc"},
        {"powerpc", "powerpc"}, {"ia64", "ia64"},     {"riscv64", "build"}, {"", "build"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(arch_name(c.machine, "build"), c.expected) << c.machine;
}

}  // namespace
}  // namespace corvane::system_info
