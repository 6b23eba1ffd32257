// read_wave_tier: the band handed to OCR, the helper and command-line outcomes through a recording
// seam, the same paths through real processes (the fake helper, a fake tesseract), and the real
// Tesseract end to end.

#include "wave_tracker/wave_reader.hpp"

#include <deque>
#include <fstream>
#include <ostream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ocr_helper/ocr_client.hpp"
#include "resources/resource_paths.hpp"
#include "resources/tesseract_command.hpp"
#include "support/env_guard.hpp"
#include "support/fake_tesseract.hpp"
#include "support/temp_dir.hpp"
#include "support/wave_lines.hpp"
#include "test_paths.hpp"

namespace corvane::wave_tracker {
namespace {

namespace fs = std::filesystem;
using ocr_helper::OcrHelperOutcome;
using std::chrono::seconds;

// The helper is started only where the Tesseract libraries are: the build's OCR runtime folder.
class OcrRuntimeEnvironment : public ::testing::Environment {
public:
    // GoogleTest calls this once, before the first test runs. Both settings are process-wide, so
    // they must be in place before any thread creates its OCR client.
    void SetUp() override {
        resources::process_resources().ocr_runtime_dir.set(CORVANE_BUILT_OCR_DIR);
        ocr_helper::set_ocr_helper_exe(CORVANE_EXECUTABLE);
    }
};
// The initialiser registers the environment during static initialisation, ahead of RUN_ALL_TESTS.
// GoogleTest takes ownership of the object, so nothing here may delete it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new OcrRuntimeEnvironment);

// The seam passes the image and mode as string views, so the record keeps its own copies and stays
// readable after the call has returned.
struct HelperCall {
    std::string image;
    std::string page_seg_mode;
    bool plain_text;
    common::Duration timeout;
};

struct RunCall {
    process::Command command;
    std::optional<std::string> input;
    common::Duration limit;
};

using RunAnswer = common::Result<process::ProcessOutput, process::ProcessError>;

// Records every call and answers with the canned outcomes in order (the last one repeats).
struct RecordingSeam {
    std::vector<HelperCall> helper_calls;
    std::vector<RunCall> run_calls;
    // Neither answer queue may be empty, because each call reads front(). A test that assigns its
    // own answers must give at least one; the defaults are an empty text reply and a default
    // process output.
    std::deque<OcrHelperOutcome> helper_answers{OcrHelperOutcome::text_reply("")};
    std::deque<RunAnswer> run_answers{process::ProcessOutput{}};

