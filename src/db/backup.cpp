/*
 * Exports claims and settings as one JSON object and imports such an object in two passes. The
 * checking pass builds an ImportPlan, from a parsed value or straight from the text, without
 * touching the database: bad coordinates or a refused setting are skipped and counted, while a bad
 * timestamp, gem amount or structure fails the import. Only a complete plan reaches write_import,
 * which replaces the stored rows in one transaction. Both import routes go through plan_claim,
 * plan_settings and write_plan, so a rule changed there holds for both.
 */
#include "db/backup.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/log.hpp"
#include "common/time_format.hpp"
#include "common/unicode.hpp"
#include "common/utc_time.hpp"
#include "db/claim_rows.hpp"
#include "db/claims.hpp"
#include "db/run_locked.hpp"
#include "db/setting_rules.hpp"
#include "db/settings.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "json/tokenizer.hpp"

namespace corvane::db {

namespace {

constexpr std::int64_t kBackupVersion = 2;
// These two limits apply to "automation." settings alone. Both count bytes: the key with its
// prefix, the state as compact JSON text.
constexpr std::size_t kMaxAutomationKeyBytes = 128;
constexpr std::size_t kMaxAutomationStateBytes = 16384;

// What an import will write and how much it passed over. It owns its strings, so the backup can be
// released once the plan is made.
struct ImportPlan {
    std::vector<ClaimRecord> claims;
    std::vector<std::pair<std::string, std::string>> settings;  // key, compact JSON text
    std::uint64_t claims_skipped = 0;
    std::uint64_t settings_skipped = 0;
};

std::shared_ptr<spdlog::logger> backup_log() {
    return common::logger("app_lib::db");
}

// Absent or null → none; an integer within 32 bits → it; anything else → not valid.
bool read_coordinate(const json::Value& claim, std::string_view key,
                     std::optional<std::int32_t>& out) {
    const json::Value* value = detail::member(claim, key);
    if (value == nullptr || value->is_null()) {
        out.reset();
        return true;
    }
    const auto number = json::as_signed(*value);
    // 2147483647 still fits, 2147483648 does not. On a refusal `out` keeps its former value, so
    // callers must go by the returned bool.
    if (!number || !std::in_range<std::int32_t>(*number))
        return false;
    out = static_cast<std::int32_t>(*number);
    return true;
}

// A claim to write, nothing when its coordinates make it skipped, or the failure of the import.
common::Result<std::optional<ClaimRecord>> check_claim(const json::Value& element) {
    const json::Value* given = detail::member(element, "timestamp");
    // A missing or non-string timestamp goes on as empty text, which leaves the decision and the
    // wording of a failure to parse_claim_timestamp.
    const std::string timestamp_text =
        given != nullptr && given->is_string() ? given->get<std::string>() : std::string();
    auto instant = parse_claim_timestamp(timestamp_text);
    if (!instant)
        return common::fail(std::move(instant).error());

    ClaimRecord claim;
    // The time is rewritten in one form whatever form the backup used, because the claim queries
    // sort by this column. The gem amount below is worked out from the rewritten text.
    claim.timestamp = common::format_rfc3339_micros(*instant);
    claim.automation_name = detail::text_or_unknown(element, "automation_name");
    claim.dry_run = detail::flag(element, "dry_run");
    // The amount is settled before the coordinates are looked at, so a bad amount fails the import
    // even for a claim that would have been skipped.
    auto amount = claim_gem_amount(element, claim.automation_name, claim.timestamp, claim.dry_run);
    if (!amount)
        return common::fail(std::move(amount).error());
    claim.gem_amount = *amount;

    if (!read_coordinate(element, "x", claim.x) || !read_coordinate(element, "y", claim.y)) {
        backup_log()->warn("Skipping imported {} claim at {}: coordinates are not valid integers",
                           claim.automation_name, claim.timestamp);
        // A success that holds no claim, which plan_claim counts as skipped; a failure here would
        // end the import instead.
        return std::optional<ClaimRecord>();
    }
    claim.gem_type = detail::text_or_unknown(element, "gem_type");
    claim.template_name = detail::optional_string(element, "template");
    claim.confidence = detail::optional_number(element, "confidence");
    return std::optional<ClaimRecord>(std::move(claim));
}

// The program's own state that an import neither writes nor counts.
bool is_ignored_key(std::string_view key) {
    return key.starts_with("engine.") || key.starts_with("updates.");
}

// The compact text to store for an automation-state entry, or the reason it is refused.
common::Result<std::string> check_automation_state(std::string_view key, const json::Value& value) {
    if (key.size() > kMaxAutomationKeyBytes || common::contains_control_char(key)) {
        return common::fail("automation key is malformed");
    }
    // Null and arrays are turned away at the top level only; an object may still hold either
    // inside.
    if (!(value.is_boolean() || value.is_number() || value.is_string() || value.is_object())) {
        return common::fail("automation state must be a JSON scalar or object");
    }
    // The text measured is the text stored, so whitespace in the backup does not count toward the
    // limit.
    std::string text = json::to_compact_text(value);
    if (text.size() > kMaxAutomationStateBytes)
        return common::fail("automation state is too large");
    return text;
}

// Keys under "automation." are checked for form and size only; the others must pass the rules that
// validate_setting has for them. Either way the result is the text for value_json.
common::Result<std::string> check_setting(std::string_view key, const json::Value& value) {
    if (key.starts_with("automation."))
        return check_automation_state(key, value);
    if (auto valid = validate_setting(key, value); !valid)
        return common::fail(valid.error());
    return json::to_compact_text(value);
}

// Adds one claim to the plan or counts it as skipped. A failure is passed on by both callers and
// ends the whole import.
common::Result<void> plan_claim(ImportPlan& plan, const json::Value& element) {
    auto claim = check_claim(element);
    if (!claim)
        return common::fail(std::move(claim).error());
    if (claim->has_value()) {
        plan.claims.push_back(std::move(**claim));
    } else {
        ++plan.claims_skipped;
    }
    return {};
}

// Returns nothing because no setting can fail the import: a refused one is logged, counted and
// left out, and the rest go on.
void plan_settings(ImportPlan& plan, const json::Value& settings) {
    // Object keys come in ascending order.
    for (const auto& [key, value] : settings.items()) {
        // This test stands before any check, so such a key raises neither the imported nor the
        // skipped count.
        if (is_ignored_key(key))
            continue;
        auto text = check_setting(key, value);
        if (!text) {
            backup_log()->warn("Skipping imported setting {}: {}", key, text.error());
            ++plan.settings_skipped;
            continue;
        }
        plan.settings.emplace_back(key, std::move(*text));
    }
}

// The checking pass: reads the backup without touching the store.
common::Result<ImportPlan> plan_import(const json::Value& backup) {
    const json::Value* claims = detail::member(backup, "claims");
    // A backup that is no object ends here too, since member() gives null for it just as for a
    // missing key.
    if (claims == nullptr || !claims->is_array())
        return common::fail("'claims' must be a list");
    const json::Value* settings = detail::member(backup, "settings");
    if (settings == nullptr || !settings->is_object()) {
        return common::fail("'settings' must be a dict");
    }

    ImportPlan plan;
    for (const auto& element : *claims) {
        if (auto planned = plan_claim(plan, element); !planned)
            return common::fail(std::move(planned).error());
    }
    plan_settings(plan, *settings);
    return plan;
}

// Where the values of the top-level object's "claims" and "settings" start in the text (the
// last of a repeated key, as the parsed value keeps it), and how many elements "claims" has.
struct BackupLayout {
    std::optional<std::size_t> claims_at;
    std::optional<std::size_t> settings_at;
    std::size_t claim_count = 0;
};

// Skips over each value, so counting builds no tree. `depth` is the function's own copy: entering
// the array here leaves the depth of find_layout as it was for the members that follow.
common::Result<std::size_t> count_elements(json::Tokenizer& tokenizer, int depth) {
    std::size_t count = 0;
    if (auto entered = tokenizer.enter(depth); !entered)
        return common::fail(std::move(entered).error());
    for (bool first = true;; first = false) {
        auto more = tokenizer.next_element(first);
        if (!more)
            return common::fail(std::move(more).error());
        if (!*more)
            return count;
        if (auto skipped = tokenizer.skip_value(depth); !skipped)
            return common::fail(std::move(skipped).error());
        ++count;
    }
}

common::Result<BackupLayout> find_layout(std::string_view text) {
    BackupLayout layout;
    json::Tokenizer tokenizer(text);
    // A text that is no object gives an empty layout, not a failure, so plan_import_text answers
    // with the same "'claims' must be a list" that plan_import gives.
    if (tokenizer.peek() != '{')
        return layout;
    int depth = 0;
    if (auto entered = tokenizer.enter(depth); !entered)
        return common::fail(std::move(entered).error());
    for (bool first = true;; first = false) {
        auto more = tokenizer.next_member(first);
        if (!more)
            return common::fail(std::move(more).error());
        if (!*more)
            return layout;
        auto key = tokenizer.read_string();
        if (!key)
            return common::fail(std::move(key).error());
        if (auto colon = tokenizer.take_colon(); !colon)
            return common::fail(std::move(colon).error());
        const auto next = tokenizer.peek();
        const std::size_t at = tokenizer.offset();
        if (*key == "claims" && next == '[') {
            layout.claims_at = at;
            auto count = count_elements(tokenizer, depth);
            if (!count)
                return common::fail(std::move(count).error());
            layout.claim_count = *count;
            continue;
        }
        // A later "claims" of another kind cancels an earlier list: {"claims": [], "claims": 5}
        // ends without claims_at and the import is refused. The count left over from the list is
        // then never used.
        if (*key == "claims")
            layout.claims_at.reset();
        if (*key == "settings")
            layout.settings_at = next == '{' ? std::optional<std::size_t>(at) : std::nullopt;
        if (auto skipped = tokenizer.skip_value(depth); !skipped)
            return common::fail(std::move(skipped).error());
    }
}

// The checking pass over the text: the claims one element at a time, in array order.
common::Result<ImportPlan> plan_import_text(std::string_view text) {
    auto layout = find_layout(text);
    if (!layout)
        return common::fail(std::move(layout).error());
    if (!layout->claims_at)
        return common::fail("'claims' must be a list");
    if (!layout->settings_at)
        return common::fail("'settings' must be a dict");

    ImportPlan plan;
    // The count includes claims that may yet be skipped, so it is at least the number of rows kept
    // and the vector does not grow during the loop.
    plan.claims.reserve(layout->claim_count);
    // The values are members of the top-level object: their nesting starts one level down.
    json::Tokenizer claims(text.substr(*layout->claims_at));
    int depth = 1;
    if (auto entered = claims.enter(depth); !entered)
        return common::fail(std::move(entered).error());
    for (bool first = true;; first = false) {
        auto more = claims.next_element(first);
        if (!more)
            return common::fail(std::move(more).error());
        if (!*more)
            break;
        // The element's tree lives for one turn of the loop; only its ClaimRecord stays in the
        // plan.
        auto element = claims.read_value(depth);
        if (!element)
            return common::fail(std::move(element).error());
        if (auto planned = plan_claim(plan, *element); !planned)
            return common::fail(std::move(planned).error());
    }
    // A fresh tokenizer starts at the noted offset, so the settings may stand before or after the
    // claims in the text. They are read as one tree, unlike the claims.
    json::Tokenizer settings_text(text.substr(*layout->settings_at));
    auto settings = settings_text.read_value(1);
    if (!settings)
        return common::fail(std::move(settings).error());
    plan_settings(plan, *settings);
    return plan;
}

// Must run inside a transaction: it deletes before it inserts, and an early return would otherwise
// leave the store emptied or half filled.
common::Result<void> write_plan(sqlite3* connection, const ImportPlan& plan) {
    if (auto cleared = exec(connection, "DELETE FROM claims"); !cleared)
        return cleared;
    // The rows spared here are those that is_ignored_key keeps out of the plan. A prefix dropped
    // from this statement alone would delete state that the import does not bring back.
    if (auto cleared = exec(connection,
                            "DELETE FROM settings WHERE key NOT LIKE 'engine.%' AND key NOT LIKE "
                            "'updates.%'");
        !cleared) {
        return cleared;
    }
    // Rows go in without an id, so an imported claim gets a new one and need not keep the id it
    // has in the backup.
    for (const auto& claim : plan.claims) {
        if (auto inserted = detail::insert_claim_row(connection, claim); !inserted) {
            return common::fail(std::move(inserted).error());
        }
    }
    for (const auto& [key, text] : plan.settings) {
        auto statement = Statement::prepare(
            connection, "INSERT INTO settings (key, value_json) VALUES (?1, ?2)");
        if (!statement)
            return common::fail(std::move(statement).error());
        if (auto bound = statement->bind_text(1, key); !bound)
            return bound;
        if (auto bound = statement->bind_text(2, text); !bound)
            return bound;
        if (auto ran = statement->run(); !ran)
            return ran;
    }
    return {};
}

}  // namespace

common::Result<json::Value> export_database_streamed(
    Database& database, const std::function<common::Result<void>(const ClaimRecord&)>& each_claim) {
    // The claims go out first; a failure from `each_claim` ends the export before the settings are
    // read.
    if (auto claims = for_each_claim(database, each_claim); !claims)
        return common::fail(std::move(claims).error());
    auto settings = list_settings(database);
    if (!settings)
        return common::fail(std::move(settings).error());
    // Whole seconds: the millisecond form without its fraction.
    const std::string now = common::format_utc_millis(database.clock()->now_wall());

    json::Value members = json::Value::object();
    // Date, "T" and time take 10 + 1 + 8 = 19 characters, so the cut drops the fraction together
    // with the suffix and "Z" is put back.
    members["exported_at"] = now.substr(0, 19) + "Z";
    members["settings"] = std::move(*settings);
    members["version"] = json::json_signed(kBackupVersion);
    return members;
}

common::Result<json::Value> export_database_json(Database& database) {
    // Filled by the callback below and added only after the streamed export succeeds, so a failed
    // export gives no partial backup.
    json::Value claims = json::Value::array();
    auto backup =
        export_database_streamed(database, [&](const ClaimRecord& claim) -> common::Result<void> {
            claims.push_back(claim_record_json(claim));
            return {};
        });
    if (!backup)
        return backup;
    (*backup)["claims"] = std::move(claims);
    return backup;
}

namespace {

// The deletes and inserts share one run_locked call and one transaction. The counts come from the
// plan and are built only after the write has succeeded.
common::Result<json::Value> write_import(Database& database, const ImportPlan& plan) {
    auto written = detail::run_locked(database, [&](sqlite3* connection) {
        return detail::in_transaction(connection, [&] { return write_plan(connection, plan); });
    });
    if (!written)
        return common::fail(std::move(written).error());

    json::Value counts = json::Value::object();
    counts["claims_imported"] = json::json_unsigned(plan.claims.size());
    counts["claims_skipped"] = json::json_unsigned(plan.claims_skipped);
    counts["settings_imported"] = json::json_unsigned(plan.settings.size());
    counts["settings_skipped"] = json::json_unsigned(plan.settings_skipped);
    return counts;
}

}  // namespace

common::Result<json::Value> import_database_json(Database& database, const json::Value& backup) {
    // The plan is complete before the database is used, so a refused backup changes nothing.
    auto plan = plan_import(backup);
    if (!plan)
        return common::fail(std::move(plan).error());
    return write_import(database, *plan);
}

common::Result<json::Value> import_database_text(Database& database, std::string text) {
    auto plan = plan_import_text(text);
    // Swapping with a temporary frees the buffer at once, where clear() may keep its capacity.
    // Nothing points into the text any more, as the plan holds its own strings.
    std::string().swap(text);
    if (!plan)
        return common::fail(std::move(plan).error());
    return write_import(database, *plan);
}

}  // namespace corvane::db
