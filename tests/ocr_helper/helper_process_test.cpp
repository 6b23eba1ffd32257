// The built corvane executable in its OCR helper mode, driven over its pipes, with the real
// Tesseract from the build's resources/ocr folder.

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ocr_helper/wire_protocol.hpp"
#include "resources/file_names.hpp"
#include "support/piped_child.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::ocr_helper {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PipedChild;
using test::PipedChildOptions;

// The three strings below are built from this path. Objects in one source file are initialised
// from top to bottom, so it has to stay above them.
const fs::path ocr_dir = CORVANE_BUILT_OCR_DIR;
const std::string tessdata = (ocr_dir / resources::tessdata_dir_name).string();
const std::string tesseract_lib = (ocr_dir / resources::tesseract_library).string();
const std::string leptonica_lib = (ocr_dir / resources::leptonica_library).string();
// Generous: the sanitizer build on a loaded machine starts Tesseract slowly. It only bounds a hang.
constexpr auto deadline = 90s;

// Builds the complete argument list, starting with the program name. The defaults describe a
// working helper, so a failure test replaces just the one argument it is about.
std::vector<std::string> helper_args(std::string data = tessdata, std::string tess = tesseract_lib,
                                     std::string lept = leptonica_lib) {
    return {CORVANE_EXECUTABLE, "--ocr-helper", std::move(data), std::move(tess), std::move(lept)};
}

// The helper as the OCR client starts it: one engine thread (OMP_THREAD_LIMIT=1).
PipedChild start_helper(const std::vector<std::string>& args, PipedChildOptions options = {}) {
    // Appended to the caller's own entries, so a test that sets other variables keeps them.
    options.extra_env.push_back("OMP_THREAD_LIMIT=1");
    return PipedChild(CORVANE_EXECUTABLE, args, options);
}

std::string png_of(const cv::Mat& image) {
    std::vector<unsigned char> bytes;
    cv::imencode(".png", image, bytes);
    return {bytes.begin(), bytes.end()};
}

// Draws one line of black text on white, large enough for the tests to expect an exact reading.
std::string wave_png() {
    cv::Mat image(100, 600, CV_8UC1, cv::Scalar(255));
    cv::putText(image, "WAVE 1234", {20, 75}, cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(0), 4);
    return png_of(image);
}

std::string blank_png() {
    return png_of(cv::Mat(100, 600, CV_8UC1, cv::Scalar(255)));
}

struct Frame {
    std::uint8_t kind;
    std::string payload;
};

// Reads one reply frame, or none when the helper's output ended or the deadline passed.
std::optional<Frame> read_frame(PipedChild& child) {
    // The header is two tag bytes, one kind byte and a four-byte little-endian length starting at
    // offset 3. Reading exactly that many payload bytes leaves the pipe at the start of the next
    // frame.
    auto header = child.read_exact(reply_header_size, deadline);
    if (!header)
        return std::nullopt;
    EXPECT_EQ(header->substr(0, 2), frame_tag);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(header->data());
    const std::uint32_t length = get_u32_le(std::span<const std::uint8_t, 4>(raw + 3, 4));
    auto payload = child.read_exact(length, deadline);
    if (!payload)
        return std::nullopt;
    return Frame{raw[2], *payload};
}

void expect_greeting(PipedChild& child) {
    EXPECT_EQ(child.read_exact(greeting.size(), deadline), std::string(greeting));
}

// Drops the line ends at the end first, so "a\nb\n" gives "b" and not an empty string. Text
// without a line break is returned whole.
std::string last_line(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n')
        trimmed.pop_back();
    const auto cut = trimmed.rfind('\n');
    return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}

TEST(HelperProcess, WrongArgumentCountExitsTwoSilently) {
    test::TempDir tmp;
    for (auto args :
         {std::vector<std::string>{CORVANE_EXECUTABLE, "--ocr-helper", "-", "a"},
          std::vector<std::string>{CORVANE_EXECUTABLE, "--ocr-helper", "-", "a", "b", "c"}}) {
        PipedChildOptions options;
        options.stderr_file = tmp / "stderr";
        PipedChild child = start_helper(args, options);
        EXPECT_EQ(child.wait_exit(deadline), 2);
        // Not even the greeting may appear, as a client would take it for a working helper.
        EXPECT_EQ(child.read_all(deadline), "");
        EXPECT_EQ(test::read_file(tmp / "stderr"), "");
    }
}