    // Both lambdas capture this, so the returned seam must not outlive the recorder, and it goes
    // on recording into this very object even if that is copied.
    WaveOcrSeam seam() {
        WaveOcrSeam out;
        out.helper = [this](std::string_view image, std::string_view mode, bool plain,
                            common::Duration timeout) {
            helper_calls.push_back({std::string(image), std::string(mode), plain, timeout});
            // The answer is copied out first, since pop_front destroys the element. With three
            // answers queued, calls one to three take them in turn and a fourth call gets the
            // third again.
            auto answer = helper_answers.front();
            if (helper_answers.size() > 1)
                helper_answers.pop_front();
            return answer;
        };
        out.run_command = [this](const process::Command& command, std::optional<std::string> input,
                                 common::Duration limit) {
            run_calls.push_back({command, std::move(input), limit});
            auto answer = run_answers.front();
            if (run_answers.size() > 1)
                run_answers.pop_front();
            return answer;
        };
        return out;
    }
};

}  // namespace

// Readable failure output for the comparisons below.
void PrintTo(const WaveReading& reading, std::ostream* out) {
    // A missing number prints as a word, so a reading with a wave but no tier shows as read{1234,
    // none}.
    auto number = [](const std::optional<std::int64_t>& value) {
        return value ? std::to_string(*value) : std::string("none");
    };
    switch (reading.kind) {
        case WaveReading::Kind::read:
            *out << "read{" << number(reading.wave) << ", " << number(reading.tier) << "}";
            break;
        case WaveReading::Kind::ocr_failed:
            *out << "ocr_failed{\"" << reading.message << "\"}";
            break;
        case WaveReading::Kind::not_attempted:
            *out << "not_attempted";
            break;
    }
}

namespace {

// The upper bound of randu is exclusive, so 256 lets bytes reach 255. Each call draws on from the
// thread's generator and gives a different frame, so a test that compares pixels must keep the
// frame it passed in.
cv::Mat noise_frame(int width, int height) {
    cv::Mat frame(height, width, CV_8UC3);
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
    return frame;
}

// IMREAD_UNCHANGED keeps the channels as encoded. The default flag would turn a grey image into
// three channels and hide a loss of colour from the type check.
cv::Mat decoded(const std::string& png) {
    return cv::imdecode(std::vector<unsigned char>(png.begin(), png.end()), cv::IMREAD_UNCHANGED);
}

// Rebuilds the expected image independently of the reader: crop, double with cubic interpolation,
// encode as PNG. The real-process test compares its byte count with what the command received.
std::string band_png_of(const cv::Mat& frame, cv::Rect band) {
    cv::Mat scaled;
    cv::resize(frame(band), scaled, cv::Size(), 2.0, 2.0, cv::INTER_CUBIC);
    std::vector<unsigned char> bytes;
    cv::imencode(".png", scaled, bytes);
    return std::string(bytes.begin(), bytes.end());
}

TEST(ReadWaveTier, BandAroundTheMarkerScaledTwiceInColour) {
    struct Case {
        double marker_y;
        int first_row;
        int last_row;
    };
    const cv::Mat frame = noise_frame(1080, 2400);
    // Rows are inclusive. Marker 0.5 is row 1200, and the band runs from 108 rows above it to 119
    // below: 1092 to 1319, 228 rows. At 0.0 the top is cut off at row 0, leaving 120 rows; at 0.99
    // (row 2376) the bottom is cut off at row 2399, leaving 132.
    for (const Case& c :
         {Case{0.5, 1092, 1319}, Case{0.3, 612, 839}, Case{0.0, 0, 119}, Case{0.99, 2268, 2399}}) {
        SCOPED_TRACE(c.marker_y);
        // Column 529 plus 551 columns makes 1080, so the band reaches the right edge of the frame.
        const cv::Rect band(529, c.first_row, 551, c.last_row - c.first_row + 1);
        EXPECT_EQ(wave_band(1080, 2400, c.marker_y), band);
        RecordingSeam fake;
        // The recorder's default reply is empty text. That still counts as a completed reading
        // with neither number, not as a failure.
        EXPECT_EQ(read_wave_tier(frame, c.marker_y, fake.seam()), WaveReading::read({}, {}));
        ASSERT_EQ(fake.helper_calls.size(), 1u);
        const cv::Mat sent = decoded(fake.helper_calls[0].image);
        ASSERT_EQ(sent.type(), CV_8UC3);
        EXPECT_EQ(sent.cols, 1102);
        EXPECT_EQ(sent.rows, band.height * 2);
        cv::Mat expected;
        cv::resize(frame(band), expected, cv::Size(), 2.0, 2.0, cv::INTER_CUBIC);
        // PNG is lossless, so a largest difference of zero is a fair demand. On a noise frame, a
        // band shifted by even one row would fail it.
        EXPECT_EQ(cv::norm(sent, expected, cv::NORM_INF), 0.0);
    }
    EXPECT_EQ(wave_band(1080, 2400, 0.5).height * 2, 456);
    EXPECT_EQ(wave_band(1080, 2400, 0.0).height * 2, 240);
    EXPECT_EQ(wave_band(1080, 2400, 0.99).height * 2, 264);
}

TEST(ReadWaveTier, HelperTextIsParsedWithoutACache) {
    const cv::Mat frame = noise_frame(200, 400);
    RecordingSeam fake;
    // The second reply ends in bytes that are not valid UTF-8, which must not spoil the number
    // before them. The third holds a number but no keyword, so both values stay absent.
    fake.helper_answers = {OcrHelperOutcome::text_reply("Wave 1,234\r\nTier 12\r\n"),
                           OcrHelperOutcome::text_reply("Wave 9\xff\xfe"),
                           OcrHelperOutcome::text_reply("Tower health 50\r\n")};
    EXPECT_EQ(read_wave_tier(frame, 0.3, fake.seam()), WaveReading::read(1234, 12));
    EXPECT_EQ(read_wave_tier(frame, 0.3, fake.seam()), WaveReading::read(9, std::nullopt));
    EXPECT_EQ(read_wave_tier(frame, 0.3, fake.seam()),
              WaveReading::read(std::nullopt, std::nullopt));
    ASSERT_EQ(fake.helper_calls.size(), 3u);  // the same frame each time, no cache
    for (const auto& call : fake.helper_calls) {
        EXPECT_EQ(call.page_seg_mode, "11");
        EXPECT_TRUE(call.plain_text);
        EXPECT_EQ(call.timeout, seconds(3));
        EXPECT_EQ(call.image, fake.helper_calls[0].image);
    }
    EXPECT_TRUE(fake.run_calls.empty());
}

TEST(ReadWaveTier, HelperTimeOutRunsNoCommandLine) {
    RecordingSeam fake;
    // A failed helper outcome is final and its message is passed on unchanged. The command line
    // takes over for not_used, as the next test shows.
    fake.helper_answers = {OcrHelperOutcome::failed("Command timed out after 3.0s")};
    EXPECT_EQ(read_wave_tier(noise_frame(200, 400), 0.5, fake.seam()),
              WaveReading::ocr_failed("Command timed out after 3.0s"));
    EXPECT_TRUE(fake.run_calls.empty());
}

TEST(ReadWaveTier, CommandLineWhenTheHelperIsNotUsed) {
    const cv::Mat frame = noise_frame(300, 600);
    struct Case {
        const char* name;
        RunAnswer answer;
        WaveReading reading;
    };
    const process::ProcessError no_program{process::ProcessErrorKind::os,
                                           "No such file or directory"};
    // On exit 0 the stderr text is ignored. On exit 1 the stdout text is ignored, even though it
    // holds a wave, and the trimmed stderr becomes the message, which may be empty. A process that
    // could not start or ran out of time reports its error text.
    const Case cases[] = {
        {"exit 0", process::ProcessOutput{"Wave 77\nTier 4\n", "warning", 0},
         WaveReading::read(77, 4)},
        {"exit 1", process::ProcessOutput{"Wave 77", "  boom \n", 1},
         WaveReading::ocr_failed("boom")},
        {"exit 1, stderr empty", process::ProcessOutput{"", "", 1}, WaveReading::ocr_failed("")},
        {"cannot start", common::unexpected(no_program),
         WaveReading::ocr_failed("No such file or directory")},
        {"deadline", common::unexpected(process::timed_out_error(seconds(3))),
         WaveReading::ocr_failed("Command timed out after 3.0s")},
    };
    // Built from tesseract_command so that its program, leading arguments and environment are
    // expected as they are on this machine, with the fixed arguments after them.
    process::Command expected = resources::tesseract_command();
    for (const char* arg : {"stdin", "stdout", "-l", "eng", "--psm", "11"})
        expected.args.emplace_back(arg);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSeam fake;
        fake.helper_answers = {OcrHelperOutcome::not_used()};
        fake.run_answers = {c.answer};
        EXPECT_EQ(read_wave_tier(frame, 0.5, fake.seam()), c.reading);
        ASSERT_EQ(fake.helper_calls.size(), 1u);
        ASSERT_EQ(fake.run_calls.size(), 1u);
        const auto& run = fake.run_calls[0];
        EXPECT_EQ(run.command.program, expected.program);
        EXPECT_EQ(run.command.args, expected.args);
        EXPECT_EQ(run.command.env, expected.env);
        // The command gets on stdin the very PNG bytes the helper was offered, and its own full
        // three seconds.
        EXPECT_EQ(run.input, fake.helper_calls[0].image);
        EXPECT_EQ(run.limit, seconds(3));
    }
}

TEST(ReadWaveTier, ImageLibraryFailuresAreReadingFailures) {
    struct Case {
        const char* name;
        cv::Mat frame;
        double marker_y;
    };
    // The marker at 3.0 lies 600 rows down a frame of 200, so the band would start below the place
    // where it is cut off.
    const Case cases[] = {
        {"empty frame", cv::Mat(), 0.5},
        {"marker far below the frame: a band of negative height", noise_frame(100, 200), 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSeam fake;
        const WaveReading reading = read_wave_tier(c.frame, c.marker_y, fake.seam());
        EXPECT_EQ(reading.kind, WaveReading::Kind::ocr_failed);
        // -215 is OpenCV's code for a failed assertion. The exception's full text names a source
        // file, and the reading's message must leave that out. The failure comes before any OCR
        // call.
        EXPECT_TRUE(reading.message.ends_with(" (code: -215)")) << reading.message;
        EXPECT_EQ(reading.message.find(".cpp"), std::string::npos) << reading.message;
        EXPECT_TRUE(fake.helper_calls.empty());
    }

    // A marker far above the frame is clamped to its first row: one row to read.
    RecordingSeam fake;
    EXPECT_EQ(read_wave_tier(noise_frame(100, 200), -2.0, fake.seam()).kind,
              WaveReading::Kind::read);
    ASSERT_EQ(fake.helper_calls.size(), 1u);
    // The single row is doubled like any other band, so two rows arrive.
    EXPECT_EQ(decoded(fake.helper_calls[0].image).rows, 2);
}

// A missing file gives an empty list, so the comparison fails with readable output instead of an
// exception.
std::vector<std::string> journal_lines(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Each thread owns its OCR client, so every real-process case runs on a thread of its own.
WaveReading read_on_fresh_thread(const cv::Mat& frame, double marker_y) {
    WaveReading reading;
    // Joining at once keeps the captured references valid. An exception leaving the lambda would
    // end the whole test program.
    std::thread([&] { reading = read_wave_tier(frame, marker_y); }).join();
    return reading;
}

TEST(ReadWaveTier, RealHelperAndCommandLineProcesses) {
    test::TempDir tmp;
    test::EnvGuard env;
    const cv::Mat frame = noise_frame(120, 200);
    // The doubled backslashes write a backslash and an n, not a line break, so the reply stays on
    // one line of the script.
    tmp.write("script", "right\ntext Wave 1,234\\nTier 12\\n\n");
    env.set("FAKE_OCR_HELPER_SCRIPT", (tmp / "script").string());
    env.set("CORVANE_OCR_HELPER", FAKE_OCR_HELPER);
    env.unset("VANTOR_TESSERACT");
    EXPECT_EQ(read_on_fresh_thread(frame, 0.5), WaveReading::read(1234, 12));

    // VANTOR_TESSERACT makes the helper entry step aside for the command line.
    const fs::path journal = tmp / "cli-journal";
    env.set("VANTOR_TESSERACT",
            test::write_fake_tesseract(tmp, journal, "printf 'Wave 3\\nTier 2\\n'").string());
    // The scripted helper is still configured and would answer 1234 and 12, so reading 3 and 2
    // shows that the command line answered.
    EXPECT_EQ(read_on_fresh_thread(frame, 0.5), WaveReading::read(3, 2));
    std::string args;
    for (const auto& arg : resources::tesseract_command().args)
        args += arg + " ";
    const std::string png = band_png_of(frame, wave_band(120, 200, 0.5));
    EXPECT_EQ(journal_lines(journal),
              (std::vector<std::string>{"argv " + args + "stdin stdout -l eng --psm 11", "omp 1",
                                        "stdin " + std::to_string(png.size())}));

    // VANTOR_TESSERACT is not set again, so the new script has to land at the path of the first.
    test::write_fake_tesseract(tmp, journal, "printf '  boom \\n' >&2; exit 1");
    EXPECT_EQ(read_on_fresh_thread(frame, 0.5), WaveReading::ocr_failed("boom"));

    env.set("VANTOR_TESSERACT", (tmp / "missing-tesseract").string());
    const WaveReading missing = read_on_fresh_thread(frame, 0.5);
    EXPECT_EQ(missing.kind, WaveReading::Kind::ocr_failed);
    // The system words this error, so the expected text comes from starting the same missing
    // program directly.
    EXPECT_EQ(missing.message, process::run_with_timeout({(tmp / "missing-tesseract").string(), {}},
                                                         std::nullopt, seconds(3))
                                   .error()
                                   .text);
}

// The production deadline is 3 s; a sanitizer build on a busy machine can miss it, which says
// nothing about the reading, so such a run is repeated. A misreading fails at once.
WaveReading read_patiently(const cv::Mat& frame, double marker_y) {
    WaveReading reading;
    std::thread([&] {
        // Set inside the thread because the client belongs to the calling thread; set outside, it
        // would change a different client.
        ocr_helper::thread_ocr_client().greeting_timeout = seconds(60);
        reading = read_wave_tier(frame, marker_y);
        // One read plus at most three repeats. A fourth time-out is returned as it is and fails
        // the test.
        for (int attempt = 1; attempt < 4 && reading.kind == WaveReading::Kind::ocr_failed &&
                              reading.message.find("timed out") != std::string::npos;
             ++attempt) {
            reading = read_wave_tier(frame, marker_y);
        }
    }).join();
    return reading;
}

TEST(ReadWaveTier, RealTesseractThroughTheHelperAndTheCommandLine) {
    test::EnvGuard env;
    env.unset("CORVANE_OCR_HELPER");
    env.unset("VANTOR_TESSERACT");
    const cv::Mat frame = test::wave_line_frame(1234, 12);
    EXPECT_EQ(read_patiently(frame, 0.3), WaveReading::read(1234, 12));

    // The same frame now goes through the command line. This half needs Tesseract installed at
    // this path and fails, rather than skips, without it.
    env.set("VANTOR_TESSERACT", "/usr/bin/tesseract");
    EXPECT_EQ(read_patiently(frame, 0.3), WaveReading::read(1234, 12));
}

}  // namespace
}  // namespace corvane::wave_tracker
