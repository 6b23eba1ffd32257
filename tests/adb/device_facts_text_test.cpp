/*
 * Feeds saved and inline command output to the readers of screen size, density, uptime, version
 * name and emulator kind, and pins which text they accept. A table row pairs raw output with the
 * expected optional, and an empty one stands for output that can't be used. The raw output goes
 * into the failure trace, so a failing row can be told from its neighbours. The tests share no
 * state.
 */
#include "adb/device_facts_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/text_case.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::adb {
namespace {

std::string fixture(std::string_view name) {
    return test::read_file(std::filesystem::path(CORVANE_ADB_FIXTURES) / name);
}

// With no colon the whole text is read, so a bare 1080x2400 passes. The numbers are signed 32-bit
// and aren't checked for a usable screen: 0x-5 comes back as 0 and -5, while 2147483648 is one too
// large and gives nothing.
TEST(ReadWmSize, TakesTheTextAfterTheLastColon) {
    const struct {
        std::string output;
        std::optional<std::pair<int, int>> size;
    } cases[] = {
        {fixture("wm_size_physical.txt"), std::pair{1080, 2400}},
        {fixture("wm_size_override.txt"), std::pair{720, 1600}},
        {"1080x2400", std::pair{1080, 2400}},
        {"Physical size: 0x-5", std::pair{0, -5}},
        {"Physical size: +1080x2400", std::pair{1080, 2400}},
        {"Physical size: 1080 x 2400", std::nullopt},
        {"Physical size: 1080x2400x1", std::nullopt},
        {"Physical size: 1080X2400", std::nullopt},
        {"Physical size: 1080x", std::nullopt},
        {"Physical size: 2147483648x10", std::nullopt},
        {"Physical size: +-5x10", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const auto size = read_wm_size(c.output);
        // Ends the test on a mismatch, so c.size surely holds a value when it is dereferenced
        // below.
        ASSERT_EQ(size.has_value(), c.size.has_value());
        if (size) {
            EXPECT_EQ(size->width, c.size->first);
            EXPECT_EQ(size->height, c.size->second);
        }
    }
}

// The label must open its line and the number must fill the rest. 1000 still counts, 59.9 and
// 1000.5 don't, and an override outside the range falls back to the physical value.
TEST(ReadWmDensity, PrefersAPlausibleOverride) {
    const struct {
        std::string output;
        std::optional<double> dpi;
    } cases[] = {
        {"Physical density: 440", 440.0},
        {"Physical density: 440\nOverride density: 480", 480.0},
        {fixture("wm_density_override_out_of_range.txt"), 440.0},
        {"Physical density: 1000", 1000.0},
        {"Physical density: 59.9", std::nullopt},
        {"Physical density: 1000.5", std::nullopt},
        {"Physical density: nan", std::nullopt},
        {"Physical density: 440dpi", std::nullopt},
        {"Display: Physical density: 440", std::nullopt},
        {"Physical density:", std::nullopt},
        // Only the first line with the label is looked at.
        {"Physical density: x\nPhysical density: 440", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(read_wm_density(c.output), c.dpi);
    }
}

TEST(ReadUptime, TakesAFiniteNonNegativeFirstField) {
    const struct {
        std::string output;
        std::optional<double> seconds;
    } cases[] = {
        {fixture("proc_uptime.txt"), 12345.67},
        {"-0.0 5", 0.0},
        {"7", 7.0},
        {"", std::nullopt},
        {"up 5", std::nullopt},
        {"-1.5 5", std::nullopt},
        {"inf 5", std::nullopt},
        {"1e400 5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const auto seconds = read_uptime(c.output);
        EXPECT_EQ(seconds, c.seconds);
        if (seconds) {
            // -0.0 equals 0.0 in the comparison above, so only the sign bit shows that the row
            // "-0.0 5" lost its minus sign.
            EXPECT_FALSE(std::signbit(*seconds));
        }
    }
}

// The key may follow blanks but no other word, and a trailing carriage return is dropped. A value
// that is empty or starts with a letter is passed over.
TEST(ReadVersionName, SkipsValuesOfTheWrongShape) {
    EXPECT_EQ(read_version_name(fixture("dumpsys_package_versions.txt")), "27.1.3");
    EXPECT_EQ(read_version_name("    versionName=27.1.3"), "27.1.3");
    EXPECT_EQ(read_version_name("versionName=1.2.3-beta+4\r\n"), "1.2.3-beta+4");
    EXPECT_EQ(read_version_name("versionName=\nversionName=é1"), std::nullopt);
    EXPECT_EQ(read_version_name("  name versionName=1.0"), std::nullopt);
    EXPECT_EQ(read_version_name(""), std::nullopt);
}

// The dump is passed in lower case, hence ascii_lower on the fixtures. With memu on the first line
// and mumu on the second the answer is mumu: table order decides, not line order.
TEST(EmulatorKindOfDump, TriesTheBrandsInTableOrderThenQemu) {
    const struct {
        std::string dump;
        std::optional<std::string> kind;
    } cases[] = {
        {common::ascii_lower(fixture("getprop_mumu.txt")), "mumu"},
        {"[ro.bst.version]: [5]", "bluestacks"},
        {"[ro.product.brand]: [ldmnq]", "ldplayer"},
        {"[ro.product.manufacturer]: [microvirt]", "memu"},
        {"[ro.nox.version]: [7]", "nox"},
        {"[ro.product.name]: [redroid_x86]", "redroid"},
        {"[a]: [memu]\n[b]: [mumu]", "mumu"},
        {common::ascii_lower(fixture("getprop_qemu.txt")), "android_emulator"},
        {"[ro.boot.qemu]: [1]", "android_emulator"},
        {common::ascii_lower(fixture("getprop_phone.txt")), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dump);
        EXPECT_EQ(emulator_kind_of_dump(c.dump), c.kind);
    }
}

// The scale is multiplied by 160, so 2.75 gives 440. 60.5 must become 61; rounding half to even
// would give 60.
TEST(DensityDpi, RoundsHalfAwayFromZero) {
    EXPECT_EQ(density_dpi(2.75), 440u);
    EXPECT_EQ(density_dpi(60.5 / 160.0), 61u);
    EXPECT_EQ(density_dpi(3.0), 480u);
}

}  // namespace
}  // namespace corvane::adb
