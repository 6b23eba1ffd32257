// The helper cannot run here (no device), so the embedded DEX is checked with Debian's dexdump:
// format, checksum, the class and its members, and the fixed strings the helper relies on.

#include "adb/snapshot_helper_dex.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "process/run_with_timeout.hpp"
#include "support/temp_dir.hpp"

namespace corvane::adb {
namespace {

// Gives back the stdout of one dexdump run, limited to 20 seconds. Without a run result it adds a
// test failure and returns an empty text, in which the caller's searches then fail too.
std::string dexdump(const std::vector<std::string>& args) {
    const auto run =
        process::run_with_timeout({"dexdump", args}, std::nullopt, std::chrono::seconds(20));
    EXPECT_TRUE(run.has_value()) << (run ? "" : run.error().text);
    // EXPECT_TRUE does not leave the function, so this return keeps the empty result from being
    // read below.
    if (!run)
        return {};
    EXPECT_EQ(run->exit_code, 0u) << run->stderr;
    return run->stdout;
}

TEST(SnapshotHelperDex, DexdumpReadsTheEmbeddedHelper) {
    test::TempDir dir;
    // The length is passed along because a DEX holds zero bytes, at which a plain C string would
    // end.
    const auto path = dir.write(
        "helper.dex", std::string(reinterpret_cast<const char*>(SNAPSHOT_HELPER_DEX.data()),
                                  SNAPSHOT_HELPER_DEX.size()));

    // Three runs on the same file: -c checks the checksum, -f prints the header, -d disassembles
    // the code and so shows the strings it loads.
    const std::string checked = dexdump({"-c", path.string()});
    EXPECT_NE(checked.find("Checksum verified"), std::string::npos) << checked;
    const std::string header = dexdump({"-f", path.string()});
    EXPECT_NE(header.find("DEX version '035'"), std::string::npos) << header;

    const std::string dump = dexdump({"-d", path.string()});
    EXPECT_NE(dump.find("Class descriptor  : 'Lcom/corvane/accessibility/Snapshot;'"),
              std::string::npos);
    // main is public static and takes the argument array.
    EXPECT_NE(dump.find("name          : 'main'\n"
                        "      type          : '([Ljava/lang/String;)V'\n"
                        "      access        : 0x0009 (PUBLIC STATIC)"),
              std::string::npos);
    for (const char* field : {"name          : 'deadline'\n      type          : 'J'",
                              "name          : 'nodes'\n      type          : 'I'"})
        EXPECT_NE(dump.find(field), std::string::npos) << field;
    // The quotes make the match a whole string: "node" is not found by way of a longer text that
    // contains it.
    for (const char* text :
         {"Corvane accessibility capture unavailable", "CorvaneAccessibility",
          "android.app.UiAutomationConnection", "android.app.IUiAutomationConnection", "connect",
          "disconnect", "hierarchy", "node", "UTF-8", "text", "content-desc", "class", "enabled",
          "clickable", "bounds"})
        EXPECT_NE(dump.find("\"" + std::string(text) + "\""), std::string::npos) << text;
}

}  // namespace
}  // namespace corvane::adb
