/*
 * Shows native file choosers for callers on other threads, who block until there is an answer.
 * ask() registers a promise, posts the request to the window's thread and waits; there show_next()
 * puts up one chooser at a time, and on_response() settles the promise and moves on to the next
 * request. The pending list, closed_ and the settled flags are shared under mutex_, while the
 * queue and the open dialog belong to the window's thread and need no lock. Error messages take a
 * path of their own, outside the queue.
 */
#include "shell/gtk_dialogs.hpp"

#include <algorithm>

namespace corvane::shell {

// One waiting caller. on_response(), close() and a failed post may each want to answer it;
// `settled` lets the first one win, as a second set_value() on a promise throws.
struct GtkFileDialogs::Pending {
    std::promise<common::Result<platform::DialogOutcome>> promise;
    bool settled = false;  // under the owner's mutex
};

GtkFileDialogs::GtkFileDialogs(std::shared_ptr<MainThread> thread,
                               std::function<GtkWindow*()> parent)
    : thread_(std::move(thread)), parent_(std::move(parent)) {}

GtkFileDialogs::~GtkFileDialogs() {
    close();
}

common::Result<platform::DialogOutcome> GtkFileDialogs::save(const platform::SaveRequest& request) {
    return ask(
        {GTK_FILE_CHOOSER_ACTION_SAVE, request.title, request.filters, request.proposed_name});
}

common::Result<platform::DialogOutcome> GtkFileDialogs::open_file(
    const platform::OpenRequest& request) {
    return ask({GTK_FILE_CHOOSER_ACTION_OPEN, request.title, request.filters, {}});
}

common::Result<platform::DialogOutcome> GtkFileDialogs::pick_folder(
    const platform::FolderRequest& request) {
    return ask({GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, request.title, {}, {}});
}

common::Result<platform::DialogOutcome> GtkFileDialogs::ask(Request request) {
    // The window's thread would wait for a dialog that only it can show.
    if (thread_->is_current())
        return common::fail(platform::kDialogOnWindowThread);
    auto pending = std::make_shared<Pending>();
    auto answer = pending->promise.get_future();
    {
        // The check and the registration share one lock, so a request is either refused here or
        // found by close() in pending_; none can slip in between and wait for ever.
        std::lock_guard lock(mutex_);
        if (closed_)
            return common::fail(platform::kWindowClosed);
        pending_.push_back(pending);
    }
    const bool posted = thread_->post([this, request = std::move(request), pending]() mutable {
        queue_.emplace_back(std::move(request), pending);
        if (open_dialog_ == nullptr)
            show_next();
    });
    // Without a posted task no chooser will settle the promise, so it is settled here unless
    // close() came first.
    if (!posted) {
        std::lock_guard lock(mutex_);
        if (!pending->settled) {
            pending->settled = true;
            pending->promise.set_value(common::fail(platform::kWindowClosed));
        }
    }
    return answer.get();
}

void GtkFileDialogs::show_next() {
    while (open_dialog_ == nullptr && !queue_.empty()) {
        auto [request, pending] = std::move(queue_.front());
        queue_.pop_front();
        {
            std::lock_guard lock(mutex_);
            // close() may have answered this caller while its request was still on its way here; a
            // chooser shown now would have nobody waiting for it.
            if (pending->settled)
                continue;
        }
        const bool save = request.action == GTK_FILE_CHOOSER_ACTION_SAVE;
        const char* accept = save                                                      ? "_Save"
                             : request.action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select"
                                                                                       : "_Open";
        GtkWidget* dialog = gtk_file_chooser_dialog_new(
            request.title.c_str(), parent_ ? parent_() : nullptr, request.action, "_Cancel",
            GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_local_only(chooser, FALSE);
        for (const auto& filter : request.filters) {
            GtkFileFilter* gtk_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
            // Extensions are given without a dot: "png" becomes the pattern "*.png".
            for (const auto& extension : filter.extensions)
                gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
            gtk_file_chooser_add_filter(chooser, gtk_filter);
        }
        if (save) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (!request.proposed_name.empty())
                gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
        }
        g_signal_connect(dialog, "response", G_CALLBACK(&GtkFileDialogs::on_response), this);
        open_dialog_ = dialog;
        open_pending_ = pending;
        gtk_widget_show(dialog);
    }
}

// Whatever is not an accept, such as Cancel or closing the chooser, counts as dismissed.
void GtkFileDialogs::on_response(GtkDialog* dialog, gint response, gpointer self) {
    auto* dialogs = static_cast<GtkFileDialogs*>(self);
    common::Result<platform::DialogOutcome> outcome = platform::DialogOutcome::dismissed();
    if (response == GTK_RESPONSE_ACCEPT) {
        // Stands until a path is found. The chooser also offers places that are not local, and for
        // those g_file_get_path() gives null and this failure is the answer.
        outcome = common::fail(platform::kNotLocalLocation);
        if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
            if (char* path = g_file_get_path(file)) {
                outcome = platform::DialogOutcome::chosen(path);
                g_free(path);
            }
            g_object_unref(file);
        }
    }
    // The open slot is emptied before show_next() runs below, since its loop puts up nothing while
    // open_dialog_ is set.
    auto pending = std::move(dialogs->open_pending_);
    dialogs->open_dialog_ = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    {
        std::lock_guard lock(dialogs->mutex_);
        if (pending && !pending->settled) {
            pending->settled = true;
            pending->promise.set_value(std::move(outcome));
        }
        auto& all = dialogs->pending_;
        all.erase(std::remove(all.begin(), all.end(), pending), all.end());
    }
    dialogs->show_next();
}

