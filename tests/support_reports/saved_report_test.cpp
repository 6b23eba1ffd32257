/*
 * Saves a report draft to a file chosen through a dialog and checks the bytes, the file mode and
 * the reply for each outcome. The draft sits in a SupportReports object that is locked during use,
 * and a save looks it up by id. Scripted dialogs stand in for the user and record what they were
 * asked. A final test runs in a child process with a small file size limit to make a write fail
 * part-way.
 */
#include "support_reports/saved_report.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "support/temp_dir.hpp"

namespace corvane::support_reports {
namespace {

const std::string draft_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

json::Value ok_reply() {
    return json::Value::parse(R"({"ok":true})");
}

// The report's members are given out of alphabetical order and with a non-ASCII letter, so the
// saved file shows both the sorting and how the text is encoded.
SupportReportDraft one_attachment_draft() {
    SupportReportDraft draft;
    draft.id = draft_id;
    draft.attachments = {{"activity_log", "text/plain; charset=utf-8", "line"}};
    draft.report = json::Value::parse(R"({"description":"café","app":{"z":1,"a":[]}})");
    return draft;
}

// Writes the script, a JSON array with one answer per dialog, into the test's folder and loads it
// from there.
std::unique_ptr<platform::ScriptedFileDialogs> dialogs_answering(const test::TempDir& dir,
                                                                 const std::string& script) {
    auto loaded = platform::ScriptedFileDialogs::load(dir.write("dialogs.json", script));
    if (!loaded)
        throw std::runtime_error(loaded.error());
    return std::move(*loaded);
}

// Answers every save with one path and journals nothing, for a process that cannot grow files.
class FixedPathDialogs final : public platform::FileDialogs {
public:
    explicit FixedPathDialogs(std::filesystem::path path) : path_(std::move(path)) {}
    common::Result<platform::DialogOutcome> save(const platform::SaveRequest&) override {
        return platform::DialogOutcome::chosen(path_);
    }
    common::Result<platform::DialogOutcome> open_file(const platform::OpenRequest&) override {
        return platform::DialogOutcome::dismissed();
    }
    common::Result<platform::DialogOutcome> pick_folder(const platform::FolderRequest&) override {
        return platform::DialogOutcome::dismissed();
    }
    // Runs the callback at once, so a caller waiting for the message to close is not left waiting.
    void show_error_message(std::string, std::string, std::function<void()> on_closed) override {
        on_closed();
    }

private:
    std::filesystem::path path_;
};

// Goes through a JSON value so that quotes or backslashes in the path are escaped before it is
// pasted into a script.
std::string path_answer(const std::filesystem::path& path) {
    return json::Value{{"path", path.string()}}.dump();
}

TEST(SaveSupportReport, WritesTheIndentedFileOwnerOnlyAfterAskingForIt) {
    test::TempDir dir;
    const auto target = dir / "chosen.json";
    // Two answers, one for each save below, with different paths so that the two files can be
    // compared.
    auto dialogs = dialogs_answering(
        dir, "[" + path_answer(target) + "," + path_answer(dir / "again.json") + "]");
    SupportReports reports(one_attachment_draft());

    EXPECT_EQ(save_support_report_draft(draft_id, reports, *dialogs), ok_reply());
    // Keys are sorted at each level, so "attachments" comes first and "a" before "z". The empty
    // array stays on one line, the accented letter is written as its UTF-8 bytes, and there is no
    // newline at the end.
    EXPECT_EQ(test::read_file(target),
              "{\n"
              "  \"attachments\": [\n"
              "    {\n"
              "      \"content\": \"line\",\n"
              "      \"content_type\": \"text/plain; charset=utf-8\",\n"
              "      \"encoding\": \"utf-8\",\n"
              "      \"name\": \"activity_log\"\n"
              "    }\n"
              "  ],\n"
              "  \"format\": \"corvane-support-report-v1\",\n"
              "  \"report\": {\n"
              "    \"app\": {\n"
              "      \"a\": [],\n"
              "      \"z\": 1\n"
              "    },\n"
              "    \"description\": \"caf\xC3\xA9\"\n"
              "  }\n"
              "}");
    // The word struct is required, because the function stat hides the type of the same name.
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type bits. What is left must be read and write for the owner alone,
    // as a report can hold personal details.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Read after a single save, so one line is expected. The proposed file name contains the draft
    // id.
    EXPECT_EQ(
        test::read_file(dialogs->journal_path()),
        R"({"kind":"save","title":"Save support report","filters":[{"extensions":["json"],"name":"Support report"}],"proposed_name":"corvane-report-)" +
            draft_id + ".json\"}\n");

