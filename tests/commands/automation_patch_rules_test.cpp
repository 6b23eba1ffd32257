/*
 * Exercises the rules that decide whether a settings patch may be stored, using schemas written as
 * JSON and no database. One function checks a single member against the schema entry of its key;
 * the other checks a whole patch, including unknown keys, unusable schemas and the rule linking
 * the two claim delays. Most tests go through small helpers that reduce a result to "ok" or its
 * error text. Many cases sit directly on either side of a limit, so a limit moved by one is
 * noticed.
 */
#include "commands/automation_patch_rules.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::commands {
namespace {

// Throws on bad JSON, so a slip in a schema or case is not mistaken for a refusal.
json::Value parse(const std::string& text) {
    auto value = json::parse_json_value(text);
    if (!value)
        throw std::runtime_error(value.error());
    return *value;
}

// The scripted automations' schemas: every kind of entry the page's automations describe.
json::Value restart_run_schema() {
    return parse(R"([
        {"key":"delay_secs","type":"number","value":5,"min":0,"max":30,"step":1},
        {"key":"cooldown_secs","type":"number","value":1,"step":1.0},
        {"key":"match_threshold","type":"number","value":0.8,"step":0.05},
        {"key":"confirm","type":"bool","value":true},
        {"key":"mode","type":"select","value":2,"options":[{"value":2},{"value":"a"}]},
        {"key":"no_options","type":"select","value":2},
        {"key":"empty_options","type":"select","value":2,"options":[]},
        {"key":"label","type":"text","value":""},
        {"key":"untyped","value":""},
        {"key":"odd_type","type":5,"value":""},
        {"key":"upgrades","type":"text_list","value":""}
    ])");
}

// The options argument counts the whole list, with the two fixed names and the closing number 7
// included. For 49 that gives Damage, Crit Chance, Upgrade 2 to Upgrade 47 and the 7, so 48 names
// can be matched.
json::Value priorities_schema(int options) {
    json::Value schema = json::Value::array();
    json::Value entry = {{"key", "attack_priorities"},
                         {"type", "upgrade_priorities"},
                         {"value", json::Value::object()}};
    json::Value list = json::Value::array();
    list.push_back({{"value", "Damage"}});
    list.push_back({{"value", "Crit Chance"}});
    for (int i = 2; i < options - 1; ++i)
        list.push_back({{"value", "Upgrade " + std::to_string(i)}});
    list.push_back({{"value", 7}});  // not a text: matches nothing
    entry["options"] = list;
    schema.push_back(entry);
    return schema;
}

// Reduces the result to one text, so passing and refused cases can share a comparison.
std::string checked(const json::Value& schema, const std::string& key, const json::Value& value) {
    auto result = check_setting_member(schema, key, value);
    return result ? "ok" : result.error();
}

struct MemberCase {
    std::string key;
    // Kept as JSON text because the spelling matters: 2 and 2.0 are different cases for a select.
    std::string value;  // JSON text
    bool passes;
};

