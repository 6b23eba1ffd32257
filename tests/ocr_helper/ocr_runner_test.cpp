// run_ocr with its cache, the fake helper and fake command lines; then the real Tesseract.

#include "ocr_helper/ocr_runner.hpp"

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "resources/tesseract_command.hpp"
#include "support/env_guard.hpp"
#include "support/fake_tesseract.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::ocr_helper {
namespace {

namespace fs = std::filesystem;

const fs::path fake_helper = FAKE_OCR_HELPER;

// A file that does not exist gives no lines, which the tests use as proof that a program was not
// run; the empty default prefix matches every line.
std::vector<std::string> lines_of(const fs::path& file, std::string_view prefix = "") {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix))
            out.push_back(line);
    }
    return out;
}

// The same value encodes to the same PNG and so hits the cache, while another value makes a new
// key.
cv::Mat image_with(int value) {
    return cv::Mat(20, 40, CV_8UC1, cv::Scalar(value));
}

template <class F>
void on_fresh_thread(F body) {
    std::thread(body).join();
}

// The fake helper through CORVANE_OCR_HELPER, and a fake tesseract program as a shell script.
struct Runner {
    test::TempDir tmp;
    test::EnvGuard env;
    fs::path helper_journal = tmp / "helper-journal";
    fs::path cli_journal = tmp / "cli-journal";

    explicit Runner(const std::string& helper_script) {
        tmp.write("script", helper_script);
        env.set("FAKE_OCR_HELPER_SCRIPT", (tmp / "script").string());
        env.set("FAKE_OCR_HELPER_JOURNAL", helper_journal.string());
        env.set("CORVANE_OCR_HELPER", fake_helper.string());
        // With this variable set, run_ocr goes straight to the command line, so it must be absent
        // for the helper to be asked.
        env.unset("VANTOR_TESSERACT");
    }
    // A fake tesseract: records argv, OMP_THREAD_LIMIT and the stdin size, then runs `body`.
    void fake_cli(const std::string& body) {
        env.set("VANTOR_TESSERACT", test::write_fake_tesseract(tmp, cli_journal, body).string());
    }
};

TEST(RunOcr, CachePerThreadKeyedByModeAndImage) {
    Runner runner("right\ntext one\ntext two\ntext three\ntext four\n");
    on_fresh_thread([&] {
        EXPECT_EQ(run_ocr(image_with(10), "7").value_or("error"), "one");
        EXPECT_EQ(run_ocr(image_with(10), "7").value_or("error"), "one");  // cached
        // Mode and image together form the key: the same image under "11" is a miss and takes the
        // script's second text.
        EXPECT_EQ(run_ocr(image_with(10), "11").value_or("error"), "two");
        EXPECT_EQ(run_ocr(image_with(20), "7").value_or("error"), "three");
    });
    EXPECT_EQ(lines_of(runner.helper_journal, "request").size(), 3u);
    // A new thread has neither the cache nor the helper of the first one. Its own helper begins
    // the script again, so the answer is "one" and the journal grows from 3 requests to 4.
    on_fresh_thread([&] { EXPECT_EQ(run_ocr(image_with(10), "7").value_or("error"), "one"); });
    EXPECT_EQ(lines_of(runner.helper_journal, "request").size(), 4u);
}

TEST(RunOcr, EmptyImageIsAnErrorAndRunsNothing) {
    Runner runner("right\n");
    on_fresh_thread([&] { EXPECT_FALSE(run_ocr(cv::Mat(), "7")); });
    EXPECT_TRUE(lines_of(runner.helper_journal).empty());
}

TEST(RunOcr, HelperTimeOutIsTheErrorWithoutTheCommandLine) {
    // The command line here would be the real tesseract, which reads this blank image at once;
    // getting the time-out back shows it was not run.
    Runner runner("right\nsleep 4000\n");
    on_fresh_thread([&] {
        auto text = run_ocr(image_with(1), "7");
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error(), "Command timed out after 2.0s");
    });
    EXPECT_EQ(lines_of(runner.helper_journal, "request").size(), 1u);
}

