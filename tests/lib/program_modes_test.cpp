// The process modes through the built executable: the rows that end in an exit code, and the
// self check's report.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "json/value.hpp"
#include "lib/built_program.hpp"
#include "support/model_folders.hpp"
#include "test_paths.hpp"

namespace corvane::lib {
namespace {

using test::ProgramHome;
using test::run_program;
using test::run_program_file;

// No display and no model folder from the test's own environment.
class ProgramModes : public ::testing::Test {
protected:
    // Runs after home_ is constructed and before each test body, so a developer's display or model
    // folder can't change the result of a child process.
    void SetUp() override {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "CORVANE_MODEL_DIR"})
            env_.unset(name);
    }
    test::EnvGuard env_;
    ProgramHome home_;
};

// The bad byte is in the second helper argument, so the exit comes from sorting the arguments,
// before the helper has any work to do. Both streams must stay empty.
TEST_F(ProgramModes, HelperArgumentThatIsNotUtf8EndsWithTwoAndNoOutput) {
    const auto output = run_program({"--ocr-helper", "a", "\xff", "c"}, home_.env());
    EXPECT_EQ(output.exit_code, 2u);
    EXPECT_EQ(output.stdout, "");
    EXPECT_EQ(output.stderr, "");
}

// A wrong count still selects the helper mode; the code 2 is then the helper's own answer. Three
// arguments are what it takes, so the rows try none, two and four.
TEST_F(ProgramModes, HelperWithAWrongArgumentCountGivesItsOwnTwo) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--ocr-helper"}, {"--ocr-helper", "a", "b"}, {"--ocr-helper", "a", "b", "c", "d"}}) {
        const auto output = run_program(args, home_.env());
        // The size printed on failure includes the switch itself: 1, 3 and 5 for the three rows.
        EXPECT_EQ(output.exit_code, 2u) << args.size();
        EXPECT_EQ(output.stdout, "") << args.size();
    }
    // A refused call must leave nothing in its home folder; each file found is reported as a
    // failure of its own.
    for (const auto& file : home_.files())
        ADD_FAILURE() << "left behind: " << file;
}

// The same report in two forms: the parsed value for looking up fields, and the raw lines for
// checking layout, which parsing throws away.
struct Report {
    json::Value value;
    std::vector<std::string> lines;
};

