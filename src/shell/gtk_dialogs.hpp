#pragma once
// The native file choosers and the error message dialog: GTK dialogs on the window's thread,
// modal to the window and shown one at a time; a caller on another thread waits for the answer.

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/shell_dialogs.hpp"
#include "shell/main_thread.hpp"

namespace corvane::shell {

class GtkFileDialogs : public platform::FileDialogs {
public:
    // `parent` runs on the window's thread: the window the choosers belong to, or null.
    GtkFileDialogs(std::shared_ptr<MainThread> thread, std::function<GtkWindow*()> parent);
    ~GtkFileDialogs() override;

    common::Result<platform::DialogOutcome> save(const platform::SaveRequest& request) override;
    common::Result<platform::DialogOutcome> open_file(
        const platform::OpenRequest& request) override;
    common::Result<platform::DialogOutcome> pick_folder(
        const platform::FolderRequest& request) override;
    void show_error_message(std::string title, std::string message,
                            std::function<void()> on_closed) override;

    // On the window's thread as the loop ends: every waiting caller gets "The window has closed",
    // and an open chooser goes away.
    void close();

private:
    struct Pending;
    struct Request {
        GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
        std::string title;
        std::vector<platform::FileFilter> filters;
        std::string proposed_name;
    };
    common::Result<platform::DialogOutcome> ask(Request request);
    void show_next();  // window's thread
    static void on_response(GtkDialog* dialog, gint response, gpointer self);

    std::shared_ptr<MainThread> thread_;
    std::function<GtkWindow*()> parent_;
    std::mutex mutex_;
    bool closed_ = false;
    std::vector<std::shared_ptr<Pending>> pending_;
    // Window's thread only.
    std::deque<std::pair<Request, std::shared_ptr<Pending>>> queue_;
    GtkWidget* open_dialog_ = nullptr;
    std::shared_ptr<Pending> open_pending_;
};

}  // namespace corvane::shell
