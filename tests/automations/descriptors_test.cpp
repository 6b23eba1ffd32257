/*
 * Pins the JSON that describes an automation and its settings, and the rules that turn loosely
 * typed input into booleans and rounded scores. One case drives a scripted automation through
 * describe(); the others feed tables of inputs to free functions and compare the exact answers.
 * Entries are compared as compact text, because the text also shows key order and whether a number
 * is written as 5 or 5.0. Settings in JSON and values in YAML have separate readers, which
 * disagree on plain numbers. The cases share no state and can run in any order.
 */
#include "automations/descriptors.hpp"

#include <string>

#include <gtest/gtest.h>

#include "json/value.hpp"
#include "support/automations/scripted_automation.hpp"

namespace corvane::automations {
namespace {

TEST(Descriptor, DescribeAsksInOrderAndKeepsTheStatusAsItIs) {
    const json::Value statuses[] = {json::Value{{"state", "scanning"}}, json::Value("idle"),
                                    json::Value(nullptr), json::Value::array({1, 2})};
    for (const auto& status : statuses) {
        // A new automation for each status, so that operations() lists the calls of a single
        // describe().
        test::ScriptedAutomation automation("claim_daily_gems");
        automation.status = status;
        automation.schema = json::Value::array({bool_setting("enabled_x", "X", true)});
        const json::Value descriptor = automation.describe();
        EXPECT_EQ(automation.operations(),
                  (std::vector<std::string>{"id", "description", "enabled", "status_snapshot",
                                            "settings_schema"}));
        EXPECT_EQ(descriptor["status"], status);
        EXPECT_EQ(descriptor["name"], "claim_daily_gems");
        EXPECT_EQ(descriptor["description"], "Claims free daily gems from the in-game store.");
        EXPECT_EQ(descriptor["settings"], automation.schema);
        const std::string text = json::to_compact_text(descriptor);
        // rfind from position 0 can match just at the start, so this is a prefix check:
        // description comes first, and status follows some other key.
        EXPECT_EQ(text.rfind(R"({"description":)", 0), 0u);
        EXPECT_NE(text.find(R"(,"status":)"), std::string::npos);
    }
}

TEST(SettingEntries, NumbersKeepTheirForm) {
    // The value is passed as a double and the bounds as integers, so the text must say 5.0 beside
    // 60, 0 and 1.
    EXPECT_EQ(json::to_compact_text(number_setting("cooldown_secs", "Cooldown", 5.0, 0, 60, 1)),
              R"({"key":"cooldown_secs","label":"Cooldown","max":60,"min":0,"step":1,)"
              R"("type":"number","value":5.0})");
    EXPECT_EQ(
        json::to_compact_text(number_setting("match_threshold", "Match", 0.8, 0.5, 1.0, 0.01)),
        R"({"key":"match_threshold","label":"Match","max":1.0,"min":0.5,"step":0.01,)"
        R"("type":"number","value":0.8})");
    EXPECT_EQ(json::to_compact_text(bool_setting("include_bonus", "Bonus waves", true)),
              R"({"key":"include_bonus","label":"Bonus waves","type":"bool","value":true})");
    EXPECT_EQ(
        json::to_compact_text(select_setting(
            "tier", "Tier", "auto", {{"auto", "Auto"}, {"1", "Tier 1"}, {"legends", "Legends"}})),
        R"({"key":"tier","label":"Tier","options":[{"label":"Auto","value":"auto"},)"
        R"({"label":"Tier 1","value":"1"},{"label":"Legends","value":"legends"}],)"
        R"("type":"select","value":"auto"})");
}

TEST(SettingBool, LenientReading) {
    // Numbers count as true when they are not zero, but text must be a known word after trimming
    // and lower-casing. So the number 2 reads true and the text "2" false. Trimming covers Unicode
    // spaces too, as the no-break space case shows.
    const struct {
        json::Value value;
        bool reads;
    } cases[] = {
        {true, true},
        {false, false},
        {2, true},
        {0.5, true},
        {-1, true},
        {0, false},
        {0.0, false},
        {"On", true},
        {" Yes ", true},
        {"TRUE", true},
        {"1", true},
        {"\u00a0on\u2003", true},
        {"0", false},
        {"y", false},
        {"enabled", false},
        {"2", false},
        {"", false},
        {"yes please", false},
        {nullptr, false},
        {json::Value::array(), false},
        {json::Value::object(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setting_bool(c.value), c.reads) << json::to_compact_text(c.value);
}

TEST(ConfigBool, YamlValues) {
    // Unlike setting_bool, a plain number 1 reads false here, while the text "1" reads true,
    // whether quoted or tagged !!str. The last row has no key v, so a missing value reads false.
    const struct {
        const char* document;
        bool reads;
    } cases[] = {
        {"v: true", true},         {"v: false", false},  {"v: 1", false},
        {"v: 1.0", false},         {"v: ~", false},      {"v: [true]", false},
        {"v: {a: true}", false},   {"v: yes", true},     {"v: \" ON \"", true},
        {"v: \"1\"", true},        {"v: !!str 1", true}, {"v: !custom on", true},
        {"v: !custom off", false}, {"v: off", false},    {"w: true", false},
    };
    for (const auto& c : cases) {
        const auto document = resources::YamlValue::parse(c.document);
        ASSERT_TRUE(document.has_value()) << c.document;
        EXPECT_EQ(config_bool(document.value().get("v")), c.reads) << c.document;
    }
}

TEST(RoundConfidence, ThreeDecimalsHalvesAwayFromZero) {
    // 0.91349 drops to 0.913 although its last digits are high, so rounding happens once, at the
    // third decimal. The negative row shows that a half moves away from zero, not upwards.
    const struct {
        double score;
        double rounded;
    } cases[] = {
        {0.9125, 0.913}, {0.91349, 0.913}, {0.9995, 1.0}, {-0.0005, -0.001}, {0.0, 0.0}, {0.5, 0.5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(round_confidence(c.score), c.rounded) << c.score;
}

}  // namespace
}  // namespace corvane::automations
