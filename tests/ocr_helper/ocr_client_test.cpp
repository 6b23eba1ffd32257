// The OCR client against the fake helper (tests/support/fake_ocr_helper), each scenario on a fresh
// thread so the thread's client starts empty.

#include "ocr_helper/ocr_client.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/health_sink.hpp"
#include "common/log_capture.hpp"
#include "resources/resource_paths.hpp"
#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::ocr_helper {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = OcrHelperOutcome::Kind;
using L = common::LogLevel;

constexpr std::string_view target = "app_lib::ocr_helper";
const fs::path fake_helper = FAKE_OCR_HELPER;

// The sink is shared by the whole binary and fed from the tests' short-lived threads, hence the
// atomic counters. They are not reset between tests, so a test has to compare differences.
struct RecordingHealth final : common::HealthSink {
    std::atomic<int> text{0}, failed{0}, not_used{0};
    void record_ocr_read(common::OcrReadOutcome outcome) override {
        switch (outcome) {
            case common::OcrReadOutcome::text:
                ++text;
                break;
            case common::OcrReadOutcome::failed:
                ++failed;
                break;
            case common::OcrReadOutcome::not_used:
                ++not_used;
                break;
        }
    }
};
std::shared_ptr<RecordingHealth> health = std::make_shared<RecordingHealth>();

// Process-wide values are set once for the whole binary.
class ClientEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        common::install_health_sink(health);
        resources::process_resources().ocr_runtime_dir.set(CORVANE_BUILT_OCR_DIR);
        set_ocr_helper_exe(fake_helper);
    }
};
// GoogleTest takes ownership of the raw pointer and calls SetUp before the first test. The
// constant exists so that registration happens during static initialisation.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ClientEnvironment);

// The join keeps locals captured by reference alive while the body runs. It also returns only
// after the thread's thread_local objects are destroyed, so a client owned by the thread is gone
// by then.
template <class F>
void on_fresh_thread(F body) {
    std::thread(body).join();
}

// A scripted fake helper, its journal and a runtime folder with the three files.
struct Scenario {
    // tmp is declared first because the two paths are built from it, and destroyed last, after the
    // environment guard whose variables point into it.
    test::TempDir tmp;
    fs::path runtime = tmp / "runtime";
    fs::path journal = tmp / "journal";
    test::EnvGuard env;

    // One byte is enough for each file: the fake helper answers without a real library behind the
    // paths it is given. Leaving out eng.traineddata makes the client pass "-" instead of a data
    // folder.
    explicit Scenario(const std::string& script, bool with_english = true) {
        for (auto name : {resources::tesseract_program, resources::tesseract_library,
                          resources::leptonica_library}) {
            tmp.write((fs::path("runtime") / name).string(), "x");
        }
        if (with_english)
            tmp.write("runtime/tessdata/eng.traineddata", "x");
        tmp.write("script", script);
        env.set("FAKE_OCR_HELPER_SCRIPT", (tmp / "script").string());
        env.set("FAKE_OCR_HELPER_JOURNAL", journal.string());
        // A value inherited from the shell would change the outcome: with VANTOR_TESSERACT set,
        // ocr_helper_entry answers not_used without starting a helper, and CORVANE_OCR_HELPER can
        // switch it off or name another program.
        env.unset("VANTOR_TESSERACT");
        env.unset("CORVANE_OCR_HELPER");
    }
    OcrHelperClient client() const {
        return OcrHelperClient([dir = runtime] { return std::optional<fs::path>(dir); });
    }
    // A journal that was not created gives an empty result, as the stream fails to open and the
    // loop does not run. Tests rely on this to show that no helper was started.
    std::vector<std::string> journal_lines(std::string_view prefix) const {
        std::vector<std::string> out;
        std::ifstream in(journal);
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(prefix))
                out.push_back(line);
        }
        return out;
    }
};

// Requests take the current time as an argument, so a test can step through the retry period by
// adding to this fixed instant instead of sleeping.
const common::MonoTime t0 = common::MonoTime{} + 1000h;

OcrHelperOutcome request(OcrHelperClient& client, common::MonoTime now = t0,
                         common::Duration timeout = 10s, bool plain_text = false) {
    // The payload is 9 bytes and the page mode 7, so the fake journals "request t 7 9", or
    // "request x 7 9" when plain_text is set.
    return ocr_helper_request(client, now, timeout, fake_helper, "png-bytes", 7, plain_text);
}

