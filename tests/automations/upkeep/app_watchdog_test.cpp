/*
 * Pins how the app watchdog is built from template images, takes settings, reports its status and
 * resets. The tests of building put files in the templates folder first and then build, because
 * the images are read at that moment, and they check the log lines as well as the result. The
 * other tests construct a watchdog directly, with a null first argument and a fake clock, write
 * its public fields and compare what comes back. Status and schema are mostly compared as exact
 * JSON text, so key order and number form count too. Settings are compared as whole records
 * against the defaults plus one expected change, which also exposes a side effect on another
 * field.
 */
#include "automations/upkeep/app_watchdog.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "common/log_capture.hpp"
#include "support/screen_templates.hpp"
#include "support/temp_dir.hpp"
#include "support/templates_folder.hpp"

namespace corvane::automations {
namespace {

using common::LogLevel;
using json::Value;
using std::chrono::seconds;

constexpr std::string_view target = app_watchdog_log_target;
// The C library has a function of the same name. Lookup from the tests finds this inner-namespace
// constant first, so moving it out to the global namespace would clash.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Serves both to place the file and to spell the path in the expected log lines, so it has to give
// the same text as the path the watchdog logs.
std::filesystem::path resume_path() {
    return test::templates_folder() / "resume_after_restart.png";
}

// remove_all accepts a file, a folder or nothing at the path without throwing, and all three
// occur: one case below makes a folder under the template's name, and often there is nothing to
// delete.
void remove_templates() {
    std::filesystem::remove_all(resume_path());
    std::filesystem::remove_all(test::templates_folder() / "offline_ok.png");
}

// Whatever template files a test needs must be in place before this call, and a log capture must
// already exist, since loading and its log lines both happen inside it.
std::unique_ptr<AppWatchdog> build() {
    return new_app_watchdog(nullptr, std::make_shared<common::FakeClock>());
}

// Comparing text rather than values tells 3 from 3.0, a difference the schema tests rely on.
std::string compact(const Value& value) {
    return json::to_compact_text(value);
}

// The watchdog's own log lines as "LEVEL message".
std::vector<std::string> lines(const common::LogCapture& capture) {
    std::vector<std::string> texts;
    // Filtering by target keeps lines logged by other code out of the result, so an exact list in
    // a test fixes the number and order of the watchdog's own lines.
    for (const auto& line : capture.lines_of(target))
        texts.push_back(std::string(common::log_level_name(line.level)) + " " + line.message);
    return texts;
}

// Cleans up at both ends: before, so that files left by an interrupted run cannot change which
// message a build logs, and after, so that other tests find no stray templates. TearDown also runs
// when an ASSERT ends a test early.
class AppWatchdogBuild : public ::testing::Test {
protected:
    void SetUp() override { remove_templates(); }
    void TearDown() override { remove_templates(); }
};

TEST_F(AppWatchdogBuild, WithoutTheResumeTemplateItWarnsAndTheStatusSaysWhatToDo) {
    common::LogCapture capture;
    auto watchdog = build();
    EXPECT_THAT(lines(capture), ::testing::ElementsAre("WARN [app_watchdog] Resume template not "
                                                       "found: " +
                                                       resume_path().string()));
    // Readings that have not been taken appear as null rather than being left out, while counters
    // start at 0. The state here comes from the absent template and not from the watchdog's own
    // progress.
    EXPECT_EQ(compact(watchdog->status_snapshot()),
              R"({"bad_checks":0,"device_uptime_secs":null,"foreground_package":null,)"
              R"("is_running":null,"keyguard_recoveries":0,"keyguard_showing":null,)"
              R"("last_action":null,"last_error":null,"last_reason":null,)"
              R"("last_resume_confidence":null,"note":"Resume template not found -- place )"
              R"(resume_after_restart.png in templates/","offline_dialog_recoveries":0,)"
              R"("recoveries":0,"resumes_after_restart":0,"state":"waiting_for_resume_template"})");
    EXPECT_FALSE(watchdog->enabled());
    // The offline template is absent as well, yet the log check above allows one line: its absence
    // is not reported.
    EXPECT_FALSE(watchdog->offline_template);
}

