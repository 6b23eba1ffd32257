/*
 * Stands in for real file dialogs by playing back answers from a JSON script. load checks the
 * whole script before an object exists; after that, save, open_file and pick_folder each write a
 * journal line and take the next answer in order, whatever kind of dialog is asked for. Error
 * messages are journaled too but use up no answer. One mutex guards both the position in the
 * answers and the journal writes. The environment functions at the end decide whether a script is
 * used at all.
 */
#include "platform/shell_dialogs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/log.hpp"
#include "platform/folders.hpp"

namespace corvane::platform {

namespace {

nlohmann::json filters_json(const std::vector<FileFilter>& filters) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& filter : filters)
        list.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
    return list;
}

std::string request_line(std::string_view kind, const std::string& title,
                         const std::vector<FileFilter>* filters, const std::string* proposed_name) {
    // Keeps the keys in the order they are added; the filter objects come from plain json, which
    // sorts its keys, so "extensions" stands before "name" there.
    nlohmann::ordered_json line;
    line["kind"] = kind;
    line["title"] = title;
    // A null pointer leaves the key out, while an empty filter list is still written as [].
    if (filters != nullptr)
        line["filters"] = filters_json(*filters);
    if (proposed_name != nullptr)
        line["proposed_name"] = *proposed_name;
    // An indent of -1 keeps the JSON on one line, as the journal needs. Bytes that are not valid
    // UTF-8 are replaced, where the default handler would throw.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

common::Result<std::unique_ptr<ScriptedFileDialogs>> ScriptedFileDialogs::load(
    const std::filesystem::path& script) {
    const auto refuse = [&](const std::string& why) {
        return common::fail("Cannot read the scripted dialogs " + script.string() + ": " + why);
    };
    std::ifstream in(script, std::ios::binary);
    if (!in)
        return refuse(std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, a syntax error gives a discarded value, which is tested next.
    const nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false);
    if (document.is_discarded() || !document.is_array())
        return refuse("not a JSON array");
    std::vector<Answer> answers;
    for (const auto& item : document) {
        Answer answer;
        // Comparing with a string is simply false for an item of another type, so no type check is
        // needed first.
        if (item == "dismiss") {
            answer.kind = Answer::Kind::dismiss;
        } else if (item == "not_local") {
            answer.kind = Answer::Kind::not_local;
        } else if (item.is_object() && item.size() == 1 && item.contains("path") &&
                   item["path"].is_string()) {
            answer.kind = Answer::Kind::path;
            answer.path = item["path"].get<std::string>();
        } else {
            // One bad item refuses the whole script, so a mistake shows at load and not halfway
            // through a run.
            return refuse("an answer is not {\"path\": text}, \"dismiss\" or \"not_local\": " +
                          item.dump());
        }
        answers.push_back(std::move(answer));
    }
    return std::unique_ptr<ScriptedFileDialogs>(
        new ScriptedFileDialogs(script, std::move(answers)));
}

ScriptedFileDialogs::ScriptedFileDialogs(std::filesystem::path script, std::vector<Answer> answers)
    : script_(std::move(script)), answers_(std::move(answers)) {}

std::filesystem::path ScriptedFileDialogs::journal_path() const {
    // The suffix goes after the full name: answers.json gets answers.json.journal beside it.
    return script_.string() + ".journal";
}

// Callers hold mutex_, which keeps the lines whole and in order within this object. A journal that
// cannot be opened is only warned about, and the dialog still gets its answer.
void ScriptedFileDialogs::journal(const std::string& line) {
    const std::string path = journal_path().string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        common::logger("app_lib::platform")
            ->warn("Cannot write the dialog journal {}: {}", path, std::strerror(errno));
        return;
    }
    // The line feed goes into the same buffer, so line and end are normally written by one call.
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

common::Result<DialogOutcome> ScriptedFileDialogs::answer(const std::string& journal_line) {
    // Held over both the journal line and the answer, so the nth request in the journal is the one
    // that got the nth answer.
    std::lock_guard lock(mutex_);
    journal(journal_line);
    // The request is already in the journal here, so one that found no answer can still be seen
    // there.
    if (next_ >= answers_.size())
        return common::fail("The scripted dialogs have no answer left");
    // The position moves on for every kind of answer, so a refusal or dismissal is used up like a
    // path.
    const Answer& given = answers_[next_++];
    switch (given.kind) {
        case Answer::Kind::path:
            return DialogOutcome::chosen(given.path);
        case Answer::Kind::not_local:
            return common::fail(kNotLocalLocation);
        case Answer::Kind::dismiss:
            // Leaves the switch for the dismissed result below.
            break;
    }
    return DialogOutcome::dismissed();
}

common::Result<DialogOutcome> ScriptedFileDialogs::save(const SaveRequest& request) {
    return answer(request_line("save", request.title, &request.filters, &request.proposed_name));
}

common::Result<DialogOutcome> ScriptedFileDialogs::open_file(const OpenRequest& request) {
    return answer(request_line("open_file", request.title, &request.filters, nullptr));
}

common::Result<DialogOutcome> ScriptedFileDialogs::pick_folder(const FolderRequest& request) {
    return answer(request_line("pick_folder", request.title, nullptr, nullptr));
}

void ScriptedFileDialogs::show_error_message(std::string title, std::string message,
                                             std::function<void()> on_closed) {
    {
        // The block ends the lock before on_closed runs; a callback that opens another dialog
        // would otherwise wait on a mutex its own thread holds.
        std::lock_guard lock(mutex_);
        nlohmann::ordered_json line;
        line["kind"] = "message";
        line["title"] = title;
        line["message"] = message;
        journal(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    // Called on the caller's thread before this function returns, as there is no window to wait
    // for.
    if (on_closed)
        on_closed();
}

// A test seam: a release build has no such variable.
common::Result<std::unique_ptr<FileDialogs>> scripted_dialogs_from_environment() {
#if !CORVANE_TEST_SEAMS
    return std::unique_ptr<FileDialogs>();
#else
    const auto script = process_env("CORVANE_TEST_DIALOGS");
    // Unset and empty both give a success that holds a null pointer, so callers test the pointer
    // as well as the result.
    if (!script || script->empty())
        return std::unique_ptr<FileDialogs>();
    auto dialogs = ScriptedFileDialogs::load(*script);
    if (!dialogs)
        return common::fail(dialogs.error());
    // Moving the pointer out hands its ownership on as the interface type.
    return std::unique_ptr<FileDialogs>(std::move(*dialogs));
#endif
}

void log_scripted_dialogs_switch() {
#if CORVANE_TEST_SEAMS
    const auto script = process_env("CORVANE_TEST_DIALOGS");
    // The same condition as in scripted_dialogs_from_environment, so the warning appears just when
    // a script was asked for.
    if (!script || script->empty())
        return;
    common::logger("app_lib::platform")
        ->warn("File dialogs answered from {} (CORVANE_TEST_DIALOGS is set)", *script);
#endif
}

}  // namespace corvane::platform