// For numbers, the way the step is written decides: with step 1 the value 2.5 is refused though it
// lies between 0 and 30, while with step 1.0 it passes. Whole numbers written as 2.0 pass for a
// number but do not match the select option 2. A step is no grid either, since 0.83 passes with
// step 0.05. An entry with an absent or odd type is treated as text.
TEST(AutomationPatchRules, EachMemberIsCheckedByItsEntrysType) {
    const json::Value schema = restart_run_schema();
    const std::vector<MemberCase> cases{
        {"delay_secs", "0", true},
        {"delay_secs", "30", true},
        {"delay_secs", "2.0", true},
        {"delay_secs", "30.5", false},
        {"delay_secs", "2.5", false},
        {"delay_secs", "\"5\"", false},
        {"delay_secs", "true", false},
        {"delay_secs", "null", false},
        {"delay_secs", "-1", false},
        {"cooldown_secs", "2.5", true},
        {"cooldown_secs", "1e300", true},
        {"match_threshold", "0.83", true},
        {"mode", "2", true},
        {"mode", "\"a\"", true},
        {"mode", "2.0", false},
        {"mode", "2.5", false},
        {"mode", "\"2\"", false},
        {"no_options", "2", false},
        {"empty_options", "2", false},
        {"confirm", "true", true},
        {"confirm", "1", false},
        {"confirm", "\"true\"", false},
        {"label", "\"anything\"", true},
        {"label", "5", false},
        {"untyped", "\"x\"", true},
        {"untyped", "5", false},
        {"odd_type", "\"x\"", true},
        {"odd_type", "5", false},
        {"upgrades", "\"a,,b\"", true},
        {"upgrades", "\"a\\n\\nb\"", true},
        {"upgrades", "\"a\\tb\"", true},
        {"upgrades", "\"a\\r\\nb\"", false},
        {"upgrades", "\"a\\u007fb\"", false},
        {"upgrades", "\"a\\u0085b\"", false},
        {"upgrades", "\" \\r \"", true},
        {"upgrades", "5", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checked(schema, c.key, parse(c.value)),
                  c.passes ? "ok" : "Invalid value for " + c.key)
            << c.key << " = " << c.value;
    }
    // A plain text of 1 MiB passes, so the byte limits tested next belong to text lists alone.
    EXPECT_EQ(checked(schema, "label", json::Value(std::string(1 << 20, 'x'))), "ok");
}

// Two limits apply to a text list: 4096 bytes for the whole text and 120 bytes for one item after
// the spaces around it are dropped.
TEST(AutomationPatchRules, TextListBoundsAreInBytes) {
    const json::Value schema = restart_run_schema();
    const auto list = [&](std::string text) {
        return checked(schema, "upgrades", json::Value(text));
    };
    // 40 + 1 + 4055 is exactly 4096 bytes, so the total is allowed and the long second item is
    // what gets refused.
    EXPECT_EQ(list(std::string(40, 'a') + "," + std::string(4055, 'b')),
              "Invalid value for upgrades");
    std::string whole;
    // Each round adds 101 bytes and the loop stops at 40 rounds, or 4040 bytes. The 56 letters
    // added next reach 4096 with no item longer than 100.
    while (whole.size() + 101 <= 4096)
        whole += std::string(100, 'x') + ",";
    whole += std::string(4096 - whole.size(), 'y');
    ASSERT_EQ(whole.size(), 4096u);
    EXPECT_EQ(list(whole), "ok");
    // The last item grows only to 57 bytes, so the total of 4097 is the sole reason for the
    // refusal.
    EXPECT_EQ(list(whole + "y"), "Invalid value for upgrades");
    // The item is 124 bytes with its spaces and 120 without them, so the spaces are not counted
    // towards the item limit.
    EXPECT_EQ(list("  " + std::string(120, 'i') + "  ,b"), "ok");
    EXPECT_EQ(list("  " + std::string(121, 'i') + "  ,b"), "Invalid value for upgrades");
    // Multi-byte characters count by their bytes: 60 two-byte letters are 120 bytes.
    std::string wide;
    for (int i = 0; i < 60; ++i)
        wide += "\xc3\xa9";
    EXPECT_EQ(list(wide), "ok");
    EXPECT_EQ(list(wide + "e"), "Invalid value for upgrades");
}