TEST(HelperProcess, StartUpFailuresExitOneWithTheMessageLast) {
    test::TempDir tmp;
    // The folder exists but is empty, so the libraries load and only the language data is missing.
    const fs::path empty_data = tmp / "tessdata";
    fs::create_directory(empty_data);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string last_line;
        // False where the libraries may print lines of their own before the helper's message; then
        // only the end of the last line is checked.
        bool only_line;
    };
    const std::string missing = (tmp / "missing/libtesseract.so.5").string();
    const Case cases[] = {
        {"missing Tesseract", helper_args(tessdata, missing),
         missing + ": cannot open shared object file: No such file or directory", true},
        {"Leptonica without pixReadMem", helper_args(tessdata, tesseract_lib, "libz.so.1"),
         "libz.so.1: undefined symbol: pixReadMem", false},
        {"no eng.traineddata", helper_args(empty_data.string()), "Tesseract could not load eng",
         false},
    };
    for (const auto& c : cases) {
        PipedChildOptions options;
        options.stderr_file = tmp / "stderr";
        PipedChild child = start_helper(c.args, options);
        EXPECT_EQ(child.wait_exit(deadline), 1) << c.name;
        EXPECT_EQ(child.read_all(deadline), "") << c.name;
        const std::string errors = test::read_file(tmp / "stderr");
        // The message may have a prefix on its line, so the end is compared rather than the whole
        // line.
        EXPECT_TRUE(last_line(errors).ends_with(c.last_line)) << c.name << ": " << errors;
        if (c.only_line) {
            EXPECT_EQ(errors, c.last_line + "\n") << c.name;
        }
    }
}

TEST(HelperProcess, GreetingThatCannotBeWrittenExitsOne) {
    PipedChildOptions options;
    // With nobody reading its output the helper cannot deliver the greeting. That counts as a
    // failed start with code 1, unlike a reply that cannot be written later, which ends with 0.
    options.stdout_unread = true;
    PipedChild child = start_helper(helper_args(), options);
    EXPECT_EQ(child.wait_exit(deadline), 1);
}

TEST(HelperProcess, DefaultDataPathGreetsAndClosedInputEndsWithZero) {
    // With "-" no data folder is given, so the greeting appears only if Tesseract finds its
    // language data by itself.
    PipedChild child = start_helper(helper_args("-"));
    expect_greeting(child);
    child.close_stdin();
    EXPECT_EQ(child.wait_exit(deadline), 0);
    EXPECT_TRUE(child.output_ended(deadline));
}

TEST(HelperProcess, RealTesseractReadsWordRowsAndPlainText) {
    PipedChild child = start_helper(helper_args());
    expect_greeting(child);

    ASSERT_TRUE(child.write(encode_request(RequestMode::tsv, 7, wave_png())));
    auto tsv = read_frame(child);
    ASSERT_TRUE(tsv);
    EXPECT_EQ(tsv->kind, 0);
    EXPECT_TRUE(
        tsv->payload.starts_with("level\tpage_num\tblock_num\tpar_num\tline_num\tword_"
                                 "num\tleft\ttop\twidth\theight\tconf\ttext\r\n"));
    EXPECT_TRUE(tsv->payload.ends_with("\r\n"));
    std::vector<std::string> words;
    std::size_t start = 0;
    // Walks the table row by row and demands that each row ends in CR LF.
    while (start < tsv->payload.size()) {
        const auto lf = tsv->payload.find('\n', start);
        ASSERT_NE(lf, std::string::npos);
        // Makes sure there is a character before the LF; an empty row would make the next check
        // look at the row before it.
        ASSERT_GT(lf, start);
        EXPECT_EQ(tsv->payload[lf - 1], '\r') << "an LF without its CR at " << lf;
        const std::string row = tsv->payload.substr(start, lf - 1 - start);
        // Twelve columns mean eleven tabs; the header row is checked in the same way.
        EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 11) << row;
        // Rows of level 5 are the words, with the text in the last column. The header starts with
        // "level" and is therefore skipped.
        if (row.starts_with("5\t"))
            words.push_back(row.substr(row.rfind('\t') + 1));
        start = lf + 1;
    }
    EXPECT_EQ(words, (std::vector<std::string>{"WAVE", "1234"}));

    ASSERT_TRUE(child.write(encode_request(RequestMode::plain_text, 7, wave_png())));
    auto plain = read_frame(child);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->kind, 0);
    EXPECT_EQ(plain->payload, "WAVE 1234\r\n");

    // An image without text is a success: a text frame of kind 0 with no payload, not an error
    // frame.
    ASSERT_TRUE(child.write(encode_request(RequestMode::plain_text, 11, blank_png())));
    auto blank = read_frame(child);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->kind, 0);
    EXPECT_EQ(blank->payload, "");

    child.close_stdin();
    EXPECT_EQ(child.wait_exit(deadline), 0);
}

