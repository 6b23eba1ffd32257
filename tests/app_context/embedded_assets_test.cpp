#include <string>

#include <gtest/gtest.h>

#include "app_context/asset_table.hpp"
#include "corvane_embedded_assets.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::app_context {
namespace {

// The program's own table: the page, its style sheet, the static scripts and the joined page script
// the page loads.
TEST(EmbeddedAssets, ThePageItsStylesAndTheJoinedScriptAreServed) {
    const AssetTable& table = embedded_assets();
    for (const char* key :
         {"/index.html", "/styles.css", "/transport.js", "/upgrade-paths-setup.js"}) {
        const AssetEntry* entry = find_asset(table, key);
        ASSERT_NE(entry, nullptr) << key;
        auto bytes = read_asset(*entry);
        ASSERT_TRUE(bytes.has_value()) << key << ": " << bytes.error();
        EXPECT_EQ(*bytes, test::read_file(std::string(CORVANE_STATIC_DIR) + key)) << key;
    }
    const AssetEntry* app = find_asset(table, "/app.js");
    ASSERT_NE(app, nullptr);
    auto script = read_asset(*app);
    ASSERT_TRUE(script.has_value()) << script.error();
    EXPECT_EQ(*script, test::read_file(CORVANE_APP_JS_FILE));
    EXPECT_NE(script->find("initCorvaneApp"), std::string::npos);
}

// The scripts the profile pages load on demand are the joined files as built; the kit's notice is
// static/'s.
TEST(EmbeddedAssets, TheOnDemandScriptsAreTheJoinedFilesAndTheKitsNoticeIsServed) {
    const AssetTable& table = embedded_assets();
    for (const char* key :
         {"/vendor/towersdk.js", "/profile-data.js", "/upgrade-paths-inputs.js"}) {
        const AssetEntry* entry = find_asset(table, key);
        ASSERT_NE(entry, nullptr) << key;
        auto bytes = read_asset(*entry);
        ASSERT_TRUE(bytes.has_value()) << key << ": " << bytes.error();
        EXPECT_EQ(*bytes, test::read_file(std::string(CORVANE_STATIC_GEN_DIR) + key)) << key;
    }
    const AssetEntry* notice = find_asset(table, "/vendor/towersdk-LICENSE.txt");
    ASSERT_NE(notice, nullptr);
    auto text = read_asset(*notice);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text,
              test::read_file(std::string(CORVANE_STATIC_DIR) + "/vendor/towersdk-LICENSE.txt"));
}

}  // namespace
}  // namespace corvane::app_context
