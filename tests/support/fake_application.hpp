#pragma once
// The application handle over recording doubles of the shell: a window control that records each
// call (and can be told to fail one), the scripted file dialogs (message dialogs are journaled and
// closed at once), and an event sink that keeps what was emitted.
//
// In detail: FakeApplication, the application handle over a recording WindowControl (each call
// recorded; a call can be made to throw), the platform's ScriptedFileDialogs (message dialogs
// journaled and closed at once) and a recording AppEventSink; start-up and command tests run
// against it in-process.

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/application.hpp"
#include "support/temp_dir.hpp"

namespace corvane::test {

class RecordingWindowControl final : public platform::WindowControl {
public:
    void hide() override;
    void focus() override;
    bool has_window() const override;
    void request_exit(int code) override;

    // Calls in order: "hide", "focus", "has_window", "request_exit(1)".
    std::vector<std::string> calls() const;
    // Makes every later call of that name throw (as a window operation that failed).
    void fail(const std::string& call);
    void set_has_window(bool exists);

private:
    void record(const std::string& call) const;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> calls_;
    std::set<std::string> failing_;
    bool exists_ = true;
};

class RecordingEventSink final : public platform::AppEventSink {
public:
    common::Result<void> emit(std::string_view name, const nlohmann::json& payload) override;
    std::vector<std::pair<std::string, nlohmann::json>> events() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, nlohmann::json>> events_;
};

class FakeApplication {
public:
    // `dialog_answers` is the scripted dialogs' JSON array of answers.
    explicit FakeApplication(const std::string& dialog_answers = "[]");

    std::shared_ptr<RecordingWindowControl> window_control =
        std::make_shared<RecordingWindowControl>();
    RecordingWindowControl& window = *window_control;
    std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
    std::shared_ptr<platform::ScriptedFileDialogs> dialogs;
    std::shared_ptr<lib::Application> app;

    // The dialogs' journal: one JSON object per request, message dialogs included.
    std::vector<nlohmann::json> dialog_journal() const;

private:
    TempDir dir_;
};

}  // namespace corvane::test
