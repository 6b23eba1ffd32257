// The claim store over a real database file: the keys, values passed through unchanged, and the
// device text kept as data in the key.

#include "automations/claims/claim_store.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/settings.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"

namespace corvane::automations {
namespace {

// Unwraps the parse with value(), so every literal handed to it has to be valid JSON.
json::Value parsed(const std::string& text) {
    return json::parse_json_value(text).value();
}

// The keys are plain concatenation: dots and the colon of an address stay as they are, and an
// empty device still leaves the trailing dot.
TEST(ClaimKeys, DeviceTextTakenUnchanged) {
    EXPECT_EQ(progress_key("claim_daily_gems", ""), "automation.claim_daily_gems.progress.");
    EXPECT_EQ(progress_key("claim_guild_rewards", "192.168.1.5:5555"),
              "automation.claim_guild_rewards.progress.192.168.1.5:5555");
    EXPECT_EQ(weekly_popup_key("SIM123"), "automation.claim_weekly_gems.popup.SIM123");
    EXPECT_EQ(weekly_popup_key(""), "automation.claim_weekly_gems.popup.");
}

// Members are built in declaration order: the database comes from files.open(), and the store
// needs that database. file opens the same database file beside the store, so a test can alter
// rows and tables underneath it.
class DatabaseClaimStoreTest : public ::testing::Test {
protected:
    db::testing::StoreFixture files;
    std::shared_ptr<db::Database> database = files.open();
    test::SqliteFile file{files.file};
    DatabaseClaimStore store{database};
};

TEST_F(DatabaseClaimStoreTest, PassesValuesAbsentKeysAndFailuresThrough) {
    const std::string key = progress_key("claim_daily_gems", "SIM123");
    // Two layers answer a read: the outer result tells whether the read worked, the inner optional
    // whether the key exists. An absent key is therefore a success holding nullopt.
    auto absent = store.read(key);
    ASSERT_TRUE(absent) << absent.error();
    EXPECT_EQ(*absent, std::nullopt);

    const json::Value value = parsed(R"({"checkpoint":"free_tapped","gem_amount":-3,"x":[1.5]})");
    ASSERT_TRUE(store.write(key, value));
    auto read = store.read(key);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(json::to_compact_text(**read), json::to_compact_text(value));

    // Text that is not JSON reads back as a present null, distinct from both an absent key and a
    // failed read.
    file.exec("UPDATE settings SET value_json = 'not json' WHERE key = '" + key + "'");
    read = store.read(key);
    ASSERT_TRUE(read && *read);
    EXPECT_TRUE((*read)->is_null());

    // The row for this key already exists, so the second write takes the update path and hits the
    // trigger.
    test::install_failing_trigger(file.handle(), test::SqlWrite::update, "settings", "disk full");
    auto refused = store.write(key, value);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "disk full");

    file.exec("ALTER TABLE settings RENAME TO settings_gone");
    auto failed = store.read(key);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), db::get_setting(*database, key).error());
    EXPECT_NE(failed.error().find("settings"), std::string::npos) << failed.error();
}

TEST_F(DatabaseClaimStoreTest, ADeviceTextReachesTheStoreOnlyAsData) {
    const std::string key = progress_key("claim_daily_gems", R"(a'b"; DROP TABLE settings)");
    ASSERT_TRUE(store.write(key, parsed(R"({"checkpoint":"consumed"})")));
    auto read = store.read(key);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(json::to_compact_text(**read), R"({"checkpoint":"consumed"})");
    // The quote is doubled for the SQL literal. A count of 1 shows that the table survived and
    // that the key was stored character for character.
    EXPECT_EQ(file.value("SELECT COUNT(*) FROM settings WHERE key = "
                         "'automation.claim_daily_gems.progress.a''b\"; DROP TABLE settings'"),
              "1");
    // The device a matches the stored key up to its quote, so finding nothing shows the key was
    // not cut there.
    auto other = store.read(progress_key("claim_daily_gems", "a"));
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, std::nullopt);
}

TEST_F(DatabaseClaimStoreTest, WriteWithClaimStoresTheRowAndTheValue) {
    const std::string key = progress_key("claim_daily_gems", "SIM123");
    auto stored = store.write_with_claim(
        key, parsed(R"({"checkpoint":"consumed"})"),
        parsed(R"({"automation":"claim_daily_gems","dry_run":false,"event":"claim",)"
               R"("gem_amount":60,"gem_type":"daily_gems","template":"daily_free_offer.png"})"));
    ASSERT_TRUE(stored) << stored.error();
    // Comparing whole records proves that the returned claim equals the single row in the table.
    EXPECT_EQ(db::list_claims(*database, -1, 0).value(), std::vector<db::ClaimRecord>{*stored});
    EXPECT_EQ(stored->gem_amount, 60);
    EXPECT_EQ(stored->x, std::nullopt);
    auto read = store.read(key);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(json::to_compact_text(**read), R"({"checkpoint":"consumed"})");
}

}  // namespace
}  // namespace corvane::automations