// Returns a value, so it can use only EXPECT checks: the ASSERT macros need a void function. Text
// that does not parse leaves the value null and the test goes on.
Report read_report(const std::string& text) {
    Report report;
    auto parsed = json::parse_json_value(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    if (parsed)
        report.value = *parsed;
    std::size_t start = 0;
    // Each turn takes the text up to the next line feed and moves start past it. For "{\n}\n" the
    // lines are "{" and "}", and start ends at 4, the size of the text.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        report.lines.push_back(text.substr(start, end - start));
    // Start reaches the size only if the text ends in a line feed; an unfinished last line would
    // leave it short.
    EXPECT_EQ(start, text.size()) << "text after the last line feed";
    return report;
}

// Checks the layout shared by reports with and without a working model. The ASSERT ends only this
// function, so the calling test carries on after it.
void expect_report_shape(const std::string& text) {
    const Report report = read_report(text);
    ASSERT_GE(report.lines.size(), 4u);
    EXPECT_EQ(report.lines.front(), "{");
    EXPECT_EQ(report.lines[1], "  \"app\": \"1.31.0+0\",");
    EXPECT_EQ(report.lines.back(), "}");
    // Four lines mean at least four line feeds, so taking the last three characters cannot run
    // past the start of the text.
    EXPECT_EQ(text.substr(text.size() - 3), "\n}\n");
    // The two-space indent ties the match to the top level; a nested key of the same name would be
    // indented further.
    const auto system_line = std::find(report.lines.begin(), report.lines.end(), "  \"system\": {");
    const auto vision_line = std::find(report.lines.begin(), report.lines.end(), "  \"vision\": {");
    EXPECT_NE(system_line, report.lines.end());
    EXPECT_NE(vision_line, report.lines.end());
    EXPECT_LT(system_line, vision_line);
    // Printing the parsed value again must give the same bytes, so indentation and spacing are
    // covered without listing each line.
    EXPECT_EQ(text, json::to_pretty_text(report.value) + "\n");
    // With "app", "system" and "vision" found above, a size of three rules out any further
    // top-level key.
    EXPECT_EQ(report.value.size(), 3u);
    EXPECT_TRUE(report.value["system"]["process"].is_object());
}

TEST_F(ProgramModes, SelfCheckWithAWorkingModelExitsZero) {
    test::TempDir models;
    const auto folder = test::make_model_folder(models, test::ModelFolderSpec{});
    auto env = home_.env();
    env.push_back("CORVANE_MODEL_DIR=" + folder.string());
    // The extra words show that arguments after the switch do not disturb the self check.
    const auto output = run_program({"--self-check", "more", "words"}, env);
#if defined(__SANITIZE_ADDRESS__)
    // Instrumented input preparation on a busy machine can miss the start-up budget; that is the
    // model's own verdict, not the self check's.
    if (output.exit_code == 1 &&
        output.stdout.find("\"fallback\": \"model too slow at start-up") != std::string::npos) {
        GTEST_SKIP() << "the sanitizer build missed the model's start-up budget";
    }
#endif
    // Both streams are printed on failure, because the report itself names the reason for a
    // fallback.
    EXPECT_EQ(output.exit_code, 0u) << output.stdout << output.stderr;
    expect_report_shape(output.stdout);
    const Report report = read_report(output.stdout);
    EXPECT_EQ(report.value["vision"]["active"], "model");
    EXPECT_EQ(output.stderr, "");
    for (const auto& file : home_.files())
        ADD_FAILURE() << "left behind: " << file;
}

TEST_F(ProgramModes, SelfCheckWithAnEmptyModelFolderReportsLegacyAndExitsOne) {
    test::TempDir empty;
    auto env = home_.env();
    // The variable points at a folder that exists but is empty, so the failure comes from the
    // missing model and not from a missing folder.
    env.push_back("CORVANE_MODEL_DIR=" + empty.path().string());
    const auto output = run_program({"--self-check"}, env);
    EXPECT_EQ(output.exit_code, 1u);
    expect_report_shape(output.stdout);
    const Report report = read_report(output.stdout);
    EXPECT_EQ(report.value["vision"]["active"], "legacy");
    // A fallback to legacy must carry a reason as text, yet nothing goes to stderr: the report is
    // the only output.
    EXPECT_TRUE(report.value["vision"]["fallback"].is_string());
    EXPECT_EQ(output.stderr, "");
    for (const auto& file : home_.files())
        ADD_FAILURE() << "left behind: " << file;
}

// No CORVANE_MODEL_DIR is given here, so the program looks in its own default place.
TEST_F(ProgramModes, SelfCheckWithoutAShippedModelExitsOne) {
    const auto output = run_program({"--self-check"}, home_.env());
    EXPECT_EQ(output.exit_code, 1u);
    expect_report_shape(output.stdout);
    EXPECT_EQ(read_report(output.stdout).value["vision"]["active"], "legacy");
    for (const auto& file : home_.files())
        ADD_FAILURE() << "left behind: " << file;
}

// The program copied into a folder of its own, with the resource folder an installed program has
// beside it: the self check reads the model from resources/model-runtime/ there, the folder that
// the build makes and the application reads, and names that folder when the model is missing.
TEST_F(ProgramModes, SelfCheckReadsTheModelFolderOfTheResourceFolderBesideTheProgram) {
    for (const bool with_model : {true, false}) {
        SCOPED_TRACE(with_model ? "with a model" : "without a model");
        test::TempDir install;
        const auto program = install / "corvane";
        // A copy is run, because the default model folder is found from where the program file
        // lies; the built program's own surroundings would decide otherwise.
        std::filesystem::copy_file(CORVANE_EXE, program);
        const auto model_dir = install / "resources" / "model-runtime";
        if (with_model) {
            test::make_model_folder(install, test::ModelFolderSpec{}, "resources/model-runtime");
        } else {
            // The folder is made but left empty, so what is missing is the model file inside it.
            std::filesystem::create_directories(model_dir);
        }
        const auto output = run_program_file(program, {"--self-check"}, home_.env());
#if defined(__SANITIZE_ADDRESS__)
        // The skip is limited to the run with a model; without one, exit code 1 is the expected
        // result.
        if (with_model && output.exit_code == 1 &&
            output.stdout.find("\"fallback\": \"model too slow at start-up") != std::string::npos) {
            GTEST_SKIP() << "the sanitizer build missed the model's start-up budget";
        }
#endif
        EXPECT_EQ(output.exit_code, with_model ? 0u : 1u) << output.stdout << output.stderr;
        const Report report = read_report(output.stdout);
        EXPECT_EQ(report.value["vision"]["active"], with_model ? "model" : "legacy");
        if (!with_model) {
            // Taking a string from a null value would throw. An empty string instead lets the
            // search below fail with a readable message.
            const std::string fallback = report.value["vision"]["fallback"].is_string()
                                             ? report.value["vision"]["fallback"].get<std::string>()
                                             : std::string();
            EXPECT_NE(fallback.find((model_dir / "model.onnx").string()), std::string::npos)
                << fallback;
        }
    }
}

}  // namespace
}  // namespace corvane::lib
