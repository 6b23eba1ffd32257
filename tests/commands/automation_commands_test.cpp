/*
 * Runs the automation commands through the engine command fixture, with scripted setting schemas
 * in place of real automations. A patch is followed from its JSON arguments to the stored rows,
 * the announced events and the reply. The order matters throughout: a patch is checked before
 * anything is stored, then the settings are saved, then the switch. Tests with failing database
 * triggers pin what remains stored when one of these steps breaks.
 */
#include "commands/automation_commands.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automations/registry_table.hpp"
#include "commands/engine_command_fixture.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"

namespace corvane::commands {
namespace {

using testing::EngineCommandFixture;

// Turns a parse failure into an exception, so a typing error in a test's JSON shows up as that and
// not as a refused command.
json::Value parse(const std::string& text) {
    auto value = json::parse_json_value(text);
    if (!value)
        throw std::runtime_error(value.error());
    return *value;
}

class AutomationCommands : public ::testing::Test {
protected:
    // Scripts four schemas before the fixture is built. They differ on purpose: two with settings,
    // one empty list that knows no setting, and one object, which is not a usable schema at all.
    void SetUp() override {
        fixture.automations.schemas["restart_run"] = parse(R"([
            {"key":"delay_secs","type":"number","value":5,"min":0,"max":30,"step":1},
            {"key":"confirm","type":"bool","value":true}
        ])");
        fixture.automations.schemas["static_gem"] = parse(R"([
            {"key":"claim_delay_min","type":"number","value":1},
            {"key":"claim_delay_max","type":"number","value":3}
        ])");
        fixture.automations.schemas["claim_guild_rewards"] = json::Value::array();
        fixture.automations.schemas["claim_daily_gems"] = json::Value::object();
        fixture.build();
    }

    // Lists the settings table as key=value texts in key order, so two snapshots can be compared
    // directly.
    std::vector<std::string> rows() {
        std::vector<std::string> listed;
        auto sql = fixture.sql();
        for (const auto& row :
             sql.rows("SELECT key || '=' || value_json FROM settings ORDER BY key"))
            listed.push_back(row.at(0));
        return listed;
    }

    std::string patch(const std::string& args) {
        return fixture.reply_text("patch_automation", parse(args));
    }

    EngineCommandFixture fixture;
};

// The order of the two events is the evidence that settings are handled before the switch. The
// stored settings hold only the patched member, without confirm and its schema value.
TEST_F(AutomationCommands, SettingsComeBeforeTheSwitchAndTheReplyIsTheFreshDescriptor) {
    auto reply =
        fixture.call("patch_automation",
                     parse(R"({"name":"restart_run","settings":{"delay_secs":7},"enabled":true})"));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["name"], "restart_run");
    EXPECT_EQ((*reply)["enabled"], true);
    EXPECT_EQ(fixture.engine_events(),
              (std::vector<std::string>{
                  R"({"event":"automation_settings_updated","name":"restart_run"})",
                  R"({"enabled":true,"event":"automation_toggled","name":"restart_run"})"}));
    EXPECT_EQ(fixture.stored("automation.restart_run.settings"), R"({"delay_secs":7})");
    EXPECT_EQ(fixture.stored("automation.restart_run.enabled"), "true");
    EXPECT_EQ(fixture.automations.calls_of("restart_run", "apply_settings").size(), 1u);
}

// Five of the six patches name a known automation with bad settings, and the last differs from a
// real name only in letter case. Three of the bad ones also ask for the switch, so a switch
// handled too early would change the stored rows or add an event.
TEST_F(AutomationCommands, RefusedPatchesStoreNothingAndSwitchNothing) {
    const std::vector<std::string> before = rows();
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"name":"restart_run","settings":{"delay_secs":30.5},"enabled":true})",
         R"({"error":"Invalid value for delay_secs"})"},
        {R"({"name":"restart_run","settings":{"nope":1},"enabled":true})",
         R"({"error":"Unknown setting: nope"})"},
        {R"({"name":"claim_guild_rewards","settings":{"x":1}})",
         R"({"error":"Unknown setting: x"})"},
        {R"({"name":"claim_daily_gems","settings":{}})",
         R"({"error":"Automation settings unavailable"})"},
        {R"({"name":"static_gem","settings":{"claim_delay_min":5},"enabled":true})",
         R"({"error":"Claim Delay Min must not exceed Claim Delay Max"})"},
        {R"({"name":"Restart_Run","enabled":true})",
         R"({"error":"Automation 'Restart_Run' not found"})"},
    };
    for (const auto& [args, expected] : cases)
        EXPECT_EQ(patch(args), expected) << args;
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(fixture.engine_events().empty());
}

// Null for enabled or settings means not given, so the patch becomes a plain read.
TEST_F(AutomationCommands, TheNameAloneDescribesWithoutAStatementOrEvent) {
    std::vector<std::string> statements;
    // Recording starts only after the fixture is built, so the statements of its setup are not
    // counted.
    ASSERT_TRUE(fixture.database->run_holding_lock(
        [&](sqlite3* connection) { test::record_statements(connection, &statements); }));
    auto reply = fixture.call("patch_automation",
                              parse(R"({"name":"restart_run","enabled":null,"settings":null})"));
    // Recording ends before the checks, while the list it writes to is still alive.
    ASSERT_TRUE(fixture.database->run_holding_lock(
        [&](sqlite3* connection) { test::record_statements(connection, nullptr); }));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["name"], "restart_run");
    EXPECT_EQ((*reply)["enabled"], false);
    EXPECT_TRUE(statements.empty());
    EXPECT_TRUE(fixture.engine_events().empty());
}