// Letter case and punctuation are ignored when a name is matched, so damage finds Damage and
// Crit-Chance finds Crit Chance. Priorities are whole numbers from 1 to 10.
TEST(AutomationPatchRules, PrioritiesMatchOptionsByTheirReducedNames) {
    const json::Value schema = priorities_schema(49);
    const auto priorities = [&](const std::string& text) {
        return checked(schema, "attack_priorities", parse(text));
    };
    const std::string invalid = "Invalid value for attack_priorities";
    EXPECT_EQ(priorities("{}"), "ok");
    EXPECT_EQ(priorities(R"({"damage":2})"), "ok");
    EXPECT_EQ(priorities(R"({"Crit-Chance":10})"), "ok");
    // Both names reduce to the same option, which may be given only once.
    EXPECT_EQ(priorities(R"({"Damage":2,"DAMAGE!":3})"), invalid);
    EXPECT_EQ(priorities(R"({"Unknown":2})"), invalid);
    // The option 7 is a number in the schema, so the member name "7" does not find it.
    EXPECT_EQ(priorities(R"({"7":2})"), invalid);
    for (const char* bad : {"0", "11", "-1", "2.5", "2.0", "\"2\"", "null"})
        EXPECT_EQ(priorities(std::string(R"({"Damage":)") + bad + "}"), invalid) << bad;
    EXPECT_EQ(priorities("[]"), invalid);

    json::Value members = json::Value::object();
    members["Damage"] = 1;
    members["Crit Chance"] = 1;
    // Adds Upgrade 2 to Upgrade 47, 46 names, to the two above: 48 members, the most a patch may
    // hold.
    for (int i = 2; i < 48; ++i)
        members["Upgrade " + std::to_string(i)] = 1;
    ASSERT_EQ(members.size(), 48u);
    EXPECT_EQ(checked(schema, "attack_priorities", members), "ok");
    // The larger schema offers Upgrade 48 as an option, so the 49th member is a known name and
    // only the count can refuse it.
    json::Value too_many_schema = priorities_schema(51);
    members["Upgrade 48"] = 1;
    EXPECT_EQ(checked(too_many_schema, "attack_priorities", members), invalid);
}

// An empty list is a valid schema without settings: it refuses any key but accepts an empty patch.
// Null, an object and the text "[]" are not lists, and with them even an empty patch is refused.
TEST(AutomationPatchRules, UnknownKeysAndUnavailableSchemas) {
    const json::Value::object_t nope{{"nope", 1}};
    auto unknown = check_settings_patch(restart_run_schema(), nope);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Unknown setting: nope");
    auto empty = check_settings_patch(json::Value::array(), {{"x", 1}});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "Unknown setting: x");
    for (const json::Value& schema : {json::Value(), json::Value::object(), json::Value("[]")}) {
        auto unavailable = check_settings_patch(schema, {});
        ASSERT_FALSE(unavailable);
        EXPECT_EQ(unavailable.error(), "Automation settings unavailable");
    }
    EXPECT_TRUE(check_settings_patch(json::Value::array(), {}));
}

// The rule compares the values as they would be after the patch, taking a delay that is not
// patched from the schema's value.
TEST(AutomationPatchRules, ClaimDelayMinMayNotExceedTheEffectiveMax) {
    const json::Value schema = parse(R"([
        {"key":"claim_delay_min","type":"number","value":1,"min":0},
        {"key":"claim_delay_max","type":"number","value":3,"min":0}
    ])");
    const std::string refused = "Claim Delay Min must not exceed Claim Delay Max";
    const auto rule = [](const json::Value& s, const json::Value::object_t& patch) {
        auto result = check_settings_patch(s, patch);
        return result ? std::string("ok") : result.error();
    };
    // The patched minimum 5 meets the schema's maximum 3. Raising both to 5 passes, because equal
    // delays are allowed.
    EXPECT_EQ(rule(schema, {{"claim_delay_min", 5}}), refused);
    EXPECT_EQ(rule(schema, {{"claim_delay_min", 5}, {"claim_delay_max", 5}}), "ok");
    // The rule works from the other side too: a maximum of 0.5 falls below the unpatched minimum
    // of 1.
    EXPECT_EQ(rule(schema, {{"claim_delay_max", 0.5}}), refused);
    EXPECT_EQ(rule(schema, {}), "ok");

    // The stored values alone are put through the rule too.
    const json::Value crossed = parse(R"([
        {"key":"claim_delay_min","type":"number","value":4},
        {"key":"claim_delay_max","type":"number","value":3}
    ])");
    EXPECT_EQ(rule(crossed, {}), refused);
    // Only the first entry of a key counts: a text there gives no maximum.
    const json::Value text_max = parse(R"([
        {"key":"claim_delay_min","type":"number","value":4},
        {"key":"claim_delay_max","type":"text","value":"3"},
        {"key":"claim_delay_max","type":"number","value":3}
    ])");
    EXPECT_EQ(rule(text_max, {}), "ok");
}

}  // namespace
}  // namespace corvane::commands
