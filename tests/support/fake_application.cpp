/*
 * Recording doubles that let an application handle run in-process, with the window calls, events
 * and dialog requests readable afterwards. Each window operation goes through record, which keeps
 * its text and throws if that text was marked to fail. The recorders guard their lists with a
 * mutex and hand out copies.
 */
#include "support/fake_application.hpp"

#include <stdexcept>

namespace corvane::test {

void RecordingWindowControl::record(const std::string& call) const {
    std::lock_guard<std::mutex> held(mutex_);
    // Stored before the check, so a call that throws still shows up in calls(). The whole text is
    // matched: failing "request_exit(1)" leaves "request_exit(0)" working.
    calls_.push_back(call);
    if (failing_.count(call) != 0)
        throw std::runtime_error("window operation failed: " + call);
}

void RecordingWindowControl::hide() {
    record("hide");
}

void RecordingWindowControl::focus() {
    record("focus");
}

bool RecordingWindowControl::has_window() const {
    record("has_window");
    // Locked only after record has returned, because record takes the same non-recursive mutex.
    std::lock_guard<std::mutex> held(mutex_);
    return exists_;
}

void RecordingWindowControl::request_exit(int code) {
    record("request_exit(" + std::to_string(code) + ")");
}

std::vector<std::string> RecordingWindowControl::calls() const {
    std::lock_guard<std::mutex> held(mutex_);
    return calls_;
}

void RecordingWindowControl::fail(const std::string& call) {
    std::lock_guard<std::mutex> held(mutex_);
    failing_.insert(call);
}

void RecordingWindowControl::set_has_window(bool exists) {
    std::lock_guard<std::mutex> held(mutex_);
    exists_ = exists;
}

common::Result<void> RecordingEventSink::emit(std::string_view name,
                                              const nlohmann::json& payload) {
    std::lock_guard<std::mutex> held(mutex_);
    events_.emplace_back(std::string(name), payload);
    return {};
}

std::vector<std::pair<std::string, nlohmann::json>> RecordingEventSink::events() const {
    std::lock_guard<std::mutex> held(mutex_);
    return events_;
}

FakeApplication::FakeApplication(const std::string& dialog_answers) {
    // dir_ is declared last but is already built here, since all members are initialised before
    // the constructor body runs.
    auto loaded = platform::ScriptedFileDialogs::load(dir_.write("dialogs.json", dialog_answers));
    if (!loaded)
        throw std::runtime_error(loaded.error());
    dialogs = std::move(*loaded);
    app = std::make_shared<lib::Application>(window_control, dialogs, events);
}

std::vector<nlohmann::json> FakeApplication::dialog_journal() const {
    std::vector<nlohmann::json> lines;
    std::error_code error;
    // No journal file yields an empty list, not an error.
    if (!std::filesystem::exists(dialogs->journal_path(), error))
        return lines;
    const std::string text = read_file(dialogs->journal_path());
    std::size_t start = 0;
    // Only lines ended by a line feed are parsed; an unfinished last line is left out.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    return lines;
}

}  // namespace corvane::test
