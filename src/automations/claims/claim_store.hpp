#pragma once
// Where the claim automations keep their records: one JSON value per key of the settings store,
// and the one write that stores a record together with the claim it proves. Tests hand an
// in-memory store.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "db/claims.hpp"
#include "db/database.hpp"
#include "json/value.hpp"

namespace corvane::automations {

class ClaimStore {
public:
    virtual ~ClaimStore() = default;

    // The stored value, none when the key has none, or the store's failure text; a stored text
    // that is not JSON reads as null.
    virtual common::Result<std::optional<json::Value>> read(std::string_view key) = 0;
    virtual common::Result<void> write(std::string_view key, const json::Value& value) = 0;
    // The value and the claim row of `claim_event` in one transaction, or neither.
    virtual common::Result<db::ClaimRecord> write_with_claim(std::string_view key,
                                                             const json::Value& value,
                                                             const json::Value& claim_event) = 0;
};

class DatabaseClaimStore final : public ClaimStore {
public:
    explicit DatabaseClaimStore(std::shared_ptr<db::Database> database);

    common::Result<std::optional<json::Value>> read(std::string_view key) override;
    common::Result<void> write(std::string_view key, const json::Value& value) override;
    common::Result<db::ClaimRecord> write_with_claim(std::string_view key, const json::Value& value,
                                                     const json::Value& claim_event) override;

private:
    std::shared_ptr<db::Database> database_;
};

// "automation.{id}.progress.{device}", the device text taken unchanged (empty gives the key that
// ends with the dot).
std::string progress_key(std::string_view id, std::string_view device);
// "automation.claim_weekly_gems.popup.{device}"
std::string weekly_popup_key(std::string_view device);

}  // namespace corvane::automations