// Signal 0 delivers nothing and only checks that the process can be signalled. An exited child
// that has not been reaped still counts as existing, so false for a child means it was reaped too.
bool process_exists(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

TEST(ParsePageSegMode, DecimalByteWithOptionalPlus) {
    // After at most one plus, the whole string must be digits with a value from 0 to 255. 256 has
    // to be refused rather than wrap to 0, and leading zeros do not matter: "07" is 7.
    const std::pair<std::string, std::optional<std::uint8_t>> cases[] = {
        {"7", 7},
        {"+7", 7},
        {"07", 7},
        {"255", 255},
        {"11", 11},
        {"0", 0},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-7", std::nullopt},
        {"256", std::nullopt},
        {"7a", std::nullopt},
        {" 7", std::nullopt},
        {"++7", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_page_seg_mode(text), expected) << text;
}

TEST(OcrClient, StartsTheHelperAsTheRuntimeFolderSaysAndReusesIt) {
    for (bool with_english : {true, false}) {
        // The doubled backslash puts a backslash and an n into the script line; the fake turns
        // them into a line feed, which is why the first answer spans two lines.
        Scenario scenario("right\ntext a\\nb\ntext second\n", with_english);
        // The test's own value is 8 and the journal must show 1, so the client has to override the
        // inherited variable for its child.
        scenario.env.set("OMP_THREAD_LIMIT", "8");
        on_fresh_thread([&] {
            auto client = scenario.client();
            auto first = request(client);
            EXPECT_EQ(first.kind, Kind::text);
            EXPECT_EQ(first.text, "a\nb");
            auto second = request(client, t0, 10s, true);
            EXPECT_EQ(second.text, "second");
        });
        const std::string data =
            with_english ? (scenario.runtime / "tessdata").string() : std::string("-");
        EXPECT_EQ(
            scenario.journal_lines("argv"),
            std::vector<std::string>{"argv " + fake_helper.string() + " --ocr-helper " + data +
                                     " " + (scenario.runtime / "libtesseract.so.5").string() + " " +
                                     (scenario.runtime / "liblept.so.5").string()});
        EXPECT_EQ(scenario.journal_lines("cwd"),
                  std::vector<std::string>{"cwd " + scenario.runtime.string()});
        EXPECT_EQ(scenario.journal_lines("omp"), std::vector<std::string>{"omp 1"});
        EXPECT_EQ(scenario.journal_lines("request"),
                  (std::vector<std::string>{"request t 7 9", "request x 7 9"}));
    }
}

TEST(OcrClient, RuntimeFolderWithoutTheThreeFilesIsUnavailable) {
    Scenario scenario("right\n");
    fs::remove(scenario.runtime / "liblept.so.5");
    common::LogCapture capture;
    on_fresh_thread([&] {
        auto client = scenario.client();
        EXPECT_EQ(request(client).kind, Kind::not_used);
        OcrHelperClient none([] { return std::optional<fs::path>(); });
        EXPECT_EQ(request(none).kind, Kind::not_used);
    });
    // Two matches, both at 1/3: the faults are counted in each client separately, not for the
    // thread they share.
    EXPECT_EQ(capture.count(L::warn, target,
                            "OCR helper unavailable: Tesseract libraries are unavailable (1/3)"),
              2u);
    EXPECT_TRUE(scenario.journal_lines("argv").empty());
}

TEST(OcrClient, GreetingFailuresStopTheNewProcess) {
    struct Case {
        const char* greeting;
        bool slow;
    };
    for (const auto& c : {Case{"wrong", false}, Case{"exit", false}, Case{"absent", true}}) {
        Scenario scenario(std::string(c.greeting) + "\n");
        common::LogCapture capture;
        on_fresh_thread([&] {
            auto client = scenario.client();
            const auto began = std::chrono::steady_clock::now();
            EXPECT_EQ(request(client).kind, Kind::not_used) << c.greeting;
            const auto waited = std::chrono::steady_clock::now() - began;
            if (c.slow) {
                // The request allows 10 s, yet a missing greeting is reported as not_used instead
                // of failed: waiting for a start is no request time-out, so the caller may still
                // use the command line. The wait must last at least 5 s.
                EXPECT_GE(waited, 5s) << c.greeting;
            } else {
                EXPECT_LT(waited, 5s) << c.greeting;
            }
            EXPECT_FALSE(client.has_helper());
        });
        EXPECT_TRUE(capture.contains(L::warn, target,
                                     "OCR helper unavailable: OCR helper did not start (1/3)"))
            << c.greeting;
    }
    Scenario split("split\ntext fine\n");
    on_fresh_thread([&] {
        auto client = split.client();
        EXPECT_EQ(request(client).text, "fine");
    });
}

TEST(OcrClient, ErrorFramesAreAnswersThatSendTheCallerToTheCommandLine) {
    Scenario scenario("right\nerror 1 Image could not be decoded\nerror 5 whatever\ntext ok\n");
    common::LogCapture capture;
    on_fresh_thread([&] {
        auto client = scenario.client();
        // State as after earlier faults, with the retry due at t0. The request is made at exactly
        // t0, so this also fixes that the helper is tried again at retry_at and not only after it.
        client.faults.fault_count = 2;
        client.faults.cli_delay = 120s;
        client.faults.retry_at = t0;
        EXPECT_EQ(request(client).kind, Kind::not_used);
        // An error frame proves the helper is alive, so it clears the fault state although the
        // caller gets not_used.
        EXPECT_EQ(client.faults.fault_count, 0u);
        EXPECT_FALSE(client.faults.cli_delay);
        EXPECT_EQ(request(client).kind, Kind::not_used);
        EXPECT_EQ(request(client).kind, Kind::text);
        EXPECT_TRUE(client.has_helper());
    });
    EXPECT_TRUE(capture.contains(L::info, target,
                                 "OCR helper works again; the Tesseract CLI is no longer used"));
    EXPECT_FALSE(capture.contains(L::warn, target, "whatever"));
    EXPECT_EQ(capture.count(L::warn, target, "Image could not be decoded"), 0u);
}

TEST(OcrClient, BrokenFramesStopTheHelper) {
    const std::pair<const char*, std::string> cases[] = {
        {"badtag", "OCR helper failed: OCR helper wrote an unexpected frame (1/3)"},
        {"toolarge", "OCR helper failed: OCR helper frame is too large (1/3)"},
        {"half", "OCR helper failed: failed to fill whole buffer (1/3)"},
        {"close", "OCR helper failed: failed to fill whole buffer (1/3)"},
    };
    for (const auto& [step, line] : cases) {
        Scenario scenario("right\n" + std::string(step) + "\n");
        common::LogCapture capture;
        // clang 14 cannot capture a structured binding: the lambda takes a copy of its own.
        on_fresh_thread([&, step = step] {
            auto client = scenario.client();
            EXPECT_EQ(request(client).kind, Kind::not_used) << step;
            // Past a broken frame there is no telling where the next one starts, so the process
            // cannot be used for another request.
            EXPECT_FALSE(client.has_helper()) << step;
        });
        EXPECT_EQ(capture.count(L::warn, target, line), 1u) << step;
    }
}

// A helper that died between two requests: writing the next request to it must fail, never raise
// SIGPIPE, whatever the program's disposition is (here the default, in a child process).
TEST(OcrClient, HelperKilledBetweenRequestsIsAFaultWithSigpipeAtItsDefault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Scenario scenario("right\n");
    // A SIGPIPE would end the child by signal, which ExitedWithCode(0) does not accept, so both a
    // raised signal and a false fault_path fail the test.
    EXPECT_EXIT(
        {
            ::signal(SIGPIPE, SIG_DFL);
            bool fault_path = false;
            on_fresh_thread([&] {
                auto client = scenario.client();
                const bool answered = request(client).kind == Kind::text;
                const pid_t pid = client.helper_pid().value_or(-1);
                ::kill(pid, SIGKILL);
                // Waiting for the exit makes the next write meet a pipe whose reader has gone, not
                // a helper still dying. WNOWAIT leaves the child unreaped, so the client can still
                // collect it itself.
                siginfo_t info{};
                ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);  // not reaped
                const auto next = request(client);
                fault_path = answered && next.kind == Kind::not_used &&
                             client.faults.fault_count == 1 && !client.has_helper();
            });
            std::_Exit(fault_path ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(OcrClient, TimeOutsKillTheHelperAndThreeStartTheCommandLinePeriod) {
    Scenario scenario("right\nsleep 3000\nsleep 3000\nsleep 3000\n");
    common::LogCapture capture;
    on_fresh_thread([&] {
        auto client = scenario.client();
        for (const auto& [timeout, secs] :
             {std::pair{500ms, "0.5"}, {1000ms, "1.0"}, {500ms, "0.5"}}) {
            // Each request after a time-out starts a new helper, whose script begins again.
            auto outcome = request(client, t0, timeout);
            const auto pid_after = client.helper_pid();
            EXPECT_EQ(outcome.kind, Kind::failed);
            EXPECT_EQ(outcome.text, std::string("Command timed out after ") + secs + "s");
            EXPECT_FALSE(pid_after);
        }
        const auto starts = scenario.journal_lines("argv").size();
        // The third fault at t0 began a 60 s period; 59 s later it still has 1 s to run.
        EXPECT_EQ(request(client, t0 + 59s).kind, Kind::not_used);
        EXPECT_EQ(scenario.journal_lines("argv").size(), starts);  // nothing started
    });
    const std::vector<std::pair<L, std::string>> expected = {
        {L::debug, "OCR helper timed out (1/3)"},
        {L::debug, "OCR helper timed out (2/3)"},
        {L::warn,
         "OCR helper timed out; 3 faults in a row, using the Tesseract CLI and retrying the "
         "helper in 60s"},
    };
    std::vector<std::pair<L, std::string>> got;
    for (const auto& line : capture.lines_of(target))
        got.emplace_back(line.level, line.message);
    EXPECT_EQ(got, expected);
}

TEST(OcrClient, TheOwningThreadsEndStopsItsHelper) {
    Scenario scenario("right\n");
    pid_t pid = -1;
    std::thread owner([&] {
        // This client belongs to the thread and is destroyed with it, before join returns; nothing
        // here stops the helper explicitly.
        auto& client = thread_ocr_client();
        EXPECT_EQ(ocr_helper_request(client, t0, 10s, fake_helper, "x", 7, false).kind, Kind::text);
        pid = client.helper_pid().value_or(-1);
    });
    owner.join();
    // pid stays -1 if no helper ran, and kill with -1 addresses many processes rather than one, so
    // the check below would prove nothing.
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(process_exists(pid));
}

TEST(OcrHelperEntry, GatesAndHealthCounts) {
    Scenario scenario("right\n");
    common::LogCapture capture;
    const int reads_before = health->text + health->failed + health->not_used;
    const int fallbacks_before = health->not_used;
    on_fresh_thread([&] {
        // The built runtime folder is the process-wide one; the fake stands in for corvane.
        EXPECT_EQ(ocr_helper_entry("png", "7a", false, 10s).kind, Kind::not_used);
        // Set but empty still counts as set, so the helper is passed over.
        scenario.env.set("VANTOR_TESSERACT", "");
        EXPECT_EQ(ocr_helper_entry("png", "7", false, 10s).kind, Kind::not_used);
        scenario.env.unset("VANTOR_TESSERACT");
        scenario.env.set("CORVANE_OCR_HELPER", "off");
        EXPECT_EQ(ocr_helper_entry("png", "7", false, 10s).kind, Kind::not_used);
        EXPECT_TRUE(scenario.journal_lines("argv").empty());

        // Only the lower-case word is the switch. "OFF" is taken as the path of a program, and
        // starting it fails with "No such file or directory".
        scenario.env.set("CORVANE_OCR_HELPER", "OFF");
        EXPECT_EQ(ocr_helper_entry("png", "7", false, 10s).kind, Kind::not_used);
        scenario.env.unset("CORVANE_OCR_HELPER");
        EXPECT_EQ(ocr_helper_entry("png", "+7", false, 10s).kind, Kind::text);
    });
    EXPECT_TRUE(capture.contains(L::warn, target,
                                 "OCR helper unavailable: No such file or directory (1/3)"));
    EXPECT_EQ(scenario.journal_lines("request"), std::vector<std::string>{"request t 7 3"});
    // Five calls were made: four ended as not_used and one as text.
    EXPECT_EQ(health->text + health->failed + health->not_used - reads_before, 5);
    EXPECT_EQ(health->not_used - fallbacks_before, 4);
}

}  // namespace
}  // namespace corvane::ocr_helper
