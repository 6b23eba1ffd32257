/*
 * Stores gem claims as database rows, lists them, thins out moving gem claims and turns records
 * into JSON. An insert fills a ClaimRecord from the event and the database clock, settles the gem
 * amount, and then in one transaction removes a moving gem claim that is too recent, writes the
 * row and runs a follow-up step. The backup import uses the same timestamp parser, amount rules
 * and row insert. Functions that take a Database go through run_locked; those that take a raw
 * connection leave that to their caller.
 */
#include "db/claims.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "common/log.hpp"
#include "common/time_format.hpp"
#include "common/utc_time.hpp"
#include "db/claim_rows.hpp"
#include "db/row_collectors.hpp"
#include "db/run_locked.hpp"
#include "db/setting_rows.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace corvane::db {

namespace {

// A static gem claim is worth 5 before kRewardCutoff and 6 from that instant on; a moving gem
// claim is worth 2.
constexpr std::int64_t kStaticGemBefore = 5;
constexpr std::int64_t kStaticGemFrom = 6;
constexpr std::int64_t kMovingGem = 2;
constexpr std::int32_t kReplacementWindowSeconds = 180;
// Keeps the number of placeholders in one DELETE bounded, as SQLite limits the parameters of a
// statement.
constexpr std::size_t kDeleteChunk = 500;

constexpr std::string_view kInvalidAmount = "gem_amount must be a non-negative integer";

// read_claim takes these columns by position, from id at 0 to gem_amount at 9, so a change of
// order here must be made there too.
const char* const kSelectClaims =
    "SELECT id, timestamp, automation_name, gem_type, template, x, y, confidence, dry_run, "
    "gem_amount FROM claims ORDER BY timestamp DESC LIMIT ?1 OFFSET ?2";

// Deletes at most one row: the newest moving gem claim that is no dry run, if it is under ?1
// seconds old. julianday counts in days, so a difference of 0.001 times 86400 is 86.4 seconds,
// under 180, and the row goes. Without such a claim the comparison is NULL and nothing is deleted.
const char* const kRemovePreviousMovingGem =
    "DELETE FROM claims WHERE id = ( SELECT id FROM claims WHERE automation_name = 'moving_gem' "
    "AND dry_run = 0 ORDER BY timestamp DESC LIMIT 1 ) AND ( julianday('now') - julianday(( "
    "SELECT timestamp FROM claims WHERE automation_name = 'moving_gem' AND dry_run = 0 ORDER BY "
    "timestamp DESC LIMIT 1 )) ) * 86400 < ?1";

// insert_claim_row binds these nine values by number, in this order. The id is left to SQLite.
const char* const kInsertClaim =
    "INSERT INTO claims (timestamp, automation_name, gem_type, template, x, y, confidence, "
    "dry_run, gem_amount) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

common::WallTime reward_cutoff() {
    // Parsed once, on the first call. The dereference has no check, so kRewardCutoff must stay
    // readable as RFC 3339.
    static const common::WallTime cutoff = *common::parse_rfc3339(kRewardCutoff);
    return cutoff;
}

json::Value optional_text_json(const std::optional<std::string>& text) {
    return text ? json::json_string_from_string(*text) : json::Value(nullptr);
}

template <class Integer>
json::Value optional_integer_json(const std::optional<Integer>& number) {
    return number ? json::json_signed(*number) : json::Value(nullptr);
}

// A live event is treated more gently than an imported claim: a coordinate that is no 32-bit
// integer, such as 3000000000, becomes none and the claim is still stored, where the import would
// skip it.
std::optional<std::int32_t> optional_coordinate(const json::Value& event, std::string_view key) {
    const json::Value* value = detail::member(event, key);
    if (value == nullptr)
        return std::nullopt;
    const auto number = json::as_signed(*value);
    if (!number || !std::in_range<std::int32_t>(*number))
        return std::nullopt;
    return static_cast<std::int32_t>(*number);
}

common::Result<void> bind_optional_text(Statement& statement, int index,
                                        const std::optional<std::string>& text) {
    return text ? statement.bind_text(index, *text) : statement.bind_null(index);
}

template <class Integer>
common::Result<void> bind_optional_integer(Statement& statement, int index,
                                           const std::optional<Integer>& number) {
    return number ? statement.bind_integer(index, *number) : statement.bind_null(index);
}

// The column numbers follow kSelectClaims. The first column that cannot be read fails the record,
// and walk_claims then ends the whole listing with that failure.
common::Result<ClaimRecord> read_claim(const Statement& row) {
    ClaimRecord record;
    auto id = row.int64(0);
    if (!id)
        return common::fail(std::move(id).error());
    record.id = *id;
    auto timestamp = row.text(1);
    if (!timestamp)
        return common::fail(std::move(timestamp).error());
    record.timestamp = std::move(*timestamp);
    auto automation = row.text(2);
    if (!automation)
        return common::fail(std::move(automation).error());
    record.automation_name = std::move(*automation);
    auto gem_type = row.text(3);
    if (!gem_type)
        return common::fail(std::move(gem_type).error());
    record.gem_type = std::move(*gem_type);
    auto template_name = row.optional_text(4);
    if (!template_name)
        return common::fail(std::move(template_name).error());
    record.template_name = std::move(*template_name);
    auto x = row.optional_integer<std::int32_t>(5);
    if (!x)
        return common::fail(std::move(x).error());
    record.x = *x;
    auto y = row.optional_integer<std::int32_t>(6);
    if (!y)
        return common::fail(std::move(y).error());
    record.y = *y;
    auto confidence = row.optional_real(7);
    if (!confidence)
        return common::fail(std::move(confidence).error());
    record.confidence = *confidence;
    auto dry_run = row.integer<std::int32_t>(8);
    if (!dry_run)
        return common::fail(std::move(dry_run).error());
    record.dry_run = *dry_run != 0;
    auto gem_amount = row.optional_int64(9);
    if (!gem_amount)
        return common::fail(std::move(gem_amount).error());
    // A stored NULL reads as 0, so the record's amount is a plain number and its JSON never holds
    // null there.
    record.gem_amount = gem_amount->value_or(0);
    return record;
}

// The clean-up reads RFC 3339, else the stored form with its literal Z as UTC.
std::optional<common::WallTime> parse_dedup_timestamp(std::string_view text) {
    if (auto instant = common::parse_rfc3339(text))
        return instant;
    return common::parse_utc_without_offset(text, 'T', "Z");
}

// Whole seconds from `earlier` to `later`, cut toward zero. The nanoseconds between two instants
// an import accepts (years 1678 to 2261) can pass the 64-bit range, so they are taken in 128 bits.
std::int64_t whole_seconds_apart(common::WallTime earlier, common::WallTime later) {
    const __int128 nanos = static_cast<__int128>(later.time_since_epoch().count()) -
                           static_cast<__int128>(earlier.time_since_epoch().count());
    // The division drops the fraction: 180.9 seconds count as 180, which is not under a window of
    // 180.
    return static_cast<std::int64_t>(nanos / 1'000'000'000);
}

// Works in chunks: 1,200 ids take three statements of 500, 500 and 200. The caller must hold a
// transaction, so that a failure in a later chunk also takes back the earlier ones.
common::Result<void> delete_ids(sqlite3* connection, const std::vector<std::int64_t>& ids) {
    for (std::size_t start = 0; start < ids.size(); start += kDeleteChunk) {
        const std::size_t count = std::min(kDeleteChunk, ids.size() - start);
        std::string sql = "DELETE FROM claims WHERE id IN (";
        // Three ids give "(?, ?, ?)". The outer loop runs only while ids remain, so `count` is at
        // least 1 and the list is not empty.
        for (std::size_t index = 0; index < count; ++index)
            sql += index == 0 ? "?" : ", ?";
        sql += ")";
        auto statement = Statement::prepare(connection, sql);
        if (!statement)
            return common::fail(std::move(statement).error());
        for (std::size_t index = 0; index < count; ++index) {
            // SQLite numbers its parameters from 1, hence index + 1; `start` moves the chunk along
            // the ids.
            auto bound = statement->bind_integer(static_cast<int>(index + 1), ids[start + index]);
            if (!bound)
                return bound;
        }
        if (auto ran = statement->run(); !ran)
            return ran;
    }
    return {};
}

// `deleted` must not exceed `total`, as the unsigned subtraction would wrap. The caller marks each
// row at most once, which keeps to this.
json::Value dedup_answer(std::size_t deleted, std::size_t total) {
    json::Value answer = json::Value::object();
    answer["deleted"] = json::json_unsigned(deleted);
    answer["kept"] = json::json_unsigned(total - deleted);
    answer["total_before"] = json::json_unsigned(total);
    return answer;
}

}  // namespace

// Fields without a value are written as null, not left out. The keys match those that the backup
// import reads, so template_name goes under "template".
json::Value claim_record_json(const ClaimRecord& record) {
    json::Value object = json::Value::object();
    object["id"] = json::json_signed(record.id);
    object["timestamp"] = json::json_string_from_string(record.timestamp);
    object["automation_name"] = json::json_string_from_string(record.automation_name);
    object["gem_type"] = json::json_string_from_string(record.gem_type);
    object["template"] = optional_text_json(record.template_name);
    object["x"] = optional_integer_json(record.x);
    object["y"] = optional_integer_json(record.y);
    object["confidence"] =
        record.confidence ? json::json_double(*record.confidence) : json::Value(nullptr);
    object["dry_run"] = record.dry_run;
    object["gem_amount"] = json::json_signed(record.gem_amount);
    return object;
}

json::Value claim_records_json(const std::vector<ClaimRecord>& records) {
    json::Value list = json::Value::array();
    for (const auto& record : records)
        list.push_back(claim_record_json(record));
    return list;
}

// Tries RFC 3339 first, then the forms without an offset, read as UTC, with a space and then with
// "T" between date and time. The first form that fits wins.
common::Result<common::WallTime> parse_claim_timestamp(std::string_view text) {
    if (auto instant = common::parse_rfc3339(text))
        return *instant;
    if (auto instant = common::parse_utc_without_offset(text, ' '))
        return *instant;
    if (auto instant = common::parse_utc_without_offset(text, 'T'))
        return *instant;
    return common::fail("Invalid claim timestamp: " + std::string(text));
}

common::Result<std::int64_t> default_gem_amount(std::string_view automation,
                                                std::string_view timestamp, bool dry_run) {
    // A dry run is answered before the timestamp is looked at, so an unreadable one does not
    // matter for it. The timestamp is parsed for "static_gem" alone.
    if (dry_run)
        return std::int64_t{0};
    if (automation == "static_gem") {
        auto instant = parse_claim_timestamp(timestamp);
        if (!instant)
            return common::fail(std::move(instant).error());
        // The cutoff instant itself already counts as 6.
        return *instant >= reward_cutoff() ? kStaticGemFrom : kStaticGemBefore;
    }
    if (automation == "moving_gem")
        return kMovingGem;
    return std::int64_t{0};
}

// Raises a given 5 to 6 for a static gem claim with one of two template names, made at or after
// the cutoff. Anything else passes unchanged: 7 stays 7, and a 5 from before the cutoff stays 5.
// The timestamp is parsed only once the other conditions hold, so it can cause a failure only
// then.
common::Result<std::int64_t> upgraded_gem_amount(std::int64_t amount, std::string_view automation,
                                                 std::optional<std::string_view> template_name,
                                                 std::string_view timestamp) {
    if (amount != kStaticGemBefore || automation != "static_gem" || !template_name ||
        (*template_name != "Static Gem Claim Button" && *template_name != "Claim Gems Home")) {
        return amount;
    }
    // `false` is right here because claim_gem_amount has already answered dry runs with 0.
    auto by_default = default_gem_amount("static_gem", timestamp, false);
    if (!by_default)
        return common::fail(std::move(by_default).error());
    return *by_default == kStaticGemFrom ? kStaticGemFrom : amount;
}

common::Result<std::int64_t> claim_gem_amount(const json::Value& claim, std::string_view automation,
                                              std::string_view timestamp, bool dry_run) {
    const json::Value* given = detail::member(claim, "gem_amount");
    // A JSON null counts as no amount given and takes the default.
    if (given == nullptr || given->is_null()) {
        return default_gem_amount(automation, timestamp, dry_run);
    }
    // A given amount is checked before the dry run is considered: -1 is refused even where the
    // answer would have been 0.
    const auto amount = json::as_signed(*given);
    if (!amount || *amount < 0)
        return common::fail(std::string(kInvalidAmount));
    if (dry_run)
        return std::int64_t{0};
    const auto template_name = detail::optional_string(claim, "template");
    return upgraded_gem_amount(
        *amount, automation,
        template_name ? std::optional<std::string_view>(*template_name) : std::nullopt, timestamp);
}

namespace {

// The claim row of `event` on an open connection, inside a transaction the caller holds; `also`
// runs in the same transaction after the row is in, so a failure of either leaves neither.
template <class Also>
common::Result<ClaimRecord> insert_claim_with(sqlite3* connection, const common::Clock& clock,
                                              const json::Value& event, Also&& also) {
    ClaimRecord record;
    // Events carry the name under "automation", whereas the backup and the record's JSON use
    // "automation_name".
    record.automation_name = detail::text_or_unknown(event, "automation");
    record.gem_type = detail::text_or_unknown(event, "gem_type");
    record.template_name = detail::optional_string(event, "template");
    record.x = optional_coordinate(event, "x");
    record.y = optional_coordinate(event, "y");
    record.confidence = detail::optional_number(event, "confidence");
    record.dry_run = detail::flag(event, "dry_run");
    // The time comes from the database clock; a "timestamp" in the event is not read.
    record.timestamp = common::format_utc_millis(clock.now_wall());

    auto amount = claim_gem_amount(event, record.automation_name, record.timestamp, record.dry_run);
    if (!amount)
        return common::fail(std::move(amount).error());
    record.gem_amount = *amount;
    // A live static gem claim is stored as 6 whatever valid amount the event gave: a 5 without a
    // listed template, which the upgrade leaves alone, becomes 6 here. The check above still comes
    // first, so a negative amount refuses the event.
    if (record.automation_name == "static_gem" && !record.dry_run) {
        record.gem_amount = kStaticGemFrom;
    }

    auto stored = detail::in_transaction(connection, [&]() -> common::Result<void> {
        // The removal shares the transaction with the insert, so if the new row cannot be written
        // the previous claim is not lost. Dry runs neither remove a claim nor get removed here.
        if (record.automation_name == "moving_gem" && !record.dry_run) {
            auto removal = Statement::prepare(connection, kRemovePreviousMovingGem);
            if (!removal)
                return common::fail(std::move(removal).error());
            if (auto bound = removal->bind_integer(1, kReplacementWindowSeconds); !bound) {
                return bound;
            }
            if (auto ran = removal->run(); !ran)
                return ran;
            // sqlite3_changes speaks of the latest finished statement, so it must be read before
            // the insert below.
            if (sqlite3_changes(connection) > 0) {
                common::logger("app_lib::db")->info("[dedup] Removed previous moving_gem claim");
            }
        }
        auto id = detail::insert_claim_row(connection, record);
        if (!id)
            return common::fail(std::move(id).error());
        // Set inside the transaction, but the record reaches the caller only if the transaction
        // succeeds, so no id of a row taken back gets out.
        record.id = *id;
        return also();
    });
    if (!stored)
        return common::fail(std::move(stored).error());
    return record;
}

}  // namespace

common::Result<ClaimRecord> insert_claim(Database& database, const json::Value& event) {
    return detail::run_locked(database, [&](sqlite3* connection) {
        // The follow-up step does nothing here, so the transaction holds only the claim and a
        // possible removal.
        return insert_claim_with(connection, *database.clock(), event,
                                 []() -> common::Result<void> { return {}; });
    });
}

common::Result<ClaimRecord> insert_claim_with_setting(Database& database, const json::Value& event,
                                                      std::string_view key,
                                                      const json::Value& value) {
    return detail::run_locked(database, [&](sqlite3* connection) {
        return insert_claim_with(connection, *database.clock(), event,
                                 [&] { return detail::upsert_setting(connection, key, value); });
    });
}

// `claim` is the function's own copy. Its "timestamp" and "gem_amount" are overwritten with the
// stored values, so a receiver sees what the row holds and not what the event carried.
json::Value claim_event_with_record(json::Value claim, const ClaimRecord& record) {
    claim["claim_id"] = record.id;
    claim["timestamp"] = record.timestamp;
    claim["gem_amount"] = record.gem_amount;
    return claim;
}

namespace {

// Steps the selection of claims (limit and offset as list_claims takes them), each row to `each`.
common::Result<void> walk_claims(sqlite3* connection, std::int64_t limit, std::int64_t offset,
                                 const std::function<common::Result<void>(ClaimRecord&&)>& each) {
    auto statement = Statement::prepare(connection, kSelectClaims);
    if (!statement)
        return common::fail(std::move(statement).error());
    if (auto bound = statement->bind_integer(1, limit); !bound) {
        return common::fail(bound.error());
    }
    if (auto bound = statement->bind_integer(2, offset); !bound) {
        return common::fail(bound.error());
    }
    // Each row is handed on as soon as it is read, so the statement is still open while `each`
    // runs. A failure from `each` ends the walk at once and is passed on.
    for (;;) {
        auto stepped = statement->step();
        if (!stepped)
            return common::fail(std::move(stepped).error());
        // A step that yields no row is the normal end, also for an empty table or an offset past
        // the last claim.
        if (!*stepped)
            return {};
        auto record = read_claim(*statement);
        if (!record)
            return common::fail(std::move(record).error());
        if (auto taken = each(std::move(*record)); !taken)
            return taken;
    }
}

}  // namespace

common::Result<std::vector<ClaimRecord>> list_claims(Database& database, std::int64_t limit,
                                                     std::int64_t offset) {
    using Outcome = common::Result<std::vector<ClaimRecord>>;
    return detail::run_locked(database, [&](sqlite3* connection) -> Outcome {
        // Lives inside the locked call; if a later row cannot be read, the records gathered so far
        // are dropped and only the failure is returned.
        std::vector<ClaimRecord> records;
        auto walked = walk_claims(connection, limit, offset,
                                  [&](ClaimRecord&& record) -> common::Result<void> {
                                      records.push_back(std::move(record));
                                      return {};
                                  });
        if (!walked)
            return common::fail(std::move(walked).error());
        return records;
    });
}

common::Result<void> for_each_claim(
    Database& database, const std::function<common::Result<void>(const ClaimRecord&)>& each) {
    return detail::run_locked(database, [&](sqlite3* connection) -> common::Result<void> {
        // The largest 64-bit limit with offset 0 takes in every claim without a query of its own.
        // The callback runs inside run_locked, for as long as the whole walk lasts.
        return walk_claims(connection, std::numeric_limits<std::int64_t>::max(), 0,
                           [&](ClaimRecord&& record) { return each(record); });
    });
}

// Compares each claim with its next neighbour and deletes the earlier one when they are under
// `window_seconds` apart. In a run of close claims only the last stays: with times 0, 100 and 200
// and a window of 180, the claims at 0 and 100 go, although 0 and 200 are 200 seconds apart.
common::Result<json::Value> dedup_moving_gem_claims(Database& database,
                                                    std::int64_t window_seconds) {
    return detail::run_locked(database, [&](sqlite3* connection) -> common::Result<json::Value> {
        auto statement = Statement::prepare(
            connection,
            "SELECT id, timestamp FROM claims WHERE automation_name = 'moving_gem' "
            "ORDER BY timestamp ASC");
        if (!statement)
            return common::fail(std::move(statement).error());
        auto rows = collect_moving_gem_times(*statement);
        if (!rows)
            return common::fail(std::move(rows).error());

        std::vector<std::int64_t> marked;
        // Starts at 1 so that index - 1 exists; with no row or one row nothing is compared.
        for (std::size_t index = 1; index < rows->size(); ++index) {
            const auto earlier = parse_dedup_timestamp((*rows)[index - 1].timestamp);
            const auto later = parse_dedup_timestamp((*rows)[index].timestamp);
            // A row with an unreadable time is not marked, and neither is the row before it, as
            // both comparisons need that time.
            if (!earlier || !later)
                continue;
            if (whole_seconds_apart(*earlier, *later) < window_seconds)
                marked.push_back((*rows)[index - 1].id);
        }
        // With nothing to delete, no transaction is opened.
        if (marked.empty())
            return dedup_answer(0, rows->size());

        // The ids were read within this same run_locked call. The transaction covers the chunks of
        // delete_ids, so the marked rows go together or stay together.
        auto deleted =
            detail::in_transaction(connection, [&] { return delete_ids(connection, marked); });
        if (!deleted)
            return common::fail(std::move(deleted).error());
        return dedup_answer(marked.size(), rows->size());
    });
}

namespace detail {

// The pointer leads into `object` and holds only while that value lives unchanged. Null means no
// such key; a key with a JSON null gives a pointer to that null, which callers must tell apart
// where it matters.
const json::Value* member(const json::Value& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::string text_or_unknown(const json::Value& object, std::string_view key) {
    const json::Value* value = member(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : "unknown";
}

std::optional<std::string> optional_string(const json::Value& object, std::string_view key) {
    const json::Value* value = member(object, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<double> optional_number(const json::Value& object, std::string_view key) {
    const json::Value* value = member(object, key);
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    // Integers are accepted too and converted; beyond 2^53 a double can no longer hold every one
    // exactly.
    return value->get<double>();
}

bool flag(const json::Value& object, std::string_view key) {
    const json::Value* value = member(object, key);
    // Only a JSON true gives true: the number 1 and the string "true" both give false.
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

common::Result<std::int64_t> insert_claim_row(sqlite3* connection, const ClaimRecord& claim) {
    auto statement = Statement::prepare(connection, kInsertClaim);
    if (!statement)
        return common::fail(std::move(statement).error());
    // The binds all run while the list is being built, and the loop then looks for a failure. A
    // failed bind therefore does not stop the later binds, but it does stop the insert.
    for (auto bound :
         {statement->bind_text(1, claim.timestamp), statement->bind_text(2, claim.automation_name),
          statement->bind_text(3, claim.gem_type),
          bind_optional_text(*statement, 4, claim.template_name),
          bind_optional_integer(*statement, 5, claim.x),
          bind_optional_integer(*statement, 6, claim.y),
          claim.confidence ? statement->bind_real(7, *claim.confidence) : statement->bind_null(7),
          statement->bind_integer(8, claim.dry_run ? 1 : 0),
          statement->bind_integer(9, claim.gem_amount)}) {
        if (!bound)
            return common::fail(bound.error());
    }
    if (auto ran = statement->run(); !ran)
        return common::fail(ran.error());
    // SQLite gives the rowid of the latest insert on this connection, so it must be read before
    // anything else is inserted, such as the setting that may follow.
    return static_cast<std::int64_t>(sqlite3_last_insert_rowid(connection));
}

}  // namespace detail

}  // namespace corvane::db
