/*
 * Checks how support-report attachments are built: the settings document with its redaction and
 * size limit, the YAML configuration turned into JSON, the tail of the log, the OS version text,
 * and the encoding and summary of finished attachments. The settings tests write to a real store
 * and first clear the home and user variables, so that redaction follows only what each test sets
 * up.
 */
#include "support_reports/attachments.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "common/unicode.hpp"
#include "common/version.hpp"
#include "db/settings.hpp"
#include "support/env_guard.hpp"
#include "support/store_fixture.hpp"
#include "support/temp_dir.hpp"
#include "system_info/system_report.hpp"

namespace corvane::support_reports {
namespace {

// Redaction replaces home paths and user names, so the values of the machine running the tests
// could otherwise change the expected texts.
void clear_redaction_environment(test::EnvGuard& env) {
    for (const char* name : {"HOME", "USERPROFILE", "APPDATA", "LOCALAPPDATA", "USER", "USERNAME"})
        env.unset(name);
}

// Comparing parsed values leaves key order and white space out of the result; the raw text is
// checked separately.
json::Value settings_of(const ReportAttachment& attachment) {
    EXPECT_EQ(attachment.name, "settings");
    EXPECT_EQ(attachment.content_type, "application/json");
    return json::Value::parse(attachment.content);
}

TEST(SettingsAttachment, KeptKeysDeviceSwitchRedactionAndConfig) {
    test::EnvGuard env;
    clear_redaction_environment(env);
    env.set("HOME", "/home/tester");
    db::testing::StoreFixture store;
    auto database = store.open();
    ASSERT_TRUE(db::set_setting(*database, "unlisted", "x"));
    ASSERT_TRUE(db::set_setting(*database, "other", 1));
    const auto no_config = store.dir / "missing.yaml";

    // Neither stored key is in the output, and the missing config file gives null rather than a
    // failure.
    auto only_unlisted = settings_attachment(*database, json::Value::array(), true, no_config, {});
    ASSERT_TRUE(only_unlisted);
    EXPECT_EQ(settings_of(*only_unlisted),
              json::Value::parse(R"({"automations":[],"config":null})"));

    ASSERT_TRUE(db::set_setting(*database, "adb_device", "R58M123ABC"));
    // The same serial is stored under two keys: it stays whole in adb_device, whose inclusion is a
    // switch, but becomes [device] inside this ordinary value.
    ASSERT_TRUE(db::set_setting(*database, "log_level", "debug 10.0.0.1 R58M123ABC"));
    // Each entry meets a different rule: redaction by key name, the home path, a non-finite number
    // turned into null, a tagged scalar kept as text, and a mail address.
    const auto config =
        store.dir.write("config.yaml",
                        "cloud_token: x\nmodel_dir: /home/tester/models\nlist: [1, .inf, !tag t]\n"
                        "owner: ana@example.com\n");
    const json::Value descriptors =
        json::Value::parse(R"([{"name":"a","enabled":true,"settings":{"password":"p"}}])");
    const IdentifierRules rules{{"R58M123ABC"}};
    const auto kept = settings_attachment(*database, descriptors, true, config, rules);
    ASSERT_TRUE(kept);
    EXPECT_EQ(settings_of(*kept), json::Value::parse(R"({
        "adb_device":"R58M123ABC","log_level":"debug [ip] [device]",
        "automations":[{"name":"a","enabled":true,"settings":{"password":"[redacted]"}}],
        "config":{"cloud_token":"[redacted]","model_dir":"<appdata>/models","list":[1,null,"t"],
                  "owner":"[email]"}})"));
    // Compact, keys ascending.
    EXPECT_EQ(kept->content.substr(0, 27), R"({"adb_device":"R58M123ABC",)");

    // With the switch off the key is left out altogether, not replaced by a marker.
    const auto dropped = settings_attachment(*database, descriptors, false, config, rules);
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(settings_of(*dropped).contains("adb_device"));
}

TEST(SettingsAttachment, SizeLimitIsMeasuredOnTheRedactedText) {
    test::EnvGuard env;
    clear_redaction_environment(env);
    db::testing::StoreFixture store;
    auto database = store.open();
    const auto no_config = store.dir / "missing.yaml";
    // {"app_package":"…","automations":[],"config":null} is 49 bytes around the value.
    const std::string frame = R"({"app_package":"","automations":[],"config":null})";
    // The frame's own bytes are taken off the limit, so a value of this length makes the document
    // exactly as long as allowed.
    const std::size_t room = settings_attachment_max_bytes - frame.size();
    ASSERT_TRUE(db::set_setting(*database, "app_package", std::string(room, 'p')));
    const auto exact = settings_attachment(*database, json::Value::array(), true, no_config, {});
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->content.size(), settings_attachment_max_bytes);
    ASSERT_TRUE(db::set_setting(*database, "app_package", std::string(room + 1, 'p')));
    // One byte more fails the whole attachment; nothing is cut to fit.
    EXPECT_FALSE(settings_attachment(*database, json::Value::array(), true, no_config, {}));
}

TEST(ConfigAsJson, KindsKeysAndNonFiniteNumbers) {
    // The odd keys matter here: the integer 1 becomes "1", a sequence as key becomes the empty
    // string, and of the two entries for a the first wins.
    const auto parsed = resources::YamlValue::parse(
        "a: 1\nb: -2\nc: 1.5\nd: .nan\ne: ~\nf: [x, {g: true}]\n1: one\n? [k]\n: seq\na: again\n");
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(config_as_json(*parsed),
              json::Value::parse(R"({"a":1,"b":-2,"c":1.5,"d":null,"e":null,)"
                                 R"("f":["x",{"g":true}],"1":"one","":"seq"})"));
}

struct LogTailCase {
    const char* what;
    std::string bytes;
    std::string expected;
};

// A file longer than the window whose window holds `skipped` bytes, a line feed, then lines to its
// end with an "é" and an invalid byte near the end; the expected tail beside it.
LogTailCase cut_inside_the_window(const char* what, std::size_t skipped) {
    // The window is made of the skipped bytes, one line feed and this rest. The rest ends in five
    // bytes, two for the "é", the invalid one, z and a line feed, so the b run is five shorter.
    const std::size_t rest = log_tail_window_bytes - skipped - 1;
    const std::string lines = std::string(rest - 5, 'b');
    // The 100 leading bytes lie before the window. The invalid byte becomes the three-byte
    // replacement character, so the expected text is two bytes longer than the rest.
    return {what,
            std::string(100, 'x') + std::string(skipped, 'p') + "\n" + lines + "\xC3\xA9\xffz\n",
            lines + "\xC3\xA9\xEF\xBF\xBDz\n"};
}

TEST(ReadLogTail, WindowAndLineStart) {
    constexpr std::size_t window = log_tail_window_bytes;
    // Skipping 4095 bytes makes the line feed the last byte of a 4096-byte block, 4096 the first
    // of the next. The row "within the window" is exactly as long as the window and comes back
    // whole; in the row without a line feed, the only one lies a byte before the window, so no
    // line start is found.
    const std::vector<LogTailCase> cases = {
        cut_inside_the_window("line feed first in the window", 0),
        cut_inside_the_window("line feed early in the window", 50),
        cut_inside_the_window("line feed at the end of the first read", 4095),
        cut_inside_the_window("line feed just past the first read", 4096),
        {"within the window, no final line feed", std::string(window - 1, 'a') + "z",
         std::string(window - 1, 'a') + "z"},
        {"longer: after the window's first line feed",
         std::string(10, 'x') + std::string(window - 5, 'a') + "\nlast", "last"},
        {"longer without a line feed in the window", "\n" + std::string(window, 'a'), ""},
        {"invalid bytes",
         "a\xff"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
    };
    test::TempDir dir;
    for (const LogTailCase& row : cases) {
        const auto path = dir.write("Corvane.log", row.bytes);
        const auto tail = read_log_tail(path);
        ASSERT_TRUE(tail) << row.what;
        EXPECT_EQ(*tail, row.expected) << row.what;
    }
    // A missing file is a failure, unlike a log whose tail is empty.
    EXPECT_FALSE(read_log_tail(dir / "missing.log"));
}

TEST(ReadOsVersion, SystemReportOsAndKernel) {
    const json::Value report = system_info::system_info_report();
    std::string expected;
    // The expectation is built from this machine's own report: OS and kernel joined by a blank,
    // one of them alone, or the platform name when neither is text.
    if (report["os"].is_string() || report["kernel"].is_string()) {
        expected = report["os"].is_string() ? report["os"].get<std::string>() : "";
        if (report["os"].is_string() && report["kernel"].is_string())
            expected += " ";
        expected += report["kernel"].is_string() ? report["kernel"].get<std::string>() : "";
    } else {
        expected = std::string(common::platform_name);
    }
    const std::string trimmed(common::trim_white_space(expected));
    EXPECT_EQ(read_os_version(), trimmed);
}

TEST(SupportAttachmentJson, EncodingByNameAndSummaries) {
    // The first two entries share a content type and differ only in the capital letter, which
    // shows that the exact name selects base64.
    const std::vector<ReportAttachment> attachments = {
        {"screenshot", "image/png", "plain text"},
        {"Screenshot", "image/png", "plain"},
        {"activity_log", "text/plain; charset=utf-8", "bad \xff"},
        {"health", "application/json", ""},
    };
    const json::Value written = support_attachment_json(attachments);
    EXPECT_EQ(written, json::Value::parse(R"([
        {"content":"cGxhaW4gdGV4dA==","content_type":"image/png","encoding":"base64","name":"screenshot"},
        {"content":"plain","content_type":"image/png","encoding":"utf-8","name":"Screenshot"},
        {"content":"bad \ufffd","content_type":"text/plain; charset=utf-8","encoding":"utf-8","name":"activity_log"},
        {"content":"","content_type":"application/json","encoding":"utf-8","name":"health"}])"));
    // Sizes count the raw bytes: the text with the invalid byte is 5, although its written form
    // takes 7 in UTF-8.
    EXPECT_EQ(attachment_summaries(attachments), json::Value::parse(R"([
        {"bytes":10,"name":"screenshot"},{"bytes":5,"name":"Screenshot"},
        {"bytes":5,"name":"activity_log"},{"bytes":0,"name":"health"}])"));
}

TEST(VisionSupportLogLines, TagsExactlyOnceEachWithoutLineBreaks) {
    // Tags match by exact spelling, so the capital form and the one with an inner blank are
    // dropped. A line with both tags appears once, and the last line counts without a line feed.
    const std::string log =
        "x\r\n[support] a\r\n[vision] b\n[vision][support] c\n[VISION] d\n"
        "[vision ] e\nplain\n[vision] last";
    EXPECT_EQ(vision_support_log_lines(log),
              (std::vector<std::string>{"[support] a", "[vision] b", "[vision][support] c",
                                        "[vision] last"}));
}

}  // namespace
}  // namespace corvane::support_reports
