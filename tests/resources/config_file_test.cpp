/*
 * Checks what load_config gives for good and bad files written to a temporary folder, and what it
 * logs. A bad file gives a null node instead of an error; a missing file and one that is not UTF-8
 * also leave one warning, while the other failures are silent.
 */
#include "resources/config_file.hpp"

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace corvane::resources {
namespace {

namespace fs = std::filesystem;

TEST(LoadConfig, MissingFileWarnsAndGivesNull) {
    test::TempDir dir;
    common::LogCapture capture;
    const fs::path path = dir / "config.yaml";
    EXPECT_TRUE(load_config(path).IsNull());
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, common::LogLevel::warn);
    EXPECT_EQ(lines[0].target, "app_lib");
    EXPECT_EQ(lines[0].message, "Config file not found: " + path.string() + " — using defaults");
}

TEST(LoadConfig, UnreadableOrInvalidGivesNullWithoutARecord) {
    test::TempDir dir;
    fs::create_directory(dir / "folder.yaml");
    const fs::path empty = dir.write("empty.yaml", "");
    const fs::path broken = dir.write("broken.yaml", "a: [");
    const fs::path tabs = dir.write("tabs.yaml", "a:\n\t- b");
    // The capture starts after the files are written, so it holds only what the loads log.
    common::LogCapture capture;
    for (const fs::path& path : {dir / "folder.yaml", empty, broken, tabs})
        EXPECT_TRUE(load_config(path).IsNull()) << path;
    EXPECT_TRUE(capture.lines().empty());
}

TEST(LoadConfig, ADocumentThatIsNotUtf8IsNamedWithItsFirstBadOffset) {
    test::TempDir dir;
    // The first line takes 17 bytes with its newline, so "a" is at offset 17 and \xf3 at 18. That
    // byte opens a four-byte sequence, but a colon follows. The later \xf2 is not reported.
    const fs::path path = dir.write("config.yaml", "log_level: debug\na\xf3: 1\na\xf2: 2\n");
    common::LogCapture capture;
    EXPECT_TRUE(load_config(path).IsNull());
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, common::LogLevel::warn);
    EXPECT_EQ(lines[0].message,
              "Config file " + path.string() +
                  " is not UTF-8 text (the first bad byte is at offset 18) — using defaults");
}

TEST(LoadConfig, DocumentAsParsed) {
    test::TempDir dir;
    const ConfigMap mapping =
        load_config(dir.write("config.yaml", "log_level: debug\nx: [1, 2]\n"));
    ASSERT_TRUE(mapping.IsMap());
    EXPECT_EQ(mapping["log_level"].as<std::string>(), "debug");
    EXPECT_EQ(mapping["x"].size(), 2u);

    // A top-level list comes back as it is, so callers have to check for a map themselves; looking
    // up a key in it gives an undefined node.
    const ConfigMap list = load_config(dir.write("list.yaml", "- log_level: debug\n"));
    EXPECT_TRUE(list.IsSequence());
    EXPECT_FALSE(list["log_level"].IsDefined());
}

}  // namespace
}  // namespace corvane::resources
