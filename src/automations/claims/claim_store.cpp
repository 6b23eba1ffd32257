/*
 * Keeps the claim automations' records in the database's settings store, passing results and
 * failures on unchanged, and builds the keys they are stored under.
 */
#include "automations/claims/claim_store.hpp"

#include <utility>

#include "db/settings.hpp"

namespace corvane::automations {

DatabaseClaimStore::DatabaseClaimStore(std::shared_ptr<db::Database> database)
    : database_(std::move(database)) {}

common::Result<std::optional<json::Value>> DatabaseClaimStore::read(std::string_view key) {
    return db::get_setting(*database_, key);
}

common::Result<void> DatabaseClaimStore::write(std::string_view key, const json::Value& value) {
    return db::set_setting(*database_, key, value);
}

common::Result<db::ClaimRecord> DatabaseClaimStore::write_with_claim(
    std::string_view key, const json::Value& value, const json::Value& claim_event) {
    // The claim event comes before key and value here, unlike in this method's own parameters.
    return db::insert_claim_with_setting(*database_, claim_event, key, value);
}

// Nothing is escaped or checked: id "x" with device "d1" gives "automation.x.progress.d1".
std::string progress_key(std::string_view id, std::string_view device) {
    std::string key = "automation.";
    key += id;
    key += ".progress.";
    key += device;
    return key;
}

std::string weekly_popup_key(std::string_view device) {
    return "automation.claim_weekly_gems.popup." + std::string(device);
}

}  // namespace corvane::automations