TEST_F(AppWatchdogBuild, AResumeTemplateThatCannotBeReadIsWarnedAbout) {
    // Each maker is a plain function pointer, so its lambda can capture nothing and has to call
    // resume_path() itself.
    struct Case {
        const char* name;
        void (*make)();
    };
    // Something exists at the path in each case but does not decode to an image. That gives a
    // different warning from a path with nothing there, though the state ends up the same.
    const std::vector<Case> cases = {
        {"text file", [] { std::ofstream(resume_path()) << "not a picture\n"; }},
        {"empty file", [] { std::ofstream{resume_path()}; }},
        {"folder", [] { std::filesystem::create_directory(resume_path()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's leftovers must go first: create_directory cannot make a folder where
        // a file of that name still stands.
        remove_templates();
        c.make();
        common::LogCapture capture;
        auto watchdog = build();
        EXPECT_THAT(lines(capture),
                    ::testing::ElementsAre("WARN [app_watchdog] Could not read resume template: " +
                                           resume_path().string()));
        EXPECT_FALSE(watchdog->resume_template);
        EXPECT_EQ(watchdog->status_snapshot()["state"], "waiting_for_resume_template");
    }
}

TEST_F(AppWatchdogBuild, AColourResumeTemplateIsKeptAsOneGreyChannel) {
    // cv::Mat takes rows before columns, so this is 120 wide and 60 high. The log line and
    // cv::Size put the width first, hence 120x60 below.
    cv::Mat colour(60, 120, CV_8UC3, cv::Scalar(10, 200, 90));
    cv::rectangle(colour, cv::Rect(10, 10, 30, 20), cv::Scalar(250, 20, 20), cv::FILLED);
    ASSERT_TRUE(cv::imwrite(resume_path().string(), colour));
    common::LogCapture capture;
    auto watchdog = build();

    EXPECT_THAT(lines(capture), ::testing::ElementsAre("INFO [app_watchdog] Loaded resume template "
                                                       "(120x60) from " +
                                                       resume_path().string()));
    // Stops the test here on failure, because the next lines dereference the optional.
    ASSERT_TRUE(watchdog->resume_template);
    EXPECT_EQ(watchdog->resume_template->type(), CV_8UC1);
    EXPECT_EQ(watchdog->resume_template->size(), cv::Size(120, 60));
    const Value status = watchdog->status_snapshot();
    EXPECT_EQ(status["state"], "idle");
    EXPECT_EQ(status["note"], "");
}

// No template is on disk, so with resuming enabled the snapshot would say
// waiting_for_resume_template and carry a note. Once resuming is off the template is not needed,
// and the snapshot passes on the state field, here cooldown, with an empty note.
TEST_F(AppWatchdogBuild, WithResumeSwitchedOffTheStatusShowsTheRealState) {
    auto watchdog = build();
    watchdog->apply_settings(Value{{"resume_after_restart_enabled", false}});
    watchdog->state = "cooldown";
    const Value status = watchdog->status_snapshot();
    EXPECT_EQ(status["state"], "cooldown");
    EXPECT_EQ(status["note"], "");
}

TEST_F(AppWatchdogBuild, TheOfflineTemplateIsSilentAndTemplatesAreReadOnlyAtBuild) {
    // The stream is a temporary, destroyed at the end of the statement, so the junk is flushed and
    // closed before the build reads it.
    std::ofstream(test::templates_folder() / "offline_ok.png") << "junk";
    common::LogCapture capture;
    auto before = build();
    EXPECT_FALSE(before->offline_template);
    // Exactly one line, about the resume template: the unreadable offline file beside it produces
    // none.
    EXPECT_THAT(lines(capture), ::testing::ElementsAre(::testing::HasSubstr("Resume template not "
                                                                            "found")));

    // Valid files now replace the junk and fill the gap, but the watchdog built earlier must not
    // notice them. Picking up new templates takes a new build, as the second half shows.
    const cv::Mat offline = test::write_template("offline_ok.png", {96, 48});
    test::write_template("resume_after_restart.png", {80, 40});
    EXPECT_FALSE(before->offline_template);
    EXPECT_FALSE(before->resume_template);
    EXPECT_EQ(before->status_snapshot()["state"], "waiting_for_resume_template");

    auto after = build();
    ASSERT_TRUE(after->offline_template);
    // The comparison yields a mask that is nonzero wherever two pixels differ, so a count of 0
    // means the loaded image equals the written one pixel for pixel.
    EXPECT_EQ(cv::countNonZero(*after->offline_template != offline), 0);
    EXPECT_TRUE(after->resume_template);
    EXPECT_EQ(after->status_snapshot()["state"], "idle");
}

// What the process writes to its standard error while `body` runs (OpenCV's own warnings go there).
template <class Body>
std::string standard_error_of(Body&& body) {
    // Redirects the file descriptor itself rather than a C++ stream buffer, so text that a library
    // writes through C stdio or straight to the descriptor is caught too.
    test::TempDir dir;
    const auto file = dir / "stderr.txt";
    // Text still buffered from before must go to the real standard error; otherwise it would land
    // in the file and be taken for output of the body.
    std::fflush(stderr);
    // This copy is the way back: dup2 below closes the original descriptor, and without a
    // duplicate it could not be restored.
    const int saved = ::dup(STDERR_FILENO);
    const int into = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(into, STDERR_FILENO);
    ::close(into);
    body();
    // Has to come before the descriptor is restored, or output still in the buffer would go to the
    // terminal and be absent from the result.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The returned text is read before the local temporary folder is destroyed, so the file still
    // exists at this point.
    return test::read_file(file);
}

// Missing templates are the watchdog's to report, in its words: OpenCV is never asked to read them.
TEST_F(AppWatchdogBuild, MissingTemplatesAreNotHandedToTheImageReader) {
    common::LogCapture capture;
    const std::string written = standard_error_of([] { (void)build(); });
    // OpenCV names imread in its warning when it cannot open a file, so the absence of that word
    // shows that no such attempt was made. Other text on standard error does not fail the test.
    EXPECT_EQ(written.find("imread"), std::string::npos) << written;
    EXPECT_THAT(lines(capture), ::testing::ElementsAre(::testing::HasSubstr("Resume template not "
                                                                            "found")));
}

TEST(AppWatchdogStatus, HoldsTheFifteenKeysAndWritesNonFiniteReadingsAsNull) {
    AppWatchdog watchdog(nullptr, std::make_shared<common::FakeClock>());
    // With a template set, the snapshot reports the state field as it is; without one it would
    // show the waiting state instead of healthy.
    watchdog.resume_template = cv::Mat(8, 8, CV_8UC1, cv::Scalar(3));
    watchdog.state = "healthy";
    watchdog.last_reason = "not_running";
    watchdog.last_action = "launch_app";
    watchdog.last_error = "pidof failed: \"quoted\"";
    watchdog.foreground_package = "com.android.launcher3";
    watchdog.is_running = false;
    watchdog.keyguard_showing = true;
    watchdog.device_uptime_secs = 3600.5;
    watchdog.last_resume_confidence = 0.913;
    // The largest unsigned 64-bit value must come out digit for digit. Going through a signed
    // integer would print -1, and going through a double would lose the last digits.
    watchdog.recoveries = std::numeric_limits<std::uint64_t>::max();
    watchdog.keyguard_recoveries = 2;
    watchdog.offline_dialog_recoveries = 3;
    watchdog.resumes_after_restart = 4;
    // Reported as it stands: the snapshot does not raise a negative count to 0.
    watchdog.bad_checks = -7;
    EXPECT_EQ(compact(watchdog.status_snapshot()),
              R"({"bad_checks":-7,"device_uptime_secs":3600.5,)"
              R"("foreground_package":"com.android.launcher3","is_running":false,)"
              R"("keyguard_recoveries":2,"keyguard_showing":true,"last_action":"launch_app",)"
              R"("last_error":"pidof failed: \"quoted\"","last_reason":"not_running",)"
              R"("last_resume_confidence":0.913,"note":"","offline_dialog_recoveries":3,)"
              R"("recoveries":18446744073709551615,"resumes_after_restart":4,"state":"healthy"})");

    // JSON has no form for NaN or infinity. The keys must stay with a null value, which is why the
    // size is checked as well: dropping them would give 13 instead of 15.
    for (const double reading : {nan, inf, -inf}) {
        watchdog.device_uptime_secs = reading;
        watchdog.last_resume_confidence = reading;
        const Value status = watchdog.status_snapshot();
        EXPECT_EQ(status.size(), 15u);
        EXPECT_TRUE(status["device_uptime_secs"].is_null());
        EXPECT_TRUE(status["last_resume_confidence"].is_null());
    }
}

TEST(AppWatchdogSchema, FifteenEntriesInOrderWithTheirExactForms) {
    AppWatchdog watchdog(nullptr, std::make_shared<common::FakeClock>());
    // The raw strings use the delimiter j because labels such as "Cooldown (s)" contain a bracket
    // followed by a quote, which would end a plain raw string. The number forms are part of the
    // check: some entries have limits written 600 and others 300.0, while counts such as
    // bad_check_threshold carry a whole-number value.
    const std::vector<std::string> expected = {
        R"j({"key":"keyguard_recovery_enabled","label":"Recover Keyguard","type":"bool","value":true})j",
        R"j({"key":"keyguard_recovery_cooldown_secs","label":"Keyguard Recovery Cooldown (s)","max":600,"min":0,"step":1,"type":"number","value":30.0})j",
        R"j({"key":"post_boot_grace_secs","label":"Post-Boot Grace (s)","max":600,"min":0,"step":1,"type":"number","value":120.0})j",
        R"j({"key":"resume_prompt_tap_cooldown_secs","label":"Resume Tap Cooldown (s)","max":600,"min":0,"step":1,"type":"number","value":15.0})j",
        R"j({"key":"offline_dialog_recovery_enabled","label":"Dismiss Offline Dialog","type":"bool","value":true})j",
        R"j({"key":"offline_dialog_match_threshold","label":"Offline Dialog Threshold","max":1,"min":0.5,"step":0.05,"type":"number","value":0.8})j",
        R"j({"key":"offline_dialog_tap_cooldown_secs","label":"Offline Dialog Tap Cooldown (s)","max":600,"min":0,"step":1,"type":"number","value":15.0})j",
        R"j({"key":"check_interval_secs","label":"Check Interval (s)","max":300.0,"min":1.0,"step":1.0,"type":"number","value":10.0})j",
        R"j({"key":"bad_check_threshold","label":"Bad Checks Before Recovery","max":10,"min":1,"step":1,"type":"number","value":2})j",
        R"j({"key":"recovery_cooldown_secs","label":"Recovery Cooldown (s)","max":600.0,"min":0.0,"step":5.0,"type":"number","value":45.0})j",
        R"j({"key":"hard_restart_after_failed_launches","label":"Hard Restart After Failed Launches","max":10,"min":1,"step":1,"type":"number","value":2})j",
        R"j({"key":"recover_when_out_of_focus","label":"Recover When Out Of Focus","type":"bool","value":true})j",
        R"j({"key":"resume_after_restart_enabled","label":"Resume After Restart","type":"bool","value":true})j",
        R"j({"key":"resume_after_restart_timeout_secs","label":"Resume Timeout (s)","max":300.0,"min":0.0,"step":5.0,"type":"number","value":300.0})j",
        R"j({"key":"resume_after_restart_match_threshold","label":"Resume Match Threshold","max":1.0,"min":0.1,"step":0.05,"type":"number","value":0.8})j",
    };
    const Value schema = watchdog.settings_schema();
    // Must stop the test on a mismatch, since the loop indexes both lists by the same position.
    ASSERT_EQ(schema.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(compact(schema[i]), expected[i]);

    // An integer given for a real setting is shown as a real (3 becomes 3.0), while a count stays
    // whole (4). The positions 7, 10 and 11 used below count from 0 in the order fixed by the list
    // above.
    watchdog.apply_settings(Value{{"check_interval_secs", 3},
                                  {"hard_restart_after_failed_launches", 4},
                                  {"recover_when_out_of_focus", false}});
    const Value changed = watchdog.settings_schema();
    EXPECT_EQ(compact(changed[7]["value"]), "3.0");
    EXPECT_EQ(compact(changed[10]["value"]), "4");
    EXPECT_EQ(changed[11]["value"], false);
}

// Every setting as one number, flags as 1 or 0, for comparing whole settings records.
std::vector<double> numbers(const AppWatchdogSettings& s) {
    // A field not listed here is invisible to the tests that compare whole records, so a new
    // setting has to be added. The conversions lose nothing, as a double holds each 32-bit integer
    // exactly.
    return {double(s.keyguard_recovery_enabled),
            s.keyguard_recovery_cooldown_secs,
            s.post_boot_grace_secs,
            s.resume_prompt_tap_cooldown_secs,
            double(s.offline_dialog_recovery_enabled),
            s.offline_dialog_match_threshold,
            s.offline_dialog_tap_cooldown_secs,
            s.check_interval_secs,
            double(s.bad_check_threshold),
            s.recovery_cooldown_secs,
            double(s.hard_restart_after_failed_launches),
            double(s.recover_when_out_of_focus),
            double(s.resume_after_restart_enabled),
            s.resume_after_restart_timeout_secs,
            s.resume_after_restart_match_threshold};
}

// The settings record with one field changed.
struct SettingCase {
    std::string key;
    Value value;
    void (*expect)(AppWatchdogSettings&);  // the change expected from the defaults
};

// For reals, numbers out of range are clamped and strings or booleans leave the setting alone. The
// accepted range can be wider than the one the schema advertises: check_interval_secs takes 1000
// although its schema maximum is 300, and goes down to 0 although the minimum shown is 1. The
// resume timeout is capped at 3600, not at 300. By contrast post_boot_grace_secs keeps to its
// schema limits, so 601 becomes 600.
TEST(AppWatchdogSettings, EachKeyOnItsOwnWithItsLimits) {
    using S = AppWatchdogSettings;
    // Counts accept JSON integers and ignore anything written as a real, even 3.0 or 1e1. Large
    // integers saturate: 4294967297 is 2^32 + 1 and would wrap to 1, but gives 2147483647.
    // -5000000000 is held at the low end and then raised to the minimum of 1. The largest unsigned
    // 64-bit value does not fit a signed 64-bit integer and is ignored, so the default of 2 stays;
    // reading it as -1 would have given 1.
    const std::vector<SettingCase> cases = {
        {"check_interval_secs", -5, [](S& s) { s.check_interval_secs = 0; }},
        {"check_interval_secs", 1000, [](S& s) { s.check_interval_secs = 1000; }},
        {"check_interval_secs", 0.2, [](S& s) { s.check_interval_secs = 0.2; }},
        {"check_interval_secs", "5", [](S&) {}},
        {"recovery_cooldown_secs", 5000, [](S& s) { s.recovery_cooldown_secs = 5000; }},
        {"recovery_cooldown_secs", -1, [](S& s) { s.recovery_cooldown_secs = 0; }},
        {"recovery_cooldown_secs", "5", [](S&) {}},
        {"resume_after_restart_timeout_secs", 5000,
         [](S& s) { s.resume_after_restart_timeout_secs = 3600; }},
        {"resume_after_restart_timeout_secs", -1,
         [](S& s) { s.resume_after_restart_timeout_secs = 0; }},
        {"post_boot_grace_secs", 601, [](S& s) { s.post_boot_grace_secs = 600; }},
        {"post_boot_grace_secs", -2, [](S& s) { s.post_boot_grace_secs = 0; }},
        {"keyguard_recovery_cooldown_secs", 700,
         [](S& s) { s.keyguard_recovery_cooldown_secs = 600; }},
        {"resume_prompt_tap_cooldown_secs", 2.5,
         [](S& s) { s.resume_prompt_tap_cooldown_secs = 2.5; }},
        {"offline_dialog_tap_cooldown_secs", 601,
         [](S& s) { s.offline_dialog_tap_cooldown_secs = 600; }},
        {"offline_dialog_match_threshold", 0.3,
         [](S& s) { s.offline_dialog_match_threshold = 0.5; }},
        {"offline_dialog_match_threshold", 1.5,
         [](S& s) { s.offline_dialog_match_threshold = 1.0; }},
        {"offline_dialog_match_threshold", "5", [](S&) {}},
        {"resume_after_restart_match_threshold", 0.05,
         [](S& s) { s.resume_after_restart_match_threshold = 0.1; }},
        {"resume_after_restart_match_threshold", 1.2,
         [](S& s) { s.resume_after_restart_match_threshold = 1.0; }},
        {"resume_after_restart_match_threshold", true, [](S&) {}},
        {"bad_check_threshold", 0, [](S& s) { s.bad_check_threshold = 1; }},
        {"bad_check_threshold", -3, [](S& s) { s.bad_check_threshold = 1; }},
        {"bad_check_threshold", 3, [](S& s) { s.bad_check_threshold = 3; }},
        {"bad_check_threshold", 2.5, [](S&) {}},
        {"bad_check_threshold", 3.0, [](S&) {}},
        {"bad_check_threshold", Value::parse("1e1"), [](S&) {}},
        {"bad_check_threshold", "3", [](S&) {}},
        {"bad_check_threshold", json::json_unsigned(18446744073709551615ULL), [](S&) {}},
        {"hard_restart_after_failed_launches", 0,
         [](S& s) { s.hard_restart_after_failed_launches = 1; }},
        {"hard_restart_after_failed_launches", 7,
         [](S& s) { s.hard_restart_after_failed_launches = 7; }},
        // Beyond 32 bits: held at the type's ends rather than wrapped.
        {"bad_check_threshold", json::json_unsigned(2147483648ULL),
         [](S& s) { s.bad_check_threshold = 2147483647; }},
        {"bad_check_threshold", json::json_unsigned(4294967297ULL),
         [](S& s) { s.bad_check_threshold = 2147483647; }},
        {"hard_restart_after_failed_launches", json::json_signed(-5000000000LL),
         [](S& s) { s.hard_restart_after_failed_launches = 1; }},
        {"hard_restart_after_failed_launches", json::json_unsigned(2147483648ULL),
         [](S& s) { s.hard_restart_after_failed_launches = 2147483647; }},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.key + " = " + compact(c.value));
        // A new watchdog for each case, so that a value set by one cannot hide a patch ignored in
        // the next.
        AppWatchdog watchdog(nullptr, std::make_shared<common::FakeClock>());
        watchdog.apply_settings(Value{{c.key, c.value}});
        AppWatchdogSettings expected;
        c.expect(expected);
        EXPECT_EQ(numbers(watchdog.settings), numbers(expected));
    }
}

TEST(AppWatchdogSettings, FlagsReadAnyValueAsTheLenientBoolean) {
    // Text is trimmed and its case ignored, but "y" is not among the accepted words. Numbers are
    // true when not zero, even negative ones. Null and empty containers read as false, so unlike
    // the numeric settings a flag does not keep its old value when given an odd type.
    const std::vector<std::pair<Value, bool>> cases = {
        {" Yes ", true},
        {"ON", true},
        {2, true},
        {-0.5, true},
        {true, true},
        {"no", false},
        {"y", false},
        {0, false},
        {nullptr, false},
        {Value::array(), false},
        {Value::object(), false},
        {false, false},
    };
    for (const auto& [value, reads] : cases) {
        for (const char* key : {"keyguard_recovery_enabled", "offline_dialog_recovery_enabled",
                                "recover_when_out_of_focus", "resume_after_restart_enabled"}) {
            SCOPED_TRACE(std::string(key) + " = " + compact(value));
            AppWatchdog watchdog(nullptr, std::make_shared<common::FakeClock>());
            // Start from the opposite so that each reading shows.
            watchdog.apply_settings(Value{{key, !reads}});
            watchdog.apply_settings(Value{{key, value}});
            // Read back through the schema because the field is chosen by a key known only at run
            // time; the entry is found by that key, not by position.
            const Value schema = watchdog.settings_schema();
            for (const Value& entry : schema) {
                if (entry["key"] == key) {
                    EXPECT_EQ(entry["value"], reads);
                }
            }
        }
    }
}

TEST(AppWatchdogSettings, NonFiniteNumbersLeaveEveryRealSetting) {
    // The two counts are left out because they ignore real numbers of any size anyway.
    const std::vector<std::string> real_keys = {
        "keyguard_recovery_cooldown_secs",
        "post_boot_grace_secs",
        "resume_prompt_tap_cooldown_secs",
        "offline_dialog_match_threshold",
        "offline_dialog_tap_cooldown_secs",
        "check_interval_secs",
        "recovery_cooldown_secs",
        "resume_after_restart_timeout_secs",
        "resume_after_restart_match_threshold",
    };
    for (const std::string& key : real_keys) {
        // Infinity is ignored rather than clamped: post_boot_grace_secs stays at its default of
        // 120, whereas a finite 601 would become 600.
        for (const double number : {nan, inf, -inf}) {
            SCOPED_TRACE(key + " = " + std::to_string(number));
            AppWatchdog watchdog(nullptr, std::make_shared<common::FakeClock>());
            Value patch = Value::object();
            patch[key] = number;  // an in-memory value; JSON text cannot carry it
            watchdog.apply_settings(patch);
            EXPECT_EQ(numbers(watchdog.settings), numbers(AppWatchdogSettings{}));
        }
    }
}

TEST(AppWatchdogSettings, NothingButTheGivenSettingsChanges) {
    AppWatchdog watchdog(nullptr, std::make_shared<common::FakeClock>());
    watchdog.state = "cooldown";
    watchdog.bad_checks = 1;
    watchdog.last_check = common::MonoTime{} + seconds(5);
    // None of these may change anything: "enabled" is not a setting and does not turn the watchdog
    // on, keys are case-sensitive, and an array or a plain string is ignored as a whole.
    for (const Value& patch :
         {Value{{"enabled", true}}, Value::object(),
          Value{{"unknown", 3}, {"Check_Interval_Secs", 1}}, Value::array({1}), Value("text")}) {
        SCOPED_TRACE(compact(patch));
        watchdog.apply_settings(patch);
        EXPECT_FALSE(watchdog.enabled());
        EXPECT_EQ(numbers(watchdog.settings), numbers(AppWatchdogSettings{}));
    }
    // Comes after the loop, which compares against untouched defaults. Changing the interval
    // leaves last_check alone, so the time already elapsed still counts towards the new interval.
    watchdog.apply_settings(Value{{"check_interval_secs", 20}, {"bad_check_threshold", 5}});
    EXPECT_EQ(watchdog.state, "cooldown");
    EXPECT_EQ(watchdog.bad_checks, 1);
    EXPECT_EQ(watchdog.last_check, common::MonoTime{} + seconds(5));
    EXPECT_EQ(watchdog.settings.check_interval_secs, 20.0);
    EXPECT_EQ(watchdog.settings.bad_check_threshold, 5);
}

resources::YamlValue yaml(const std::string& text) {
    auto parsed = resources::YamlValue::parse(text);
    // A non-fatal failure is used because the ASSERT macros need a function returning void. A
    // parse error is recorded, and the caller goes on with an empty value.
    if (!parsed)
        ADD_FAILURE() << parsed.error();
    return parsed ? *parsed : resources::YamlValue();
}

// The expected switch is kept apart from the expected settings because the enabled key is not part
// of the settings record.
struct ConfigCase {
    const char* name;
    std::string yaml;
    bool enabled;
    void (*expect)(AppWatchdogSettings&);
};

// The section passes through two readers: strict YAML ones, then the same lenient patch that
// apply_settings takes. With recover_when_out_of_focus: 1 the strict reader says false and the
// lenient one then says true, so true remains. Adding post_boot_grace_secs: .inf keeps the section
// from converting to JSON, the second step falls away and false remains. The enabled key gets the
// strict reading alone: the integer 1 is off, while the string 1 is on.
TEST(AppWatchdogConfig, TheSectionSwitchesAndSetsAsItsReadersSay) {
    using S = AppWatchdogSettings;
    const std::vector<ConfigCase> cases = {
        {"no section", "static_gem:\n  enabled: true\n", false, [](S&) {}},
        {"enabled yes", "app_watchdog:\n  enabled: yes\n", true, [](S&) {}},
        {"enabled spaced YES", "app_watchdog:\n  enabled: \" YES \"\n", true, [](S&) {}},
        {"enabled true", "app_watchdog:\n  enabled: true\n", true, [](S&) {}},
        {"enabled !!str 1", "app_watchdog:\n  enabled: !!str 1\n", true, [](S&) {}},
        {"enabled 1", "app_watchdog:\n  enabled: 1\n", false, [](S&) {}},
        {"enabled off", "app_watchdog:\n  enabled: \"off\"\n", false, [](S&) {}},
        {"no enabled", "app_watchdog:\n  check_interval_secs: 5\n", false,
         [](S& s) { s.check_interval_secs = 5; }},
        {"a boolean section", "app_watchdog: true\n", false, [](S&) {}},
        {"a sequence section", "app_watchdog: [1]\n", false, [](S&) {}},
        {"threshold raised", "app_watchdog:\n  bad_check_threshold: 0\n", false,
         [](S& s) { s.bad_check_threshold = 1; }},
        {"timeout clamped", "app_watchdog:\n  resume_after_restart_timeout_secs: 5000\n", false,
         [](S& s) { s.resume_after_restart_timeout_secs = 3600; }},
        {"a key only the settings read", "app_watchdog:\n  keyguard_recovery_enabled: \"no\"\n",
         false, [](S& s) { s.keyguard_recovery_enabled = false; }},
        {"both readers: the lenient one last", "app_watchdog:\n  recover_when_out_of_focus: 1\n",
         false, [](S& s) { s.recover_when_out_of_focus = true; }},
        {"the section does not convert: the YAML readers alone",
         "app_watchdog:\n  recover_when_out_of_focus: 1\n  post_boot_grace_secs: .inf\n", false,
         [](S& s) { s.recover_when_out_of_focus = false; }},
        {"integers beyond 32 bits held at the top",
         "app_watchdog:\n  hard_restart_after_failed_launches: 4294967297\n", false,
         [](S& s) { s.hard_restart_after_failed_launches = 2147483647; }},
        {"a count written as a real", "app_watchdog:\n  bad_check_threshold: 3.0\n", false,
         [](S&) {}},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppWatchdog watchdog(nullptr, std::make_shared<common::FakeClock>());
        // The settings are applied whether or not the section turns the watchdog on, so several
        // cases expect changed values together with a switch that is off.
        apply_app_watchdog_config(watchdog, yaml(c.yaml));
        EXPECT_EQ(watchdog.enabled(), c.enabled);
        AppWatchdogSettings expected;
        c.expect(expected);
        EXPECT_EQ(numbers(watchdog.settings), numbers(expected));
    }
}

TEST(AppWatchdogConfig, NonFiniteNumbersInTheSectionLeaveTheDefaults) {
    for (const char* key : {"check_interval_secs", "recovery_cooldown_secs",
                            "resume_after_restart_match_threshold"}) {
        for (const char* number : {".nan", ".inf", "-.inf"}) {
            SCOPED_TRACE(std::string(key) + ": " + number);
            AppWatchdog watchdog(nullptr, std::make_shared<common::FakeClock>());
            // The two spaces after the newline indent the second key, which keeps it inside the
            // section instead of making it a top-level key.
            apply_app_watchdog_config(watchdog, yaml(std::string("app_watchdog:\n  enabled: "
                                                                 "true\n  ") +
                                                     key + ": " + number + "\n"));
            // The switch is still honoured when the number beside it is unusable.
            EXPECT_TRUE(watchdog.enabled());
            EXPECT_EQ(numbers(watchdog.settings), numbers(AppWatchdogSettings{}));
        }
    }
}

TEST(AppWatchdogOperations, AnswersAsANeverBusyWatchdogAndTheSwitchChangesOnlyItself) {
    AppWatchdog watchdog(nullptr, std::make_shared<common::FakeClock>());
    // These answers are taken from a new watchdog, which starts switched off.
    EXPECT_EQ(watchdog.id(), "app_watchdog");
    EXPECT_EQ(watchdog.description(), "Keeps the game running and brings it back if interrupted.");
    EXPECT_FALSE(watchdog.busy());
    EXPECT_FALSE(watchdog.confirming());
    EXPECT_FALSE(watchdog.game_out_of_view());
    EXPECT_FALSE(watchdog.browser_visit_active());
    EXPECT_FALSE(watchdog.runs_in_battle());
    EXPECT_FALSE(watchdog.wants_to_run());
    EXPECT_FALSE(watchdog.holds_claims());
    EXPECT_FALSE(watchdog.frame_interval());
    EXPECT_FALSE(watchdog.recognition_request());
    EXPECT_FALSE(watchdog.poll_idle());

    // Marks a run in progress, so that a switch that also reset the watchdog would show. Turning
    // it on and off must keep these values; clearing them is the job of reset().
    watchdog.bad_checks = 1;
    watchdog.state = "not_running";
    watchdog.last_check = common::MonoTime{} + seconds(3);
    watchdog.set_enabled(true);
    EXPECT_TRUE(watchdog.enabled());
    watchdog.set_enabled(false);
    EXPECT_FALSE(watchdog.enabled());
    EXPECT_EQ(watchdog.bad_checks, 1);
    EXPECT_EQ(watchdog.state, "not_running");
    EXPECT_EQ(watchdog.last_check, common::MonoTime{} + seconds(3));

    const Value descriptor = watchdog.describe();
    EXPECT_EQ(descriptor["name"], "app_watchdog");
    // The descriptor embeds the same snapshot that status_snapshot() gives, so the two agree as
    // long as nothing changes between the calls.
    EXPECT_EQ(descriptor["status"], watchdog.status_snapshot());
    EXPECT_EQ(descriptor["settings"].size(), 15u);
}

TEST(AppWatchdogOperations, ResetClearsTheRunAndKeepsTheCountersAndReadings) {
    AppWatchdog watchdog(nullptr, std::make_shared<common::FakeClock>());
    const cv::Mat templ(8, 8, CV_8UC1, cv::Scalar(9));
    // Besides testing that reset() keeps templates, this lets the final snapshot show idle;
    // without a resume template it would show the waiting state.
    watchdog.resume_template = templ;
    watchdog.offline_template = templ;
    watchdog.set_enabled(true);
    watchdog.apply_settings(Value{{"check_interval_secs", 4}});
    const common::MonoTime at = common::MonoTime{} + seconds(100);
    watchdog.state = "waiting_for_resume";
    watchdog.keyguard_showing = true;
    watchdog.bad_checks = 2;
    watchdog.launch_attempts = 3;
    // Gives all seven instants a value, so that each one reset() has to clear starts out set.
    watchdog.last_keyguard_check = watchdog.last_keyguard_dismiss = watchdog.last_resume_tap =
        watchdog.last_offline_tap = watchdog.last_check = watchdog.last_recovery =
            watchdog.resume_deadline = at;
    watchdog.recoveries = 5;
    watchdog.keyguard_recoveries = 6;
    watchdog.offline_dialog_recoveries = 7;
    watchdog.resumes_after_restart = 8;
    watchdog.last_reason = "not_running";
    watchdog.last_action = "launch_app";
    watchdog.last_error = "boom";
    watchdog.foreground_package = "com.android.launcher3";
    watchdog.is_running = false;
    watchdog.device_uptime_secs = 99.0;
    watchdog.last_resume_confidence = 0.9;

    watchdog.reset();

    EXPECT_EQ(watchdog.state, "idle");
    // The keyguard reading is cleared to unknown, which the snapshot writes as null, whereas
    // is_running, the foreground package and the uptime keep their last values.
    EXPECT_FALSE(watchdog.keyguard_showing);
    EXPECT_EQ(watchdog.bad_checks, 0);
    EXPECT_EQ(watchdog.launch_attempts, 0);
    // Pointers are listed so that the loop looks at the watchdog's own fields rather than at
    // copies of the optionals.
    for (const auto* instant :
         {&watchdog.last_keyguard_check, &watchdog.last_keyguard_dismiss, &watchdog.last_resume_tap,
          &watchdog.last_offline_tap, &watchdog.last_check, &watchdog.last_recovery,
          &watchdog.resume_deadline}) {
        EXPECT_FALSE(*instant);
    }
    // What survives is the history: the recovery counters, the last reason, action and error, and
    // the remaining readings.
    EXPECT_EQ(compact(watchdog.status_snapshot()),
              R"({"bad_checks":0,"device_uptime_secs":99.0,)"
              R"("foreground_package":"com.android.launcher3","is_running":false,)"
              R"("keyguard_recoveries":6,"keyguard_showing":null,"last_action":"launch_app",)"
              R"("last_error":"boom","last_reason":"not_running","last_resume_confidence":0.9,)"
              R"("note":"","offline_dialog_recoveries":7,"recoveries":5,)"
              R"("resumes_after_restart":8,"state":"idle"})");
    // The switch, settings and templates belong to the setup, not to the run. Losing the templates
    // here would be lasting, since they are loaded at build and not read again.
    EXPECT_TRUE(watchdog.enabled());
    EXPECT_EQ(watchdog.settings.check_interval_secs, 4.0);
    EXPECT_TRUE(watchdog.offline_template);
    EXPECT_TRUE(watchdog.resume_template);
}

TEST(SecsPassed, NoInstantOrASpanOfAtLeastTheSeconds) {
    const common::MonoTime at = common::MonoTime{} + seconds(10);
    // With no earlier instant the wait counts as over, however long it is, so a first action is
    // not held back by its cooldown.
    EXPECT_TRUE(secs_passed(std::nullopt, at, 1e9));
    // The limit is inclusive: exactly 15000 ms satisfies 15.0 seconds, while 14900 ms does not.
    EXPECT_TRUE(secs_passed(at, at + std::chrono::milliseconds(15000), 15.0));
    EXPECT_FALSE(secs_passed(at, at + std::chrono::milliseconds(14900), 15.0));
    // A wait of 0 is over at the very same instant, which makes a setting of 0 mean no delay.
    EXPECT_TRUE(secs_passed(at, at, 0.0));
    // A time before the stored instant gives a negative span, which is less than even 0 seconds,
    // so the answer is false.
    EXPECT_FALSE(secs_passed(at, at - std::chrono::nanoseconds(1), 0.0));
}

}  // namespace
}  // namespace corvane::automations
