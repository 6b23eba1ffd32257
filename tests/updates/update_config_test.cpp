// Where the update locations come from: the environment, config.yaml's `updates` section, the
// build's defaults.

#include "updates/update_config.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "support/env_guard.hpp"

namespace corvane::updates {
namespace {

// Checks where update_config finds the manifest and download locations. Each row of the table sets
// optional environment variables and a YAML text, and the two locations are resolved separately:
// the variable first, then the updates section, then the default built into the program. These two
// constants are the expected defaults, both on their own and as the last resort in the table.
constexpr const char* kManifestDefault = "https://site.invalid/downloads/manifest.json";
constexpr const char* kDownloadDefault = "https://api.invalid/links/download/linux/latest";

TEST(UpdateConfig, TheBuildsDefaults) {
    EXPECT_EQ(default_manifest_url(), kManifestDefault);
    EXPECT_EQ(default_download_url(), kDownloadDefault);
}

TEST(UpdateConfig, EachLocationFromItsFirstUsableSource) {
    struct Case {
        std::string name;
        // Empty optional means the variable is not set at all, which differs from being set to an
        // empty string.
        std::optional<std::string> manifest_variable;
        std::optional<std::string> download_variable;
        std::string yaml;
        std::string manifest;
        std::string download;
    };
    // A variable is used exactly as it stands, even when empty or padded with spaces, unless its
    // bytes are not UTF-8. A value from the file is trimmed and skipped when blank, and it must be
    // text: 42 falls back to the default while '42' is used.
    const std::vector<Case> cases = {
        {"nothing set", std::nullopt, std::nullopt, "", kManifestDefault, kDownloadDefault},
        {"an empty manifest variable is used as it is", "", std::nullopt,
         "updates: {manifest_url: https://c/m.json}", "", kDownloadDefault},
        {"the download variable keeps its spaces", std::nullopt, " https://x/d ", "",
         kManifestDefault, " https://x/d "},
        {"a blank manifest in the file", std::nullopt, std::nullopt,
         "updates: {manifest_url: \"   \", download_url: \" https://c/d \"}", kManifestDefault,
         "https://c/d"},
        {"a number", std::nullopt, std::nullopt, "updates: {manifest_url: 42}", kManifestDefault,
         kDownloadDefault},
        {"a quoted number is text", std::nullopt, std::nullopt, "updates: {manifest_url: '42'}",
         "42", kDownloadDefault},
        {"the section a list", std::nullopt, std::nullopt,
         "updates:\n  - manifest_url: https://c/m.json\n", kManifestDefault, kDownloadDefault},
        {"the section not there", std::nullopt, std::nullopt, "other: 1", kManifestDefault,
         kDownloadDefault},
        {"a tagged value, trimmed", std::nullopt, std::nullopt,
         "updates:\n  manifest_url: !custom \"\\n  https://m/x.json  \"\n", "https://m/x.json",
         kDownloadDefault},
        {"a tagged section", std::nullopt, std::nullopt,
         "updates: !section\n  download_url: !!str https://c/d\n", kManifestDefault, "https://c/d"},
        {"only the download variable", std::nullopt, "https://e/d",
         "updates: {manifest_url: https://c/m.json, download_url: https://c/d}", "https://c/m.json",
         "https://e/d"},
        {"a variable that is not UTF-8 is unset", "\xff\xfe", std::nullopt,
         "updates: {manifest_url: https://c/m.json}", "https://c/m.json", kDownloadDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EnvGuard env;
        // Both variables are cleared before the row sets its own, so neither the machine's
        // environment nor an earlier row can decide the result.
        env.unset("MORVEL_UPDATES_MANIFEST_URL");
        env.unset("MORVEL_UPDATES_DOWNLOAD_URL");
        if (c.manifest_variable)
            env.set("MORVEL_UPDATES_MANIFEST_URL", *c.manifest_variable);
        if (c.download_variable)
            env.set("MORVEL_UPDATES_DOWNLOAD_URL", *c.download_variable);
        // For an empty text YAML::Load returns a null node, so the first row also covers a
        // configuration with nothing in it.
        const UpdateConfig config = update_config(YAML::Load(c.yaml), "1.31.0+0");
        EXPECT_EQ(config.manifest_url, c.manifest);
        EXPECT_EQ(config.download_url, c.download);
        EXPECT_EQ(config.current_version, "1.31.0+0");
        EXPECT_EQ(config.platform, "linux");
    }
}

}  // namespace
}  // namespace corvane::updates
