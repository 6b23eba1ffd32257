/*
 * Exercises how the resource, data and log folders are worked out. The data folder rule is tested
 * through a lookup function fed from a map, so those cases do not read the real environment, while
 * the log folder test sets real variables.
 */
#include "platform/folders.hpp"

#include <map>

#include <gtest/gtest.h>

#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(ResourceDirBeside, ExistingFolderOrItsPathInTheError) {
    test::TempDir tmp;
    auto missing = resource_dir_beside(tmp.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "resource folder not found: " + (tmp.path() / "resources").string());

    // A plain file with the right name is refused too, so existence alone is not enough.
    tmp.write("resources", "a file, not a folder");
    EXPECT_FALSE(resource_dir_beside(tmp.path()));

    test::TempDir other;
    fs::create_directory(other.path() / "resources");
    auto found = resource_dir_beside(other.path());
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, other.path() / "resources");
}

TEST(AppDataDirFrom, XdgWhenAbsoluteElseHomeElseError) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        std::optional<std::string> expected;
    };
    // An empty or relative XDG_DATA_HOME counts as unset: "relative" with HOME=/home/u gives
    // /home/u/.local/share/com.vantor.app, and without HOME it gives the error.
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data/com.vantor.app"},
        {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}},
         "/home/u/.local/share/com.vantor.app"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/com.vantor.app"},
        {{{"HOME", "/home/u"}}, "/home/u/.local/share/com.vantor.app"},
        {{{"XDG_DATA_HOME", "relative"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // An absent key becomes nullopt while an empty value stays an empty string, so the two
        // cases reach the code under test as different inputs.
        auto result = app_data_dir_from([&](const std::string& name) -> std::optional<std::string> {
            auto found = c.env.find(name);
            if (found == c.env.end())
                return std::nullopt;
            return found->second;
        });
        if (c.expected) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, fs::path(*c.expected));
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "neither XDG_DATA_HOME nor HOME is set");
        }
    }
}

TEST(AppLogDir, DataFolderLogsWhateverVantorDataDirSays) {
    test::EnvGuard env;
    env.set("XDG_DATA_HOME", "/x/data");
    env.set("VANTOR_DATA_DIR", "/elsewhere");
    auto logs = app_log_dir();
    ASSERT_TRUE(logs) << logs.error();
    EXPECT_EQ(*logs, fs::path("/x/data/com.vantor.app/logs"));
    // HOME must go as well, or the fallback below it would still yield a folder.
    env.unset("XDG_DATA_HOME");
    env.unset("HOME");
    logs = app_log_dir();
    ASSERT_FALSE(logs);
    EXPECT_EQ(logs.error(), "neither XDG_DATA_HOME nor HOME is set");
}

}  // namespace
}  // namespace corvane::platform
