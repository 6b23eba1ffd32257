#pragma once
// Claim records: what a claim is worth, storing a claim event, reading claims back and the
// moving-gem clean-up.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "db/database.hpp"
#include "json/value.hpp"

namespace corvane::db {

// One stored claim as the front-end receives it.
struct ClaimRecord {
    std::int64_t id = 0;
    std::string timestamp;
    std::string automation_name;
    std::string gem_type;
    std::optional<std::string> template_name;  // JSON key "template"
    std::optional<std::int32_t> x;
    std::optional<std::int32_t> y;
    std::optional<double> confidence;
    bool dry_run = false;
    std::int64_t gem_amount = 0;
    bool operator==(const ClaimRecord&) const = default;
};

// The object with exactly the ten keys, null for an absent template, x, y or confidence.
json::Value claim_record_json(const ClaimRecord& record);
json::Value claim_records_json(const std::vector<ClaimRecord>& records);

// From this instant on a static gem is worth 6 instead of 5.
inline constexpr std::string_view kRewardCutoff = "2026-08-26T00:00:00Z";

// A claim's timestamp: RFC 3339 (converted to UTC), else "%Y-%m-%d %H:%M:%S%.f" or
// "%Y-%m-%dT%H:%M:%S%.f" taken as UTC; otherwise "Invalid claim timestamp: {text}".
common::Result<common::WallTime> parse_claim_timestamp(std::string_view text);

// What a claim is worth without an amount of its own: 0 for a dry run; static_gem 5 before the
// cut-off and 6 from it on (the timestamp must parse); moving_gem 2; anything else 0.
common::Result<std::int64_t> default_gem_amount(std::string_view automation,
                                                std::string_view timestamp, bool dry_run);

// A 5-gem static_gem claim of one of the two claim-button templates becomes 6 when its time is at
// or after the cut-off; every other amount stays.
common::Result<std::int64_t> upgraded_gem_amount(std::int64_t amount, std::string_view automation,
                                                 std::optional<std::string_view> template_name,
                                                 std::string_view timestamp);

// The amount of a claim object that may carry gem_amount and template.
common::Result<std::int64_t> claim_gem_amount(const json::Value& claim, std::string_view automation,
                                              std::string_view timestamp, bool dry_run);

// Stores a claim event, stamped with the database clock, and returns the stored record. A
// non-dry moving_gem claim replaces the latest non-dry moving_gem claim of the last 180 s.
common::Result<ClaimRecord> insert_claim(Database& database, const json::Value& event);

// The claim row as insert_claim stores it and the setting `key` = `value`, in one transaction:
// both, or neither with the failure's text. A claim automation stores the record that proves a
// claim this way, so a crash between the two cannot leave the proof without its claim.
common::Result<ClaimRecord> insert_claim_with_setting(Database& database, const json::Value& event,
                                                      std::string_view key,
                                                      const json::Value& value);

// The claim event as the page receives it once stored: with the record's "claim_id", "timestamp"
// and "gem_amount".
json::Value claim_event_with_record(json::Value claim, const ClaimRecord& record);

// Claims newest first by timestamp text; a negative limit means no limit.
common::Result<std::vector<ClaimRecord>> list_claims(Database& database, std::int64_t limit,
                                                     std::int64_t offset);

// Hands every claim to `each`, newest first by timestamp text as list_claims gives them, one row
// at a time under the lock: a store of any size is read without holding its rows. A failure of
// `each` ends the reading with its text.
common::Result<void> for_each_claim(
    Database& database, const std::function<common::Result<void>(const ClaimRecord&)>& each);

// Deletes the earlier of every two neighbouring moving_gem claims less than `window_seconds`
// apart; answers {"deleted", "kept", "total_before"}.
common::Result<json::Value> dedup_moving_gem_claims(Database& database,
                                                    std::int64_t window_seconds);

}  // namespace corvane::db
