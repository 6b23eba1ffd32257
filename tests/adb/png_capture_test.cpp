/*
 * Takes screenshots through a scripted adb and checks what comes back, which commands ran and what
 * was recorded. A capture first runs exec-out and, if that gives no acceptable PNG, shell with -T;
 * line-end damage in either output is repaired. Success returns the PNG bytes and records size and
 * method, while a double failure returns one message that describes both attempts, records it and
 * logs it as a warning, once for repeated equal failures. The recorded status is shared state
 * outside the scenario, so the tests filter it by device.
 */
#include <gtest/gtest.h>

#include "adb/capture_status.hpp"
#include "adb/log_target.hpp"
#include "adb/screen_capture.hpp"
#include "capture_frames.hpp"
#include "common/log_capture.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"

namespace corvane::adb {
namespace {

using Argv = std::vector<std::string>;
using common::LogLevel;
using test::PngBuilder;

// These lists serve both as the rules' patterns and as the expected calls, so the options must
// match exactly.
const Argv exec_out = {"-s", "ABC123", "exec-out", "screencap", "-p"};
const Argv shell_v2 = {"-s", "ABC123", "shell", "-T", "screencap", "-p"};

std::vector<Argv> argvs(const test::FakeAdbScenario& scenario) {
    std::vector<Argv> out;
    for (const auto& call : scenario.calls())
        out.push_back(call.argv);
    return out;
}

// Gives JSON null when nothing is recorded or the latest entry belongs to another device, so a
// comparison with an expected object fails instead of passing on another device's status.
json::Value last_status_of(const std::string& device) {
    auto entry = last_capture_status();
    if (!entry || !*entry || (*entry)->device != device)
        return nullptr;
    return (*entry)->status;
}

TEST(CapturePng, ExecOutPngIsTakenAsItIsAndRecorded) {
    test::FakeAdbScenario scenario;
    const std::string png = PngBuilder::image(6, 4).bytes();
    scenario.write_file("frame.png", png);
    scenario.add_rule(exec_out, {{"stdout_file", "frame.png"}});
    // Listening starts before the capture; the last check then shows that a good capture logs
    // nothing under this target.
    common::LogCapture log;

    const auto captured = capture_png(" ABC123 ");
    ASSERT_TRUE(captured.has_value()) << captured.error();
    EXPECT_EQ(*captured, png);
    EXPECT_EQ(argvs(scenario), (std::vector<Argv>{exec_out}));
    EXPECT_EQ(last_status_of("ABC123"), (json::Value{{"bytes", png.size()},
                                                     {"height", 4},
                                                     {"method", "exec-out"},
                                                     {"ok", true},
                                                     {"width", 6}}));
    EXPECT_TRUE(log.lines_of(log_target).empty());
}

TEST(CapturePng, NoSerialMeansNoDashS) {
    test::FakeAdbScenario scenario;
    scenario.write_file("frame.png", PngBuilder::image(2, 2).bytes());
    scenario.add_rule({"exec-out", "screencap", "-p"}, {{"stdout_file", "frame.png"}});
    ASSERT_TRUE(capture_png("").has_value());
    EXPECT_EQ(argvs(scenario), (std::vector<Argv>{{"exec-out", "screencap", "-p"}}));
}

TEST(CapturePng, AnInvalidSerialRunsNothing) {
    test::FakeAdbScenario scenario;
    // With unmatched calls allowed, the empty call list below is what proves that the refusal came
    // before adb was started.
    scenario.allow_unmatched_calls();
    const auto captured = capture_png("-x");
    ASSERT_FALSE(captured.has_value());
    EXPECT_EQ(captured.error(), "Invalid ADB device serial: \"-x\" starts with '-'");
    EXPECT_FALSE(capture_png_bytes("-x").has_value());
    EXPECT_TRUE(scenario.calls().empty());
}

TEST(CapturePng, RepairsLineEndDamageOnEitherAttempt) {
    PngBuilder with_crlf = PngBuilder::image(5, 3);
    // The length 12 is given because the text holds a NUL, at which a plain C string would end: 7
    // letters, NUL, a, CR, LF, b. The CR LF is genuine data that a blanket repair would destroy.
    with_crlf.insert(1, {"tEXt", std::string("Comment\0a\r\nb", 12), std::nullopt, std::nullopt});
    const std::string png = PngBuilder::image(5, 3).bytes();
    const std::string clean_with_crlf = with_crlf.bytes();
    const std::string junk(65534, 'w');
    const struct {
        const char* name;
        nlohmann::json exec_out_answer;
        nlohmann::json shell_v2_answer;
        std::string expected;
        std::string method;
        std::size_t calls;
    } cases[] = {
        {"damaged exec-out", {{"stdout_file", "damaged.png"}}, nullptr, png, "exec-out", 1},
        {"damaged at offset 65,536", {{"stdout_file", "late.png"}}, nullptr, png, "exec-out", 1},
        {"damaged shell-v2",
         {{"stdout", "error"}, {"exit", 1}},
         {{"stdout_file", "damaged.png"}},
         png,
         "shell-v2",
         2},
        {"a clean PNG holding CR LF is untouched",
         {{"stdout_file", "clean_crlf.png"}},
         nullptr,
         clean_with_crlf,
         "exec-out",
         1},
        {"a PNG from a failed exit is not taken",
         {{"stdout_file", "clean.png"}, {"exit", 1}},
         {{"stdout_file", "damaged.png"}},
         png,
         "shell-v2",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeAdbScenario scenario;
        scenario.write_file("clean.png", png);
        // The PNG signature itself holds a CR LF and a further LF, so this damage already hits the
        // first eight bytes.
        scenario.write_file("damaged.png", test::crlf_damage(png));
        // The damaged signature starts at 65,536 once the junk's own line feed is doubled.
        scenario.write_file("late.png", test::crlf_damage(junk + "\n" + png));
        scenario.write_file("clean_crlf.png", clean_with_crlf);
        scenario.add_rule(exec_out, c.exec_out_answer);
        // A null answer means that the second attempt must not happen: it gets no rule, and the
        // expected call count is 1.
        if (!c.shell_v2_answer.is_null())
            scenario.add_rule(shell_v2, c.shell_v2_answer);
        const auto captured = capture_png("ABC123");
        ASSERT_TRUE(captured.has_value()) << captured.error();
        EXPECT_EQ(*captured, c.expected);
        EXPECT_EQ(scenario.calls().size(), c.calls);
        EXPECT_EQ(last_status_of("ABC123").value("method", ""), c.method);
    }
}

TEST(CapturePng, DamageBeyondTheWindowIsNotRepaired) {
    test::FakeAdbScenario scenario;
    const std::string png = PngBuilder::image(5, 3).bytes();
    // 65,535 letters and a doubled line feed put the signature at 65,537, one past the last offset
    // searched. After repair it would stand at 65,536, so the limit applies to the offset in the
    // damaged output.
    scenario.write_file("later.png", test::crlf_damage(std::string(65535, 'w') + "\n" + png));
    scenario.add_rule(exec_out, {{"stdout_file", "later.png"}});
    scenario.add_rule(shell_v2, {{"exit", 1}});
    EXPECT_FALSE(capture_png("ABC123").has_value());
}

TEST(CapturePng, BothFailingNamesBothAttemptsAndWarnsOnce) {
    test::FakeAdbScenario scenario;
    scenario.add_rule(exec_out, {{"stdout", "hello world\n"}});
    scenario.add_rule(shell_v2, {{"stderr", "error: closed\n"}, {"exit", 1}});
    common::LogCapture log;
    // The line feed that ends "hello world" counts among the 12 bytes and is shown as a dot, while
    // the one that ends standard error is trimmed away.
    const std::string message =
        "Screen capture returned no complete PNG (exec-out: success=true, 12 bytes, prefix=\"hello "
        "world.\", stderr=; "
        "shell-v2: success=false, 0 bytes, prefix=\"\", stderr=error: closed)";

    // The second round runs both commands again and returns the same message, but adds no second
    // warning to the log.
    for (int i = 0; i < 2; ++i) {
        const auto captured = capture_png("ABC123");
        ASSERT_FALSE(captured.has_value());
        EXPECT_EQ(captured.error(), message);
    }
    EXPECT_EQ(argvs(scenario), (std::vector<Argv>{exec_out, shell_v2, exec_out, shell_v2}));
    EXPECT_EQ(last_status_of("ABC123"), (json::Value{{"error", message}, {"ok", false}}));
    EXPECT_EQ(log.count(LogLevel::warn, log_target, message), 1u);
    EXPECT_EQ(log.lines_of(log_target).size(), 1u);
    EXPECT_FALSE(capture_png_bytes("ABC123").has_value());
}

// An IHDR that declares a huge image is refused before anything would decode its pixels.
TEST(CapturePng, RefusesAnImplausibleSize) {
    test::FakeAdbScenario scenario;
    PngBuilder huge = PngBuilder::image(2, 2);
    // 30000 x 30000 is 900,000,000 pixels, far above 2^26, and each side is above 16384. The chunk
    // is swapped whole, so the size is what fails and not the checksum.
    huge.chunks[huge.index_of("IHDR")] = test::ihdr_chunk(30000, 30000);
    scenario.write_file("huge.png", huge.bytes());
    scenario.add_rule(exec_out, {{"stdout_file", "huge.png"}});
    scenario.add_rule(shell_v2, {{"stdout_file", "huge.png"}});

    const auto captured = capture_png("ABC123");
    ASSERT_FALSE(captured.has_value());
    EXPECT_EQ(captured.error(),
              "Screen capture returned no complete PNG (exec-out: implausible size 30000x30000; "
              "shell-v2: implausible size 30000x30000)");
    EXPECT_EQ(last_status_of("ABC123"), (json::Value{{"error", captured.error()}, {"ok", false}}));
}

TEST(CapturePng, NotesQuoteThePrefixAndCutStderrByCharacters) {
    test::FakeAdbScenario scenario;
    // Each é takes two bytes in UTF-8: 300 of them are 600 bytes, cut to 240 characters or 480
    // bytes. Cutting by bytes could split a character.
    std::string accented;
    for (int i = 0; i < 300; ++i)
        accented += "\u00e9";
    // 90 bytes: a quote, a backslash, a tab, a byte above 126, then letters.
    std::string odd = "\"\\\t\xff" + std::string(86, 'a');
    scenario.add_rule(exec_out, {{"stdout_hex", ""}, {"stderr", "  " + accented + "\n"}});
    scenario.add_rule(shell_v2, {{"stdout_file", "odd.bin"}});
    scenario.write_file("odd.bin", odd);

    const auto captured = capture_png("ABC123");
    ASSERT_FALSE(captured.has_value());
    std::string first_240;
    for (int i = 0; i < 240; ++i)
        first_240 += "\u00e9";
    // The prefix covers 80 bytes counted before escaping: quote, backslash, tab, 0xff and 76
    // letters. Quote and backslash gain a backslash; the other two become dots.
    EXPECT_EQ(
        captured.error(),
        "Screen capture returned no complete PNG (exec-out: success=true, 0 bytes, prefix=\"\", "
        "stderr=" +
            first_240 + "; shell-v2: success=true, 90 bytes, prefix=\"\\\"\\\\.." +
            std::string(76, 'a') + "\", stderr=)");
}

TEST(CapturePng, ARunnerFailureIsNotedWithItsLabel) {
    test::FakeAdbScenario scenario;
    // 67,108,865 bytes, one above 64 MiB. The runner's failure ends the first attempt, not the
    // capture: the shell command is still tried.
    scenario.add_rule(exec_out, {{"stdout_fill", {{"byte", 65}, {"count", 64 * 1024 * 1024 + 1}}}});
    scenario.add_rule(shell_v2, {{"exit", 1}});
    const auto captured = capture_png("ABC123");
    ASSERT_FALSE(captured.has_value());
    // A loaded sanitizer build can reach the 7 s deadline before 64 MiB have passed; either way
    // the runner's own text is noted under the attempt's label.
    const std::string rest = "; shell-v2: success=false, 0 bytes, prefix=\"\", stderr=)";
    EXPECT_TRUE(
        captured.error() ==
            "Screen capture returned no complete PNG (exec-out: Command output exceeded 64 MiB" +
                rest ||
        captured.error() ==
            "Screen capture returned no complete PNG (exec-out: Command timed out after 7.0s" +
                rest)
        << captured.error();
}

}  // namespace
}  // namespace corvane::adb
