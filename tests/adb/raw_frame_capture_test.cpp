/*
 * Exercises capturing Android screen frames as gzip-compressed raw output, with PNG taking over
 * when raw fails. Rules script the answers of a fake adb, frame() runs a capture against the
 * world's own fallback map and clock, and the checks read the result, the map entry, the log lines
 * and the recorded calls. Three raw failures in a row put a device in PNG mode for a delay; once
 * it has passed, one re-probe either returns to raw or sets the next delay. Scripted sequences are
 * consumed in order, so the number and order of frames in a test matter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "adb/capture_fallback.hpp"
#include "adb/capture_status.hpp"
#include "adb/devices.hpp"
#include "adb/log_target.hpp"
#include "adb/screen_capture.hpp"
#include "capture_frames.hpp"
#include "common/log_capture.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/poison.hpp"

namespace corvane::adb {
namespace {

using namespace std::chrono_literals;
using Argv = std::vector<std::string>;
using common::LogLevel;
using nlohmann::json;

// The pipeline is a single argument, so the device's shell runs it and the pixels cross the
// connection already compressed.
const Argv raw_argv = {"-s", "ABC123", "exec-out", "screencap | gzip -1"};
// First PNG attempt. A rule for it has to exist wherever a raw failure is still expected to yield
// a frame.
const Argv png_argv = {"-s", "ABC123", "exec-out", "screencap", "-p"};
// Second PNG attempt, made when the exec-out one fails; -T turns off the pty. A test that wants
// the whole PNG path to fail must let both commands fail.
const Argv shell_v2_argv = {"-s", "ABC123", "shell", "-T", "screencap", "-p"};

// A monotonic clock the test moves; every reading also moves it 1 ms on, so that the instants
// taken before and after a command differ.
class SteppingClock final : public common::Clock {
public:
    // Adds the millisecond before returning, so the first reading is 1000 h + 1 ms and two
    // readings are never equal while nobody moves the clock back. The large base keeps instants
    // positive when a test advances by a negative duration.
    common::MonoTime now_mono() const override {
        return common::MonoTime{} + 1000h + common::Duration(nanos_ += 1'000'000);
    }
    common::WallTime now_wall() const override { return {}; }
    void sleep_for(common::Duration duration) override { advance(duration); }
    // Evaluates the condition once and returns at once. The lock, the deadline and the clock's
    // time are left untouched, so nothing here can block a test.
    bool wait_until(std::unique_lock<std::mutex>&, std::condition_variable&, common::MonoTime,
                    const std::function<bool()>& ready) override {
        return ready();
    }
    // Accepts negative durations too, which the doubling test uses to undo a step.
    void advance(common::Duration duration) { nanos_ += duration.count(); }

private:
    // Mutable because the const now_mono() moves it, atomic because some tests capture from two
    // threads with the same clock.
    mutable std::atomic<std::int64_t> nanos_{0};
};

// One test's world: an empty fallback map, the stepping clock, fake adb with frames on file.
struct RawCaptureWorld {
    test::FakeAdbScenario scenario;
    // Map and clock stand before context because members are initialised in declaration order and
    // context is built from both. Every world has its own pair, so failure counts and delays don't
    // leak between tests.
    CaptureFallbackMap map;
    SteppingClock clock;
    // Without a serial the default device comes from fake adb's "devices -l".
    RawCaptureContext context{map, clock, &adb::default_device};
    common::LogCapture log;
    const std::string png = test::PngBuilder::image(5, 3).bytes();
    // 6 x 2 pixels of 4 bytes each make 48 bytes, the size expected in the recorded status.
    const test::RawFrameSpec spec{.width = 6, .height = 2};

    // Rules name these files in "stdout_file", so they are written before any rule can be
    // answered. bad.gz holds the same frame with a damaged checksum: the stream starts as gzip and
    // fails only in the decoder.
    RawCaptureWorld() {
        scenario.write_file("frame.raw", test::raw_frame(spec));
        scenario.write_file("frame.png", png);
        scenario.write_file("bad.gz",
                            test::damaged_gzip(test::raw_frame(spec), test::GzipDamage::crc));
    }

    // Counts exact matches of the whole argument list; a call with and one without "-s ABC123" are
    // different. It reads the calls afresh each time, so a test can poll it while another thread
    // captures.
    std::size_t count(const Argv& argv) const {
        std::size_t n = 0;
        for (const auto& call : scenario.calls())
            n += call.argv == argv ? 1 : 0;
        return n;
    }

    // Keeps only lines logged under the adb target, in order. Pairing level and message lets one
    // comparison check both, and last-line checks rely on no other target's lines getting in.
    std::vector<std::pair<LogLevel, std::string>> lines() const {
        std::vector<std::pair<LogLevel, std::string>> out;
        for (const auto& line : log.lines_of(log_target))
            out.emplace_back(line.level, line.message);
        return out;
    }

    // Captures through the world's context rather than the process-wide state. Tests that pass an
    // empty serial exercise the lookup of the default device.
    common::Result<ScreenCapture> frame(std::string_view serial = "ABC123") {
        return capture_raw_frame(serial, context);
    }
};

// Deriving from the world lets test bodies use its members directly and pass *this to helpers that
// take a RawCaptureWorld. A new fixture per test gives a new map, clock and scenario.
struct RawCaptureFixture : testing::Test, RawCaptureWorld {};

// Debug line logged for a raw failure that doesn't yet switch the device to PNG; the switch itself
// is logged as a warning with different text.
std::string failed(std::string_view error) {
    return "Screen capture on ABC123: gzip raw capture failed: " + std::string(error);
}

TEST_F(RawCaptureFixture, ARawFrameCarriesThePixelsAndIsRecorded) {
    scenario.add_rule(raw_argv, {{"stdout_file", "frame.raw"}});
    // The padded serial must be trimmed before the command is built, otherwise the rule for
    // raw_argv would not match.
    const auto captured = frame(" ABC123 ");
    ASSERT_TRUE(captured.has_value()) << captured.error();
    EXPECT_EQ(captured->device, "ABC123");
    const auto* raw = std::get_if<RawImage>(&captured->image);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(raw->pixels().begin(), raw->pixels().end()),
              test::raw_frame_pixels(spec));
    EXPECT_EQ(raw->width, 6u);
    EXPECT_EQ(raw->height, 2u);
    EXPECT_EQ(raw->layout, PixelLayout::rgba);
    // Set only when a PNG replaced a raw attempt that failed within the same call.
    EXPECT_FALSE(captured->fallback_started_at.has_value());
    // One call in total: neither a device listing nor a PNG command runs beside a working raw
    // capture with a given serial.
    EXPECT_EQ(scenario.calls().size(), 1u);
    const auto status = last_capture_status();
    // Checks both the outer and the inner value, since the lines below dereference twice.
    ASSERT_TRUE(status && *status);
    EXPECT_EQ((*status)->device, "ABC123");
    EXPECT_EQ((*status)->status, (json{{"bytes", 48},
                                       {"height", 2},
                                       {"method", "exec-out-gzip"},
                                       {"ok", true},
                                       {"width", 6}}));
    // A success for a device without earlier failures creates no entry, so the map holds only
    // devices that have had trouble.
    EXPECT_FALSE(map.entry("ABC123").has_value());
    EXPECT_TRUE(lines().empty());
}

// The start messages come first on stderr and the real error last. Only "error: device offline"
// may reach the log, while the PNG rule still supplies the frame.
TEST_F(RawCaptureFixture, AdbsServerStartLinesAreNotPartOfTheFailure) {
    scenario.add_rule(raw_argv, {{"stderr",
                                  "* daemon not running; starting now at tcp:5037\n"
                                  "* daemon started successfully\nerror: device offline\n"},
                                 {"exit", 1}});
    scenario.add_rule(png_argv, {{"stdout_file", "frame.png"}});
    ASSERT_TRUE(frame().has_value());
    EXPECT_EQ(lines().back(),
              (std::pair<LogLevel, std::string>{
                  LogLevel::debug, failed("raw capture failed: error: device offline")}));
}

// The serial looks like an option and would be read as one by adb. The empty call list shows that
// it is refused before any command starts, PNG included.
TEST_F(RawCaptureFixture, AnInvalidSerialRunsNothing) {
    scenario.allow_unmatched_calls();
    const auto captured = frame("-s");
    ASSERT_FALSE(captured.has_value());
    EXPECT_EQ(captured.error(), "Invalid ADB device serial: \"-s\" starts with '-'");
    EXPECT_TRUE(scenario.calls().empty());
}

// Each case plays two fixed failures and then its own third one, which alone decides the delay.
// Output without a gzip stream earns 600 s, but only if PNG works at that moment; if PNG fails as
// well, and for exits, decoder errors and runner errors, it is 30 s.
TEST(RawCaptureFallback, TheThirdFailureSwitchesToPngForTheDelayItsKindEarns) {
    const std::string huge = std::to_string(64 * 1024 * 1024 + 1);
    const struct {
        const char* name;
        json raw_answer;  // the third failure's answer; the first two fail with no gzip stream
        // Also decides the expected outcome: an answer with "stdout_file" must give a frame on all
        // three calls, one without it must give an error on all three.
        json png_answer;
        std::string error;
        // Checked twice, as the number in the warning and as the delay stored in the map.
        int secs;
    } cases[] = {
        {"output failure, PNG works",
         {{"stdout", "garbage"}},
         {{"stdout_file", "frame.png"}},
         "raw capture returned no gzip stream",
         600},
        {"output failure, PNG fails too",
         {{"stdout", "garbage"}},
         {{"exit", 1}},
         "raw capture returned no gzip stream",
         30},
        {"non-zero exit",
         {{"stderr", "screencap: error\n"}, {"exit", 1}},
         {{"stdout_file", "frame.png"}},
         "raw capture failed: screencap: error",
         30},
        {"decoder error",
         {{"stdout_file", "bad.gz"}},
         {{"stdout_file", "frame.png"}},
         "raw capture is not intact: incorrect data check",
         30},
        {"runner error",
         {{"stdout_fill", {{"byte", 0}, {"count", 64 * 1024 * 1024 + 1}}}},
         {{"stdout_file", "frame.png"}},
         "Command output exceeded 64 MiB",
         30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world per case, because a failure count or PNG delay left by the previous case
        // would shift the point of the switch.
        RawCaptureWorld world;
        world.scenario.add_rule(
            raw_argv,
            {{"sequence",
              json::array({{{"stdout", "garbage"}}, {{"stdout", "garbage"}}, c.raw_answer})}});
        world.scenario.add_rule(png_argv, c.png_answer);
        // Makes the second PNG attempt fail too, so that in the case where PNG fails the frame
        // really ends in an error.
        world.scenario.add_rule(shell_v2_argv, {{"exit", 1}});
        for (int i = 0; i < 3; ++i) {
            const auto captured = world.frame();
            ASSERT_EQ(captured.has_value(), c.png_answer.contains("stdout_file"));
            if (captured) {
                EXPECT_TRUE(std::holds_alternative<PngImage>(captured->image));
                ASSERT_TRUE(captured->fallback_started_at.has_value());
                // Strictly earlier, which works because each clock reading moves the clock by 1
                // ms.
                EXPECT_LT(*captured->fallback_started_at, captured->captured_at);
            }
        }
        // Two debug lines for failures one and two, then a single warning for the third. The
        // warning carries the third failure's error, not that of the first two.
        std::vector<std::pair<LogLevel, std::string>> expected = {
            {LogLevel::debug, failed("raw capture returned no gzip stream")},
            {LogLevel::debug, failed("raw capture returned no gzip stream")},
            {LogLevel::warn,
             "Screen capture on ABC123: gzip raw capture failed 3 times in a row, using PNG; "
             "retrying "
             "gzip in " +
                 std::to_string(c.secs) + "s: " + c.error},
        };
        // A loaded sanitizer build can reach the 7 s deadline before 64 MiB have passed: also a
        // runner error, with the same 30 s.
        if (c.error == "Command output exceeded 64 MiB" && !world.lines().empty() &&
            world.lines().back().second.ends_with("Command timed out after 7.0s"))
            expected.back().second.replace(expected.back().second.rfind(c.error), c.error.size(),
                                           "Command timed out after 7.0s");
        const auto lines = world.lines();
        // A failing PNG adds its own warning; the fallback's lines are the ones under test.
        std::vector<std::pair<LogLevel, std::string>> fallback_lines;
        for (const auto& line : lines)
            if (line.second.starts_with("Screen capture on"))
                fallback_lines.push_back(line);
        EXPECT_EQ(fallback_lines, expected);
        const auto entry = world.map.entry("ABC123");
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->png_delay, std::chrono::seconds(c.secs));
        // The switch resets the count; from here on png_delay, not the count, says that the device
        // is in PNG mode.
        EXPECT_EQ(entry->consecutive_failures, 0u);
    }
}

// Puts ABC123 in PNG mode for 30 s with three non-zero exits.
void fail_three_times(RawCaptureWorld& world) {
    // Each frame has a value although raw failed, so callers must have added a working PNG rule. A
    // failing ASSERT_TRUE leaves only this helper; the calling test runs on.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(world.frame().has_value());
}

TEST_F(RawCaptureFixture, WhilePngOnlyNoRawCommandRunsAndPngFailuresLeaveTheStateAlone) {
    scenario.add_rule(raw_argv, {{"exit", 1}});
    // The first three PNG answers go to fail_three_times(), the fourth to the frame after 29 s and
    // the fifth, a failure, to the last frame. An extra capture in between would shift them.
    scenario.add_rule(png_argv, {{"sequence", json::array({{{"stdout_file", "frame.png"}},
                                                           {{"stdout_file", "frame.png"}},
                                                           {{"stdout_file", "frame.png"}},
                                                           {{"stdout_file", "frame.png"}},
                                                           {{"exit", 1}}})}});
    scenario.add_rule(shell_v2_argv, {{"exit", 1}});
    fail_three_times(*this);
    // Snapshot taken after the switch, to compare field by field once a PNG has failed.
    const auto before = map.entry("ABC123");
    ASSERT_TRUE(before && before->png_delay);

    // 29 s plus a few milliseconds of clock readings stays below the 30 s delay, so no re-probe is
    // due.
    clock.advance(29s);
    const auto png_only = frame();
    ASSERT_TRUE(png_only.has_value());
    EXPECT_TRUE(std::holds_alternative<PngImage>(png_only->image));
    // No raw command was attempted in this call, hence no fallback began, although the image is a
    // PNG.
    EXPECT_FALSE(png_only->fallback_started_at.has_value());
    EXPECT_EQ(png_only->device, "ABC123");

    const auto failing = frame();
    ASSERT_FALSE(failing.has_value());
    EXPECT_TRUE(failing.error().starts_with(
        "Screen capture returned no complete PNG (exec-out: success=false"));
    // Still the three calls that caused the switch: neither PNG-only frame tried raw, not even the
    // one whose PNG failed.
    EXPECT_EQ(count(raw_argv), 3u);
    const auto after = map.entry("ABC123");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->png_delay, before->png_delay);
    EXPECT_EQ(after->png_until, before->png_until);
    EXPECT_EQ(after->consecutive_failures, before->consecutive_failures);
}

// Five answers serve ten raw calls, since the last answer of a sequence repeats. The 4 s answer is
// cut off in real time, whatever the stepping clock shows.
TEST_F(RawCaptureFixture, FailingReprobesDoubleTheDelayUpTo1800s) {
    // The first re-probe is slower than its 2.5 s deadline; later ones exit 1.
    scenario.add_rule(raw_argv, {{"sequence", json::array({{{"exit", 1}},
                                                           {{"exit", 1}},
                                                           {{"exit", 1}},
                                                           {{"delay_ms", 4000}},
                                                           {{"stderr", "no"}, {"exit", 1}}})}});
    scenario.add_rule(png_argv, {{"stdout_file", "frame.png"}});
    fail_three_times(*this);
    log.clear();

    // Starting from 30 s each failure doubles the delay: 60, 120, 240, 480, 960. The next would be
    // 1920 and is capped at 1800, where it then stays.
    std::vector<int> expected_delays = {60, 120, 240, 480, 960, 1800, 1800};
    common::Duration delay = 30s;
    for (std::size_t i = 0; i < expected_delays.size(); ++i) {
        // Advances by exactly the delay last announced, which is enough to make the re-probe due.
        clock.advance(delay);
        // The failed re-probe still returns a frame, because the same call goes on to PNG.
        ASSERT_TRUE(frame().has_value());
        const std::string error =
            i == 0 ? "Command timed out after 2.5s" : "raw capture failed: no";
        EXPECT_EQ(lines().back(),
                  (std::pair<LogLevel, std::string>{
                      LogLevel::info,
                      "Screen capture on ABC123: gzip raw capture still failing, staying "
                      "on PNG; next retry in " +
                          std::to_string(expected_delays[i]) + "s: " + error}));
        delay = std::chrono::seconds(expected_delays[i]);
        // Between re-probes only PNG frames are taken.
        clock.advance(delay / 2);
        ASSERT_TRUE(frame().has_value());
        // Takes the half step back so that the next round moves the clock by one full delay, not
        // one and a half; a re-probe that came due too late would otherwise go unnoticed.
        clock.advance(-delay / 2);
    }
    // 3 + 7 = 10: one raw call per round, none from the frames taken halfway.
    EXPECT_EQ(count(raw_argv), 3u + expected_delays.size());
}

// Three exits give 30 s, and doubling alone would give 60 s. The re-probe fails by its output
// while PNG works, so the minimum of 600 s applies instead.
TEST_F(RawCaptureFixture, AnOutputFailureOnReprobeWaitsAtLeast600s) {
    scenario.add_rule(
        raw_argv,
        {{"sequence",
          json::array(
              {{{"exit", 1}}, {{"exit", 1}}, {{"exit", 1}}, {{"stdout", "not a stream"}}})}});
    scenario.add_rule(png_argv, {{"stdout_file", "frame.png"}});
    fail_three_times(*this);
    clock.advance(30s);
    ASSERT_TRUE(frame().has_value());
    EXPECT_EQ(lines().back().second,
              "Screen capture on ABC123: gzip raw capture still failing, staying on PNG; next "
              "retry in 600s: raw capture returned no gzip stream");
}

TEST_F(RawCaptureFixture, AWorkingReprobeReturnsToRawAndAQuickRelapseStartsAtTwiceTheDelay) {
    // Three failures (30 s), a working re-probe, three failures soon after (60 s), a working
    // re-probe, then three failures after 1800 s of raw (30 s again).
    json answers = json::array();
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 3; ++i)
            answers.push_back({{"exit", 1}});
        answers.push_back({{"stdout_file", "frame.raw"}});
    }
    // Eleven of the twelve answers are used: three failures and a success, twice, then three
    // failures.
    scenario.add_rule(raw_argv, {{"sequence", answers}});
    scenario.add_rule(png_argv, {{"stdout_file", "frame.png"}});

    fail_three_times(*this);
    clock.advance(30s);
    const auto probe = frame();
    ASSERT_TRUE(probe.has_value());
    EXPECT_TRUE(std::holds_alternative<RawImage>(probe->image));
    EXPECT_EQ(lines().back(),
              (std::pair<LogLevel, std::string>{
                  LogLevel::info, "Screen capture on ABC123: gzip raw capture works again"}));
    auto entry = map.entry("ABC123");
    ASSERT_TRUE(entry.has_value());
    // Back on raw the current delay is cleared, but the old one stays as previous_delay so that a
    // relapse can be recognised.
    EXPECT_FALSE(entry->png_delay.has_value());
    EXPECT_EQ(entry->previous_delay, common::Duration(30s));

    // Just short of 1800 s since raw came back, even with the milliseconds added by readings, so
    // the relapse counts as quick and starts at 2 x 30 = 60 s.
    clock.advance(1799s);
    fail_three_times(*this);
    EXPECT_TRUE(lines().back().second.find("retrying gzip in 60s") != std::string::npos)
        << lines().back().second;

    clock.advance(60s);
    ASSERT_TRUE(frame().has_value());  // works again; previous delay 60 s
    // Now 1800 s have passed, the previous 60 s no longer count and the delay starts at 30 s, not
    // 120 s.
    clock.advance(1800s);
    fail_three_times(*this);
    EXPECT_TRUE(lines().back().second.find("retrying gzip in 30s") != std::string::npos)
        << lines().back().second;
}

// The entry outlives the first successes because its previous delay still matters for a relapse.
// The last answer repeats, so the re-probe and both later frames succeed as raw.
TEST_F(RawCaptureFixture, ARawSuccessDropsTheEntryOnlyWhenItsLastPngSpellIsOld) {
    scenario.add_rule(
        raw_argv,
        {{"sequence",
          json::array(
              {{{"exit", 1}}, {{"exit", 1}}, {{"exit", 1}}, {{"stdout_file", "frame.raw"}}})}});
    scenario.add_rule(png_argv, {{"stdout_file", "frame.png"}});

    ASSERT_TRUE(frame().has_value());  // one failure: an entry without a previous delay
    ASSERT_TRUE(map.entry("ABC123").has_value());
    ASSERT_TRUE(frame().has_value());
    ASSERT_TRUE(frame().has_value());
    clock.advance(30s);
    ASSERT_TRUE(frame().has_value());  // the re-probe works
    clock.advance(1000s);
    ASSERT_TRUE(frame().has_value());  // 1000 s after: kept
    EXPECT_TRUE(map.entry("ABC123").has_value());
    // 1000 s + 800 s reach the same 1800 s limit after which a relapse would start from 30 s
    // again, so the entry has nothing left to tell.
    clock.advance(800s);
    ASSERT_TRUE(frame().has_value());  // 1800 s after: gone
    EXPECT_FALSE(map.entry("ABC123").has_value());
}

// With no previous delay there is nothing to remember for a relapse, so one success removes the
// entry at once and the failure count with it.
TEST_F(RawCaptureFixture, AFailureWithoutPreviousDelayIsForgottenOnSuccess) {
    scenario.add_rule(raw_argv,
                      {{"sequence", json::array({{{"exit", 1}}, {{"stdout_file", "frame.raw"}}})}});
    scenario.add_rule(png_argv, {{"stdout_file", "frame.png"}});
    ASSERT_TRUE(frame().has_value());
    EXPECT_EQ(map.entry("ABC123")->consecutive_failures, 1u);
    ASSERT_TRUE(frame().has_value());
    EXPECT_FALSE(map.entry("ABC123").has_value());
}

// The fourth raw answer takes 1.5 s of real time: long enough for a second caller to arrive, yet
// below the 2.5 s deadline of a re-probe.
TEST_F(RawCaptureFixture, OnlyOneCallerReprobes) {
    scenario.add_rule(
        raw_argv,
        {{"sequence", json::array({{{"exit", 1}},
                                   {{"exit", 1}},
                                   {{"exit", 1}},
                                   {{"stdout_file", "frame.raw"}, {"delay_ms", 1500}}})}});
    scenario.add_rule(png_argv, {{"stdout_file", "frame.png"}});
    fail_three_times(*this);
    clock.advance(30s);

    std::thread prober([this] { EXPECT_TRUE(frame().has_value()); });
    // Waits until the re-probe's command is on record; a second frame started earlier could become
    // the prober itself.
    while (count(raw_argv) < 4)
        std::this_thread::sleep_for(5ms);
    const auto second = frame();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(std::holds_alternative<PngImage>(second->image));
    prober.join();
    // Counted after the join: the second caller took a PNG instead of waiting or running a fifth
    // raw command.
    EXPECT_EQ(count(raw_argv), 4u);
}

// SLOW needs 3 s, below the 7 s deadline for raw captures, so it succeeds. QUICK must finish in
// the meantime, which it couldn't if a lock were held across the running command.
TEST_F(RawCaptureFixture, ASlowDeviceDoesNotHoldUpAnother) {
    scenario.add_rule({"-s", "SLOW", "exec-out", "screencap | gzip -1"},
                      {{"stdout_file", "frame.raw"}, {"delay_ms", 3000}});
    scenario.add_rule({"-s", "QUICK", "exec-out", "screencap | gzip -1"},
                      {{"stdout_file", "frame.raw"}});

    std::thread slow([this] { EXPECT_TRUE(frame("SLOW").has_value()); });
    // Makes sure SLOW's call is recorded first, since the checks below take calls[0] as the slow
    // one.
    while (scenario.calls().empty())
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(frame("QUICK").has_value());
    // The slow call is still running when the quick one has finished.
    const auto calls = scenario.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].end.has_value());
    EXPECT_TRUE(calls[1].end.has_value());
    slow.join();
}

// Command behind the lookup of the default device; counting it shows how often a lookup happened.
const Argv list_argv = {"devices", "-l"};
const std::string one_ready_device =
    "List of devices attached\nABC123 device usb:1-1 model:Pixel_7\n";

// With an empty map the raw command runs first, without "-s", and only its failure triggers the
// lookup. The PNG command and the entry then use the serial that was found.
TEST_F(RawCaptureFixture, WithoutASerialTheFirstFailureResolvesTheDefaultDevice) {
    scenario.add_rule(list_argv, {{"stdout", one_ready_device}});
    scenario.add_rule({"exec-out", "screencap | gzip -1"}, {{"exit", 1}});
    scenario.add_rule(raw_argv, {{"exit", 1}});
    scenario.add_rule(png_argv, {{"stdout_file", "frame.png"}});

    const auto first = frame("");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->device, "ABC123");
    EXPECT_EQ(lines().back(),
              (std::pair<LogLevel, std::string>{LogLevel::debug, failed("raw capture failed: ")}));
    auto entry = map.entry("ABC123");
    ASSERT_TRUE(entry.has_value());
    // The failure of the command without a serial creates the entry but isn't counted against the
    // device. Three more failures, now with "-s ABC123", are therefore needed for the switch.
    EXPECT_EQ(entry->consecutive_failures, 0u);
    EXPECT_EQ(count({"exec-out", "screencap | gzip -1"}), 1u);
    EXPECT_EQ(count(list_argv), 1u);

    // With an entry in the map every frame without a serial asks for the default device first.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(frame("").has_value());
    EXPECT_EQ(count(raw_argv), 3u);
    // One lookup after the first failure plus one before each of the three later frames.
    EXPECT_EQ(count(list_argv), 4u);
    EXPECT_EQ(lines().back().first, LogLevel::warn);
    EXPECT_TRUE(map.entry("ABC123")->png_delay.has_value());
    EXPECT_FALSE(map.entry("").has_value());
}

// The first lookup finds no device, so the failure is filed under the empty key. That entry makes
// the second frame look up first; it finds ABC123, captures raw from it and leaves nothing under
// the empty key.
TEST_F(RawCaptureFixture, AFoundDefaultDeviceTakesOverTheEmptyKey) {
    scenario.add_rule(list_argv,
                      {{"sequence", json::array({{{"stdout", "List of devices attached\n"}},
                                                 {{"stdout", one_ready_device}}})}});
    scenario.add_rule({"exec-out", "screencap | gzip -1"}, {{"exit", 1}});
    scenario.add_rule({"exec-out", "screencap", "-p"}, {{"stdout_file", "frame.png"}});
    scenario.add_rule(raw_argv, {{"stdout_file", "frame.raw"}});

    const auto unresolved = frame("");
    ASSERT_TRUE(unresolved.has_value());
    EXPECT_EQ(unresolved->device, "");
    EXPECT_TRUE(map.entry("").has_value());

    const auto resolved = frame("");
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->device, "ABC123");
    EXPECT_TRUE(std::holds_alternative<RawImage>(resolved->image));
    EXPECT_FALSE(map.entry("").has_value());
}

// Every lookup comes back without a device, so all three failures are counted under the empty key
// and the third one switches, unlike the case where a device is found after the first failure.
TEST_F(RawCaptureFixture, WithoutAnyDeviceTheLabelSaysTheDefaultDevice) {
    scenario.add_rule(list_argv, {{"stdout", "List of devices attached\n"}});
    scenario.add_rule({"exec-out", "screencap | gzip -1"}, {{"exit", 1}});
    scenario.add_rule({"exec-out", "screencap", "-p"}, {{"stdout_file", "frame.png"}});
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(frame("").has_value());
    EXPECT_EQ(lines().back(),
              (std::pair<LogLevel, std::string>{
                  LogLevel::warn,
                  "Screen capture on the default device: gzip raw capture failed 3 times "
                  "in a row, using PNG; retrying gzip in 30s: raw capture failed: "}));
    EXPECT_TRUE(map.entry("")->png_delay.has_value());
}

// The process-wide form looks the default device up too: whatever an earlier test left in the
// process's map, a frame without a serial ends up under the only listed device.
TEST(ProcessRawCapture, WithoutASerialUsesTheListedDevice) {
    RawCaptureWorld world;
    world.scenario.add_rule(list_argv, {{"stdout", one_ready_device}});
    // Both raw forms need a rule: which one runs depends on whether the process's map already has
    // an entry.
    world.scenario.add_rule({"exec-out", "screencap | gzip -1"}, {{"exit", 1}});
    world.scenario.add_rule(raw_argv, {{"exit", 1}});
    world.scenario.add_rule(png_argv, {{"stdout_file", "frame.png"}});
    const auto captured = capture_raw_frame("");
    ASSERT_TRUE(captured.has_value()) << captured.error();
    EXPECT_EQ(captured->device, "ABC123");
    // A lower bound, because the process's map and its state are shared with other tests; the
    // lookup happens either before raw or after its failure.
    EXPECT_GE(world.count(list_argv), 1u);
}

// Each answer that delivers an image takes 200 ms, so the middle of its command lies at least 100
// ms after the start and 100 ms before the end of the call.
TEST_F(RawCaptureFixture, CapturedAtIsTheMiddleOfTheCommand) {
    scenario.add_rule(raw_argv,
                      {{"sequence", json::array({{{"stdout_file", "frame.raw"}, {"delay_ms", 200}},
                                                 {{"exit", 1}}})}});
    scenario.add_rule(png_argv, {{"stdout_file", "frame.png"}, {"delay_ms", 200}});
    // Uses the real clock since the results are compared with steady_clock. The lookup is left
    // empty, as the serial is given.
    const RawCaptureContext real{map, *common::system_clock(), {}};
    for (int i = 0; i < 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto captured = capture_raw_frame("ABC123", real);
        const auto end = std::chrono::steady_clock::now();
        ASSERT_TRUE(captured.has_value());
        EXPECT_GE(captured->captured_at, start + 100ms);
        EXPECT_LE(captured->captured_at, end - 100ms);
        if (i == 1) {
            ASSERT_TRUE(captured->fallback_started_at.has_value());
            // In the second round raw fails at once and the PNG takes 200 ms. captured_at belongs
            // to the PNG command, and the fallback began before that command, so at least 100 ms
            // lie between them.
            EXPECT_LE(*captured->fallback_started_at, captured->captured_at - 100ms);
        }
    }
}

// One failure is counted before the mutex is poisoned and two after it. The warning on the third
// shows that the count survived and that the map can still be used.
TEST_F(RawCaptureFixture, APoisonedMapIsTakenOverAsItIs) {
    scenario.add_rule(raw_argv, {{"exit", 1}});
    scenario.add_rule(png_argv, {{"stdout_file", "frame.png"}});
    ASSERT_TRUE(frame().has_value());
    test::poison(map.mutex());
    ASSERT_TRUE(frame().has_value());
    ASSERT_TRUE(frame().has_value());
    EXPECT_EQ(lines().back().first, LogLevel::warn);
    EXPECT_TRUE(map.entry("ABC123")->png_delay.has_value());
}

}  // namespace
}  // namespace corvane::adb