void GtkFileDialogs::show_error_message(std::string title, std::string message,
                                        std::function<void()> on_closed) {
    thread_->post([this, title = std::move(title), message = std::move(message),
                   on_closed = std::move(on_closed)]() mutable {
        GtkWindow* parent = parent_ ? parent_() : nullptr;
        // A window that is not on screen is left out as parent, and the message then stands on its
        // own, as it does when there is no window.
        if (parent != nullptr && !gtk_widget_get_visible(GTK_WIDGET(parent)))
            parent = nullptr;
        // The message goes through "%s", so a percent sign in it is not read as a format.
        GtkWidget* dialog =
            gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                   GTK_BUTTONS_OK, "%s", message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        // The signal connection owns this copy: its destroy function deletes it even when the
        // dialog goes away with its parent and no response ever comes.
        auto* callback = new std::function<void()>(std::move(on_closed));
        g_signal_connect_data(
            dialog, "response", G_CALLBACK(+[](GtkDialog* shown, gint, gpointer data) {
                auto* closed = static_cast<std::function<void()>*>(data);
                // Moved out first, so that on_closed can run after the dialog is gone without
                // relying on data that belongs to the dialog's signal connection.
                auto run = std::move(*closed);
                *closed = nullptr;
                gtk_widget_destroy(GTK_WIDGET(shown));
                if (run)
                    run();
            }),
            callback,
            +[](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
            GConnectFlags{});
        gtk_widget_show(dialog);
    });
}

// May run twice, as the destructor calls it too: the second run finds pending_ empty and no dialog
// open.
void GtkFileDialogs::close() {
    std::vector<std::shared_ptr<Pending>> waiting;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        waiting.swap(pending_);
        for (auto& pending : waiting) {
            if (!pending->settled) {
                pending->settled = true;
                pending->promise.set_value(common::fail(platform::kWindowClosed));
            }
        }
    }
    if (open_dialog_ != nullptr) {
        GtkWidget* dialog = open_dialog_;
        open_dialog_ = nullptr;
        open_pending_.reset();
        gtk_widget_destroy(dialog);
    }
    queue_.clear();
}

}  // namespace corvane::shell