// A settings object without members still counts as a settings patch, unlike null: the stored text
// is written again and the event goes out. The first patch raises both delays to 5, which also
// shows that equal values are allowed.
TEST_F(AutomationCommands, AnEmptyPatchStoresTheCurrentSettingsAgainAndAnnouncesIt) {
    EXPECT_NE(patch(R"({"name":"static_gem","settings":{"claim_delay_min":5,"claim_delay_max":5}})")
                  .find(R"("name":"static_gem")"),
              std::string::npos);
    EXPECT_EQ(fixture.stored("automation.static_gem.settings"),
              R"({"claim_delay_max":5,"claim_delay_min":5})");
    auto reply = fixture.call("patch_automation", parse(R"({"name":"static_gem","settings":{}})"));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(fixture.stored("automation.static_gem.settings"),
              R"({"claim_delay_max":5,"claim_delay_min":5})");
    EXPECT_EQ(fixture.engine_events().back(),
              R"({"event":"automation_settings_updated","name":"static_gem"})");
}

// Covers a failure at each of the two writes of a patch. Each trigger's condition names a single
// key, so the first one does not disturb the static_gem patch that follows.
TEST_F(AutomationCommands, FailingStoresAnswerTheirTextsInOrder) {
    ASSERT_TRUE(fixture.database->run_holding_lock([](sqlite3* connection) {
        test::install_failing_trigger(connection, test::SqlWrite::insert, "settings",
                                      "settings frozen",
                                      "NEW.key = 'automation.restart_run.settings'");
    }));
    // The settings write fails first, so the switch is never stored, although the patch asked for
    // it.
    const std::string refused =
        patch(R"({"name":"restart_run","settings":{"delay_secs":7},"enabled":true})");
    EXPECT_NE(refused.find("settings frozen"), std::string::npos) << refused;
    EXPECT_EQ(fixture.stored("automation.restart_run.enabled"), "absent");

    ASSERT_TRUE(fixture.database->run_holding_lock([](sqlite3* connection) {
        test::install_failing_trigger(connection, test::SqlWrite::insert, "settings",
                                      "switch frozen", "NEW.key = 'automation.static_gem.enabled'");
    }));
    // Here the settings are already saved when the switch fails, and they stay saved: the two
    // writes are not undone together. The minimum of 2 passes the delay rule because the schema's
    // maximum is 3.
    EXPECT_EQ(patch(R"({"name":"static_gem","settings":{"claim_delay_min":2},"enabled":true})"),
              R"({"error":"Could not save automation enabled state"})");
    EXPECT_EQ(fixture.stored("automation.static_gem.settings"), R"({"claim_delay_min":2})");
}

// Positions in the list follow the registry table, so index 2 below depends on where restart_run
// stands there. The second half switches it on while the engine runs and expects the next list to
// show that without a restart.
TEST_F(AutomationCommands, TheListIsInRegistryOrderAndShowsASwitchAtOnceWhileRunning) {
    auto idle = fixture.call("list_automations");
    ASSERT_TRUE(idle);
    ASSERT_EQ(idle->size(), automations::registry_table.size());
    for (std::size_t i = 0; i < idle->size(); ++i)
        EXPECT_EQ((*idle)[i]["name"], automations::registry_table[i].id);

    ASSERT_EQ(fixture.reply_text("engine_start"), R"({"ok":true})");
    ASSERT_NE(patch(R"({"name":"restart_run","enabled":true})").find("\"enabled\":true"),
              std::string::npos);
    auto running = fixture.call("list_automations");
    ASSERT_TRUE(running);
    EXPECT_EQ((*running)[2]["name"], "restart_run");
    EXPECT_EQ((*running)[2]["enabled"], true);
    ASSERT_EQ(fixture.reply_text("engine_stop"), R"({"ok":true})");
}

// These errors come from decoding the arguments, so the call itself fails and the setting rules
// are not reached.
TEST_F(AutomationCommands, MalformedArgumentsAreRejectedByTheFrame) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"name":"restart_run","settings":[1]})",
         "invalid args `settings` for command `patch_automation`: invalid type: sequence, "
         "expected a map"},
        {R"({"name":"restart_run","enabled":"true"})",
         "invalid args `enabled` for command `patch_automation`: "},
        {R"({"enabled":true})",
         "invalid args `name` for command `patch_automation`: command patch_automation missing "
         "required key name"},
    };
    for (const auto& [args, expected] : cases) {
        auto reply = fixture.call("patch_automation", parse(args));
        ASSERT_FALSE(reply) << args;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The case with the text "true" lists just its prefix, and its ending is checked
        // after the loop.
        EXPECT_EQ(reply.error().rfind(expected, 0), 0u) << reply.error();
    }
    auto boolean =
        fixture.call("patch_automation", parse(R"({"name":"restart_run","enabled":"true"})"));
    EXPECT_NE(boolean.error().find("expected a boolean"), std::string::npos) << boolean.error();
}

}  // namespace
}  // namespace corvane::commands