TEST(HelperProcess, UndecodablePayloadsGetErrorFramesAndServingGoesOn) {
    PipedChild child = start_helper(helper_args());
    expect_greeting(child);

    // The expected 33 bytes are a 7-byte header and 26 characters of text, 26 being the 0x1A in
    // the length field. The explicit 7 is needed because the header contains zero bytes, at which
    // a plain literal would stop.
    ASSERT_TRUE(child.write(encode_request(RequestMode::tsv, 7, "")));
    EXPECT_EQ(child.read_exact(33, deadline),
              std::string("\x51\x5A\x01\x1A\x00\x00\x00", 7) + "Image could not be decoded");

    // The largest allowed payload is read whole and answered.
    ASSERT_TRUE(
        child.write(encode_request(RequestMode::tsv, 7, std::string(max_payload_length, '\0'))));
    auto large = read_frame(child);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->kind, 1);
    EXPECT_EQ(large->payload, image_not_decoded_text);

    // A good image after two refused ones shows that the earlier errors left the engine usable.
    ASSERT_TRUE(child.write(encode_request(RequestMode::plain_text, 7, wave_png())));
    auto next = read_frame(child);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->payload, "WAVE 1234\r\n");
}

TEST(HelperProcess, MalformedHeadersEndWithTwo) {
    {
        PipedChild child = start_helper(helper_args());
        expect_greeting(child);
        // Two served requests come first, so the bad header meets a running loop. Their replies
        // are read in full, or output_ended would find leftover bytes.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(child.write(encode_request(RequestMode::plain_text, 7, wave_png())));
            ASSERT_TRUE(read_frame(child));
        }
        // A complete six-byte header whose only fault is its mode; the length is 0. The size is
        // given because of the zero bytes in the literal.
        ASSERT_TRUE(child.write(std::string("z\x07\x00\x00\x00\x00", 6)));
        EXPECT_EQ(child.wait_exit(deadline), 2);
        EXPECT_TRUE(child.output_ended(deadline));
    }
    {
        // Only the header is sent: the helper must not wait for a payload.
        PipedChild child = start_helper(helper_args());
        expect_greeting(child);
        std::string header{'t', 7};
        put_u32_le(header, max_payload_length + 1);
        ASSERT_TRUE(child.write(header));
        EXPECT_EQ(child.wait_exit(deadline), 2);
        EXPECT_TRUE(child.output_ended(deadline));
    }
}

TEST(HelperProcess, VanishedReaderIsAFailedWriteAndExitZero) {
    PipedChild child = start_helper(helper_args());
    expect_greeting(child);
    // With the read end gone, the reply fails as a broken pipe. The helper has to survive that as
    // an ordinary write error, since death by SIGPIPE would not give exit code 0.
    child.close_stdout();
    ASSERT_TRUE(child.write(encode_request(RequestMode::plain_text, 7, wave_png())));
    EXPECT_EQ(child.wait_exit(deadline), 0);
}

TEST(HelperProcess, StartsNothingElseAndWritesNoDataFiles) {
    test::TempDir data_home;
    test::TempDir home;
    test::TempDir work;
    PipedChildOptions options;
    // Points the data folder, the home folder and the working folder at empty directories, so a
    // stray file written to one of them is noticed.
    options.extra_env = {"XDG_DATA_HOME=" + data_home.path().string(),
                         "HOME=" + home.path().string()};
    options.working_dir = work.path();
    PipedChild child = start_helper(helper_args(), options);
    expect_greeting(child);
    ASSERT_TRUE(child.write(encode_request(RequestMode::tsv, 7, wave_png())));
    ASSERT_TRUE(read_frame(child));
    child.close_stdin();
    EXPECT_EQ(child.wait_exit(deadline), 0);
    // Looked at only after the exit, so files written during shutdown count as well.
    for (const auto* dir : {&data_home, &home, &work}) {
        EXPECT_TRUE(fs::is_empty(dir->path())) << dir->path();
    }
}

}  // namespace
}  // namespace corvane::ocr_helper