TEST(RunOcr, CommandLineArgumentsInputAndOutcomes) {
    Runner runner("right\n");
    // The doubled backslashes leave the escapes to the shell's printf. \377 is the byte FF, which
    // is not valid UTF-8 and comes back as U+FFFD (EF BF BD); the tab and the last line feed are
    // kept.
    runner.fake_cli("printf 'level\\tx\\n\\377ok\\n'");
    on_fresh_thread([&] {
        auto text = run_ocr(image_with(5), "7");
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(*text, "level\tx\n\xEF\xBF\xBDok\n");
        EXPECT_EQ(run_ocr(image_with(5), "7").value_or(""), *text);  // cached: the CLI ran once
    });
    // The program comes from the variable, but the language data still comes from the built
    // runtime folder.
    const fs::path tessdata = fs::path(CORVANE_BUILT_OCR_DIR) / "tessdata";
    EXPECT_EQ(lines_of(runner.cli_journal, "argv"),
              std::vector<std::string>{"argv --tessdata-dir " + tessdata.string() +
                                       " stdin stdout -l eng --psm 7 -c tessedit_create_tsv=1"});
    EXPECT_EQ(lines_of(runner.cli_journal, "omp"), std::vector<std::string>{"omp 1"});
    std::vector<unsigned char> png;
    // The journal holds only the size of the input, so the same image is encoded here and the
    // sizes compared.
    cv::imencode(".png", image_with(5), png);
    EXPECT_EQ(lines_of(runner.cli_journal, "stdin"),
              std::vector<std::string>{"stdin " + std::to_string(png.size())});
    EXPECT_TRUE(lines_of(runner.helper_journal).empty());

    // On a non-zero exit the error text is what the program wrote to stderr, without the
    // surrounding blanks and line end.
    runner.fake_cli("printf '  msg \\n' >&2; exit 1");
    on_fresh_thread([&] {
        auto text = run_ocr(image_with(6), "7");
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error(), "msg");
    });
    runner.fake_cli("sleep 5");
    on_fresh_thread([&] {
        // Each run uses an image not seen before and a fresh thread, so no cached text can hide
        // the failure.
        auto text = run_ocr(image_with(7), "7");
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error(), "Command timed out after 2.0s");
    });
}

TEST(TesseractCommand, ProgramAndDataFolder) {
    test::TempDir tmp;
    const fs::path with_all = tmp / "all";
    tmp.write("all/tesseract", "x");
    tmp.write("all/tessdata/eng.traineddata", "x");
    const fs::path bare = tmp / "bare";
    fs::create_directories(bare);
    // The environment is handed in as a function, so the cases need not touch the process's
    // variables; other names read as unset.
    auto env_with = [](std::optional<std::string> value) {
        return [value](const std::string& name) -> std::optional<std::string> {
            return name == "VANTOR_TESSERACT" ? value : std::nullopt;
        };
    };
    struct Case {
        const char* name;
        std::optional<fs::path> runtime;
        std::optional<std::string> variable;
        std::string program;
        std::vector<std::string> args;
    };
    const std::vector<std::string> data = {"--tessdata-dir", (with_all / "tessdata").string()};
    // The variable decides the program even when empty, while the data arguments depend on the
    // runtime folder alone. Without a variable the folder's tesseract is used if present, else the
    // bare name "tesseract".
    const Case cases[] = {
        {"variable keeps the runtime data", with_all, "/opt/t", "/opt/t", data},
        {"empty variable used as given", bare, "", "", {}},
        {"runtime program", with_all, std::nullopt, (with_all / "tesseract").string(), data},
        {"runtime without program or data", bare, std::nullopt, "tesseract", {}},
        {"no runtime folder", std::nullopt, std::nullopt, "tesseract", {}},
    };
    for (const auto& c : cases) {
        auto command = resources::tesseract_command(c.runtime, env_with(c.variable));
        EXPECT_EQ(command.program, c.program) << c.name;
        EXPECT_EQ(command.args, c.args) << c.name;
        EXPECT_EQ(command.env, std::vector<std::string>{"OMP_THREAD_LIMIT=1"}) << c.name;
    }
}

}  // namespace
}  // namespace corvane::ocr_helper
