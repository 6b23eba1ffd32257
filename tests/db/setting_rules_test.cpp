/*
 * Checks the rules for user settings from three sides: which values validate_setting takes and how
 * it words a refusal, what the rule table lists and seeds and in which order, and which keys
 * filter_settings lets through. Values are written as JSON text and parsed first, because the
 * validator tells an integer from a number written with a fraction or exponent. The table and the
 * validator are also checked against each other, so that a seeded value cannot break its own rule.
 * No database is opened.
 */
#include "db/setting_rules.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::db {
namespace {

// The result is unwrapped without looking for an error, so the text of a case has to be valid
// JSON; the cases are about refused values, not refused syntax.
json::Value parsed(std::string_view text) {
    return json::parse_json_value(text).value();
}

// The count is of units, not bytes: the two-byte unit c3 a9 taken 128 times puts 256 bytes between
// the quotes. The unit is not escaped, so it must hold no quote or backslash.
std::string quoted_repeat(std::string_view unit, int times) {
    std::string text = "\"";
    for (int i = 0; i < times; ++i)
        text += unit;
    return text + "\"";
}

TEST(ValidateSetting, TableOfCases) {
    struct Case {
        std::string key;
        std::string value;     // JSON text
        std::string expected;  // "" for accepted, else the message
    };
    const auto invalid = [](const std::string& key) { return "Invalid value for " + key; };
    // Keys match exactly, so a capital, a leading space or an empty key is unknown, and the
    // message repeats the key as given. engine.desired_running has a rule but is not accepted, so
    // it is answered like a key that has none.
    std::vector<Case> cases = {
        {"Dry_run", "true", "Unknown setting: Dry_run"},
        {" dry_run", "true", "Unknown setting:  dry_run"},
        {"health_install_id", "\"x\"", "Unknown setting: health_install_id"},
        {"engine.desired_running", "true", "Unknown setting: engine.desired_running"},
        {"", "1", "Unknown setting: "},
    };
    // Boolean settings take JSON true and false alone; 1, null and the text "true" are not
    // converted.
    for (const char* key : {"dry_run", "onboarding.completed", "onboarding.skipped",
                            "detector_auto_report", "health_daily_enabled"}) {
        cases.push_back({key, "true", ""});
        cases.push_back({key, "false", ""});
        cases.push_back({key, "\"true\"", invalid(key)});
        cases.push_back({key, "1", invalid(key)});
        cases.push_back({key, "null", invalid(key)});
    }
    cases.push_back({"onboarding.completed", "\"yes\"", invalid("onboarding.completed")});
    // Both ends of the range belong to it, and whole numbers count as well as fractions: 30 and
    // 30.0 pass, 30.5 does not.
    for (const char* value : {"0.1", "30", "30.0", "1", "15.5"}) {
        cases.push_back({"poll_interval", value, ""});
    }
    for (const char* value : {"0.09", "30.5", "\"1\"", "-1", "0"}) {
        cases.push_back({"poll_interval", value, invalid("poll_interval")});
    }
    // Each row holds a key, values to take and values to refuse. Limits are inclusive, and the
    // form counts as well as the size: 1e2 equals the allowed 100 for click_jitter_px but is
    // refused because it is not written as an integer.
    const std::vector<std::tuple<std::string, std::vector<std::string>, std::vector<std::string>>>
        integers = {
            {"click_jitter_px", {"0", "100"}, {"101", "-1", "5.0", "1e2", "\"5\"", "true"}},
            {"stream_max_fps", {"0", "240"}, {"241", "-1", "1.0"}},
            {"stream_max_size", {"0", "8192"}, {"8193", "1e2"}},
            {"stream_bit_rate_mbps", {"1", "256"}, {"0", "257", "64.0"}},
        };
    for (const auto& [key, taken, refused] : integers) {
        for (const auto& value : taken)
            cases.push_back({key, value, ""});
        for (const auto& value : refused)
            cases.push_back({key, value, invalid(key)});
    }
    cases.push_back({"log_level", "\"WARNING\"", ""});
    for (const char* level : {"\"ERROR\"", "\"INFO\"", "\"DEBUG\"", "\"TRACE\""}) {
        cases.push_back({"log_level", level, ""});
    }
    for (const char* level : {"\"WARN\"", "\"warning\"", "\"OFF\"", "\"\"", "1"}) {
        cases.push_back({"log_level", level, invalid("log_level")});
    }
    cases.push_back({"app_package", "\"com.TechTreeGames.TheTower\"", ""});
    cases.push_back({"app_package", "\"a_b.c9\"", ""});
    cases.push_back({"app_package", quoted_repeat("a", 256), ""});
    // A package name needs at least one character and at most 256, and neither a hyphen nor a
    // non-ASCII letter may appear in it.
    for (const std::string& name :
         {std::string("\"\""), std::string("\"com.x-y\""), std::string("\"\xc3\xa9\""),
          quoted_repeat("a", 257), std::string("5")}) {
        cases.push_back({"app_package", name, invalid("app_package")});
    }
    // An empty device is allowed, unlike an empty package. The limit of 256 counts bytes: 128
    // two-byte letters fill it exactly, and 129 make 258 and are refused below.
    for (const std::string& device :
         {std::string("\"\""), quoted_repeat("a", 256), quoted_repeat("\xc3\xa9", 128),
          std::string("\"192.168.1.5:5555\"")}) {
        cases.push_back({"adb_device", device, ""});
    }
    // The doubled backslashes leave the escapes to the JSON parser, so the validator sees real
    // control characters, including 7f and 85.
    for (const std::string& device :
         {quoted_repeat("a", 257), quoted_repeat("\xc3\xa9", 129), std::string("\"a\\nb\""),
          std::string("\"a\\tb\""), std::string("\"a\\u007fb\""), std::string("\"a\\u0085b\""),
          std::string("5")}) {
        cases.push_back({"adb_device", device, invalid("adb_device")});
    }
    for (const char* backend : {"\"model\"", "\"legacy\""}) {
        cases.push_back({"detector_backend", backend, ""});
    }
    // The two backend settings have separate lists: "auto" is refused here but valid for
    // game_graphics_backend, and "model" the other way round.
    cases.push_back({"detector_backend", "\"auto\"", invalid("detector_backend")});
    for (const char* backend : {"\"auto\"", "\"gles\""}) {
        cases.push_back({"game_graphics_backend", backend, ""});
    }
    cases.push_back({"game_graphics_backend", "\"model\"", invalid("game_graphics_backend")});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " = " + c.value.substr(0, 40));
        const auto outcome = validate_setting(c.key, parsed(c.value));
        // An accepted value is turned into an empty string, so one comparison covers both
        // acceptance and the exact message.
        EXPECT_EQ(outcome ? std::string() : outcome.error(), c.expected);
    }
}

