#pragma once
// Native file choosers and the error message dialog, as the commands see them, and the scripted
// stand-in that answers from a file (tests, and runs of a build with the tests with
// CORVANE_TEST_DIALOGS set).
//
// In detail: The commands call FileDialogs and wait; the shell's GTK choosers implement it, and
// CORVANE_TEST_DIALOGS names a script of answers (ScriptedFileDialogs, journaled beside the script)
// that takes their place, with one WARN.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace corvane::platform {

struct FileFilter {
    std::string name;                     // "JSON Backup"
    std::vector<std::string> extensions;  // without the dot: "json"
};

struct SaveRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::string proposed_name;
};

struct OpenRequest {
    std::string title;
    std::vector<FileFilter> filters;
};

struct FolderRequest {
    std::string title;
};

// The chosen local path, or none when the user dismissed the dialog.
struct DialogOutcome {
    std::optional<std::filesystem::path> path;

    static DialogOutcome chosen(std::filesystem::path chosen_path) {
        return DialogOutcome{std::move(chosen_path)};
    }
    static DialogOutcome dismissed() { return DialogOutcome{}; }
    bool is_dismissed() const { return !path.has_value(); }
};

// The error texts every implementation gives.
inline constexpr const char* kNotLocalLocation =
    "The chosen location is not a local file or folder";
inline constexpr const char* kDialogOnWindowThread =
    "File dialogs cannot be awaited on the window's thread";
inline constexpr const char* kWindowClosed = "The window has closed";

// The file choosers block the calling thread until the user answers (one dialog at a time, modal
// to the window); they must not be called on the window's own thread.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual common::Result<DialogOutcome> save(const SaveRequest& request) = 0;
    virtual common::Result<DialogOutcome> open_file(const OpenRequest& request) = 0;
    virtual common::Result<DialogOutcome> pick_folder(const FolderRequest& request) = 0;
    // An error dialog with one button. It does not block: this returns at once, and `on_closed`
    // runs once when the dialog is closed.
    virtual void show_error_message(std::string title, std::string message,
                                    std::function<void()> on_closed) = 0;
};

// Answers from a script file, in order, and journals each request as one JSON line in
// "{script}.journal" (owner-only). The script is a JSON array whose items are {"path": "..."},
// "dismiss" or "not_local". Message dialogs are journaled and closed at once.
class ScriptedFileDialogs : public FileDialogs {
public:
    // "Cannot read the scripted dialogs {path}: {why}" when the script is not such an array.
    static common::Result<std::unique_ptr<ScriptedFileDialogs>> load(
        const std::filesystem::path& script);

    common::Result<DialogOutcome> save(const SaveRequest& request) override;
    common::Result<DialogOutcome> open_file(const OpenRequest& request) override;
    common::Result<DialogOutcome> pick_folder(const FolderRequest& request) override;
    void show_error_message(std::string title, std::string message,
                            std::function<void()> on_closed) override;

    std::filesystem::path journal_path() const;

private:
    struct Answer {
        enum class Kind { path, dismiss, not_local } kind = Kind::dismiss;
        std::filesystem::path path;
    };
    ScriptedFileDialogs(std::filesystem::path script, std::vector<Answer> answers);
    common::Result<DialogOutcome> answer(const std::string& journal_line);
    void journal(const std::string& line);

    std::filesystem::path script_;
    std::mutex mutex_;
    std::vector<Answer> answers_;
    std::size_t next_ = 0;
};

// The scripted dialogs named by CORVANE_TEST_DIALOGS, or none when the variable is unset or empty.
common::Result<std::unique_ptr<FileDialogs>> scripted_dialogs_from_environment();

// One WARN that CORVANE_TEST_DIALOGS is set. The dialogs are made before the setup hook installs
// the file logger, so the shell logs this once the hook has returned, where Corvane.log records it.
void log_scripted_dialogs_switch();

}  // namespace corvane::platform
