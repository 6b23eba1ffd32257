/*
 * Builds JSON summaries of the claims table: counts and gem sums per automation for all time and
 * the last 24 hours, and gem sums per type for one day. For the automation figures, grouped rows
 * become name-to-number maps, which fill the per-automation objects and are also added up over the
 * gem automations for the totals. Sums use saturating arithmetic both in SQL and in code.
 * saturating_sum is not built into SQLite, so it must be registered on the connection before these
 * queries are prepared.
 */
#include "db/stats.hpp"

#include <array>
#include <utility>

#include "common/saturating.hpp"
#include "common/unicode.hpp"
#include "db/run_locked.hpp"
#include "db/statement.hpp"

namespace corvane::db {

namespace {

// gem_claim_count spells out the same four names in its SQL, so a change here must be made there
// as well.
constexpr std::array<std::string_view, 4> kGemAutomations = {
    "static_gem", "moving_gem", "claim_daily_gems", "claim_weekly_gems"};
constexpr std::size_t kGemTypeChars = 48;

json::Value map_json(const std::map<std::string, std::int64_t>& map) {
    json::Value object = json::Value::object();
    for (const auto& [name, number] : map)
        object[name] = json::json_signed(number);
    return object;
}

// The collector gets a statement that has not been stepped yet and must read its rows before
// returning, because the statement ends with this call.
common::Result<std::vector<AutomationTotal>> query_totals(
    sqlite3* connection, std::string_view sql,
    common::Result<std::vector<AutomationTotal>> (*collect)(Statement&)) {
    auto statement = Statement::prepare(connection, sql);
    if (!statement)
        return common::fail(std::move(statement).error());
    return collect(*statement);
}

// The count of gem claims; any failure reads as 0.
std::int64_t gem_claim_count(sqlite3* connection) {
    auto statement = Statement::prepare(
        connection,
        "SELECT COUNT(*) FROM claims WHERE automation_name IN ('static_gem', 'moving_gem', "
        "'claim_daily_gems', 'claim_weekly_gems')");
    if (!statement)
        return 0;
    // COUNT(*) without GROUP BY gives one row even for an empty table, so a missing row is handled
    // like a failure.
    auto stepped = statement->step();
    if (!stepped || !*stepped)
        return 0;
    return statement->int64(0).value_or(0);
}

// The first `count` code points of valid UTF-8 text.
std::string first_chars(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
        const auto lead = static_cast<unsigned char>(text[end]);
        // The lead byte gives the length of the sequence: below 0x80 one byte, below 0xE0 two,
        // below 0xF0 three, otherwise four. For "é€a" and a count of 2, end goes 0, 2, 5, and the
        // cut falls before "a". A stray continuation byte would be taken as a two-byte lead, hence
        // the need for valid input.
        end += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    return text.substr(0, end);
}

}  // namespace

bool is_gem_automation(std::string_view automation) {
    for (auto name : kGemAutomations) {
        if (name == automation)
            return true;
    }
    return false;
}

std::map<std::string, std::int64_t> automation_count_map(const std::vector<AutomationTotal>& rows) {
    std::map<std::string, std::int64_t> map;
    for (const auto& row : rows)
        map[row.automation_name] = row.count;
    return map;
}

std::map<std::string, std::int64_t> automation_gem_map(const std::vector<AutomationTotal>& rows) {
    std::map<std::string, std::int64_t> map;
    for (const auto& row : rows)
        map[row.automation_name] = row.gem_sum;
    return map;
}

// Works for counts and gem sums alike. Names missing from the map add nothing and other
// automations are ignored: static_gem 3, moving_gem 2 and another one with 7 give 5.
std::int64_t gem_automation_total(const std::map<std::string, std::int64_t>& per_automation) {
    std::int64_t total = 0;
    for (auto name : kGemAutomations) {
        const auto found = per_automation.find(std::string(name));
        if (found != per_automation.end())
            total = common::saturating_add(total, found->second);
    }
    return total;
}

common::Result<json::Value> claim_stats(Database& database) {
    return detail::run_locked(database, [&](sqlite3* connection) -> common::Result<json::Value> {
        // Failure is treated unevenly: this count falls back to 0, while a failure in either
        // grouped query below fails the whole call.
        const std::int64_t total_claims = gem_claim_count(connection);
        auto all_time = query_totals(
            connection,
            "SELECT automation_name, COUNT(*), COALESCE(saturating_sum(gem_amount), 0) FROM claims "
            "GROUP BY automation_name",
            collect_automation_totals);
        if (!all_time)
            return common::fail(std::move(all_time).error());
        // julianday compares points in time instead of text. A timestamp it cannot parse becomes
        // NULL and drops out, and the upper bound leaves out claims dated in the future.
        auto last_day = query_totals(
            connection,
            "SELECT automation_name, COUNT(*), COALESCE(saturating_sum(gem_amount), 0) FROM claims "
            "WHERE julianday(timestamp) >= julianday('now', '-24 hours') AND "
            "julianday(timestamp) <= julianday('now') GROUP BY automation_name",
            collect_automation_totals_24h);
        if (!last_day)
            return common::fail(std::move(last_day).error());

        const auto per_automation = automation_count_map(*all_time);
        const auto per_automation_gems = automation_gem_map(*all_time);
        const auto last_24h_per_automation = automation_count_map(*last_day);
        const auto last_24h_per_automation_gems = automation_gem_map(*last_day);

        json::Value stats = json::Value::object();
        stats["total_claims"] = json::json_signed(total_claims);
        stats["total_gems"] = json::json_signed(gem_automation_total(per_automation_gems));
        // The per-automation maps cover whatever automations have claims, so their entries can add
        // up to more than the totals, which count gem automations alone.
        stats["per_automation"] = map_json(per_automation);
        stats["per_automation_gems"] = map_json(per_automation_gems);
        // The same adder runs over the count map here, so this is a number of claims;
        // last_24h_gems below is the sum of gems.
        stats["last_24h"] = json::json_signed(gem_automation_total(last_24h_per_automation));
        stats["last_24h_gems"] =
            json::json_signed(gem_automation_total(last_24h_per_automation_gems));
        stats["last_24h_per_automation"] = map_json(last_24h_per_automation);
        stats["last_24h_per_automation_gems"] = map_json(last_24h_per_automation_gems);
        return stats;
    });
}

common::Result<json::Value> daily_gem_totals(Database& database, std::string_view day) {
    return detail::run_locked(database, [&](sqlite3* connection) -> common::Result<json::Value> {
        // The day is compared with the first ten characters of the timestamp as plain text, so it
        // must have the form 2024-01-31 and no time zone is applied. Dry runs are left out. LIMIT
        // applies after the ordering, keeping the first 48 types by name.
        auto statement = Statement::prepare(
            connection,
            "SELECT gem_type, saturating_sum(gem_amount) FROM claims WHERE dry_run = 0 AND "
            "substr(timestamp, 1, 10) = ?1 GROUP BY gem_type ORDER BY gem_type LIMIT 48");
        if (!statement)
            return common::fail(std::move(statement).error());
        if (auto bound = statement->bind_text(1, day); !bound)
            return common::fail(bound.error());
        json::Value totals = json::Value::object();
        for (;;) {
            auto stepped = statement->step();
            if (!stepped)
                return common::fail(std::move(stepped).error());
            // A day without claims ends here at once and gives an empty object.
            if (!*stepped)
                return totals;
            auto gem_type = statement->text(0);
            if (!gem_type)
                return common::fail(std::move(gem_type).error());
            // This query has no COALESCE, so a NULL sum is an error here and not 0.
            auto sum = statement->int64(1);
            if (!sum)
                return common::fail(std::move(sum).error());
            // utf8_lossy has to run before the cut, because first_chars trusts the lead bytes it
            // meets.
            totals[first_chars(common::utf8_lossy(*gem_type), kGemTypeChars)] =
                json::json_signed(*sum);
        }
    });
}

}  // namespace corvane::db