TEST(SettingRules, SixteenDistinctKeysOfWhichTheProgramStateIsNotAccepted) {
    std::set<std::string_view> keys;
    std::vector<std::string_view> refused;
    for (const auto& rule : setting_rules()) {
        keys.insert(rule.key);
        if (!rule.accepted)
            refused.push_back(rule.key);
    }
    // The set drops repeats and the table does not, so both sizes being 16 proves that no key has
    // two rules.
    EXPECT_EQ(keys.size(), 16u);
    EXPECT_EQ(setting_rules().size(), 16u);
    EXPECT_EQ(refused, std::vector<std::string_view>{"engine.desired_running"});
}

TEST(SettingRules, FourteenSeededValuesInSeedingOrderWithTheProgramStateLast) {
    std::string seeded;
    for (const auto& rule : setting_rules()) {
        // Rules without a seed are skipped, which is why 16 rules give 14 entries. The joined text
        // pins the order as well as the values.
        if (const auto value = seeded_value(rule))
            seeded += std::string(rule.key) + "=" + json::to_compact_text(*value) + " ";
    }
    EXPECT_EQ(seeded,
              "adb_device=\"\" app_package=\"com.TechTreeGames.TheTower\" poll_interval=1.0 "
              "click_jitter_px=10 log_level=\"INFO\" dry_run=false stream_max_size=0 "
              "stream_max_fps=0 stream_bit_rate_mbps=64 game_graphics_backend=\"auto\" "
              "detector_backend=\"model\" detector_auto_report=true health_daily_enabled=true "
              "engine.desired_running=false ");
    // Every seeded user value passes its own check.
    for (const auto& rule : setting_rules()) {
        const auto value = seeded_value(rule);
        // The program state has a seed too, but validate_setting would call its key unknown, so it
        // is left out.
        if (value && rule.accepted) {
            EXPECT_TRUE(validate_setting(rule.key, *value)) << rule.key;
        }
    }
}

TEST(FilterSettings, KeysWithoutADotAndTheTwoOnboardingKeysPass) {
    json::Value::object_t patch;
    for (const char* key :
         {"poll_interval", "engine.desired_running", "onboarding.completed", "onboarding.skipped",
          "onboarding.Completed", "onboarding.completed.x", ".", "", "a.b", "updates.cache",
          "automation.static_gem.enabled", "health_running"}) {
        // Every key gets the same value, even onboarding.completed, whose rule wants a boolean:
        // the filter looks at keys and leaves values to the validator.
        patch[key] = json::Value(1);
    }
    std::vector<std::string> kept;
    for (const auto& [key, value] : filter_settings(patch))
        kept.push_back(key);
    // health_running passes although it is not a known setting, since having no dot is enough. The
    // order is that of the sorted keys, not of insertion.
    EXPECT_EQ(kept, (std::vector<std::string>{"", "health_running", "onboarding.completed",
                                              "onboarding.skipped", "poll_interval"}));
    EXPECT_TRUE(filter_settings({}).empty());
}

}  // namespace
}  // namespace corvane::db