    // The draft stays and saves again to the same bytes.
    EXPECT_EQ(save_support_report_draft(draft_id, reports, *dialogs), ok_reply());
    EXPECT_EQ(test::read_file(dir / "again.json"), test::read_file(target));
}

TEST(SavedReportDocument, EmptyAttachmentsAndTheScreenshotRoundTrip) {
    SupportReportDraft draft = one_attachment_draft();
    draft.attachments.clear();
    EXPECT_NE(json::to_pretty_text(saved_report_document(draft)).find("\"attachments\": [],\n"),
              std::string::npos);

    // The length of 18 is given because the data contains NUL bytes, at which a plain literal
    // would end. The closing 0xFF 0xFE is not valid UTF-8, so the content cannot be stored as text
    // and needs base64.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\xff\xfe", 18);
    draft.attachments = {{"screenshot", "image/png", png}};
    const json::Value document = saved_report_document(draft);
    const auto decoded =
        common::decode_base64_strict(document["attachments"][0]["content"].get<std::string>());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), png);
    EXPECT_EQ(document["attachments"][0]["encoding"], "base64");
}

TEST(SaveSupportReport, Replies) {
    test::TempDir dir;
    const json::Value cancelled = {{"cancelled", true}, {"ok", false}};
    {
        // The two answers are used in order. Dismissing the dialog is a cancelled reply without an
        // error code, while a choice that is not a local file is a failed save.
        auto dialogs = dialogs_answering(dir, R"(["dismiss", "not_local"])");
        SupportReports reports(one_attachment_draft());
        EXPECT_EQ(save_support_report_draft(draft_id, reports, *dialogs), cancelled);
        EXPECT_EQ(save_support_report_draft(draft_id, reports, *dialogs),
                  support_error_reply("save_failed"));
    }
    {
        // The folder "missing" is never created, so the file cannot be opened for writing.
        auto dialogs = dialogs_answering(dir, "[" + path_answer(dir / "missing" / "x.json") + "]");
        SupportReports reports(one_attachment_draft());
        EXPECT_EQ(save_support_report_draft(draft_id, reports, *dialogs),
                  support_error_reply("save_failed"));
    }
    {
        // The script has no answers, since these replies are decided by the state of the drafts
        // and not by a dialog.
        auto dialogs = dialogs_answering(dir, "[]");
        SupportReports empty;
        EXPECT_EQ(save_support_report_draft(draft_id, empty, *dialogs),
                  support_error_reply("draft_missing"));
        // A draft is held, but the id asked for differs in its first digit. It must not be saved
        // in place of the one requested.
        SupportReports other(one_attachment_draft());
        EXPECT_EQ(
            save_support_report_draft("1f8fad5b-d9cb-469f-a165-70867728950e", other, *dialogs),
            support_error_reply("draft_missing"));

        SupportReports held(one_attachment_draft());
        // Held by this thread to the end of the block while a second thread tries to save. That
        // save has to answer "busy" and return; if it waited for the lock, join would never come
        // back.
        auto guard = held.lock();
        json::Value reply;
        std::thread([&] { reply = save_support_report_draft(draft_id, held, *dialogs); }).join();
        EXPECT_EQ(reply, support_error_reply("busy"));
    }
    {
        auto dialogs = dialogs_answering(dir, "[]");
        SupportReports broken(one_attachment_draft());
        // The exception leaves the block while the lock is held. The guard is gone afterwards, yet
        // the draft is still refused as "busy", because work that was broken off may have left it
        // half changed.
        try {
            auto guard = broken.lock();
            throw std::runtime_error("failed inside");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(save_support_report_draft(draft_id, broken, *dialogs),
                  support_error_reply("busy"));
    }
    EXPECT_EQ(support_error_reply("busy").dump(), R"({"error":{"code":"busy"},"ok":false})");
}

// A file may not grow past 64 bytes in this process, so writing the report fails part-way; the
// report saved there before must survive whole (a death test's child runs in its own folder).
TEST(SaveSupportReportDeathTest, AFailedSaveOverAnOldReportKeepsItsBytes) {
    // In this style the child starts the test program afresh instead of continuing from a fork,
    // which is the dependable way when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto save_over = [] {
        // Declared outside the inner block so that the temporary folder is removed before _exit,
        // which runs no destructors.
        std::string outcome;
        {
            test::TempDir dir;
            const auto target = dir.write("report.json", "old report");
            FixedPathDialogs dialogs(target);
            SupportReports reports(one_attachment_draft());
            // Set only after the old report is on disk. Its 10 bytes are below the limit of 64,
            // and the new report is well above it.
            const rlimit limit{64, 64};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
            // lets the write return an error that the save can report.
            std::signal(SIGXFSZ, SIG_IGN);
            outcome = save_support_report_draft(draft_id, reports, dialogs).dump() + "; " +
                      test::read_file(target);
        }
        // Sent to stderr because that is the stream a death test compares with its pattern.
        std::fprintf(stderr, "%s\n", outcome.c_str());
        // _exit does not flush stdio buffers, so this makes sure the text is out.
        std::fflush(stderr);
        ::_exit(0);
    };
    // The anchors cover the complete output: the reply must be save_failed and the file must still
    // read "old report", with nothing before or after.
    EXPECT_EXIT(save_over(), ::testing::ExitedWithCode(0),
                "^\\{\"error\":\\{\"code\":\"save_failed\"\\},\"ok\":false\\}; old report\n$");
}

}  // namespace
}  // namespace corvane::support_reports
