/*
 * Drives the GTK file dialogs and the error message as a user would, with real toplevel windows.
 * The test's own thread acts as the window's thread and turns the GTK loop, while each question
 * that may wait is asked on a worker through std::async. A test finds the chooser among the
 * toplevels, checks it, sends it a response and then collects the worker's future. Nothing moves
 * unless the loop is turned, so every wait goes through the pump helpers instead of blocking.
 */
#include "shell/gtk_dialogs.hpp"

#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "shell/window_fixture.hpp"
#include "support/temp_dir.hpp"

namespace corvane::shell {
namespace {

using namespace std::chrono_literals;
using Outcome = common::Result<platform::DialogOutcome>;

// The file chooser among the toplevels, as a user would find it on the screen.
GtkFileChooserDialog* find_chooser() {
    GtkFileChooserDialog* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        // A chooser that is hidden but still listed does not count, so a null result means none is
        // on the screen. With several visible, the last in the list wins.
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) &&
            gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_FILE_CHOOSER_DIALOG(item->data);
    }
    // The caller owns the list cells but not the windows in them, so freeing the list leaves the
    // returned pointer valid for as long as the chooser lives.
    g_list_free(toplevels);
    return found;
}

// Moves the chooser to `folder` and waits until it is there, as a user would before accepting.
void go_to(GtkFileChooser* chooser, const std::filesystem::path& folder) {
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    // The chooser changes folder asynchronously, so the new folder is polled for while the loop
    // turns.
    EXPECT_TRUE(test::pump_until([&] {
        // The folder comes back as a newly allocated string, or null when there is none. Null is
        // ruled out before the comparison, and g_free accepts it.
        char* current = gtk_file_chooser_get_current_folder(chooser);
        const bool there = current != nullptr && folder == current;
        g_free(current);
        return there;
    }));
    test::pump_for(std::chrono::milliseconds(100));
}

std::vector<std::string> filter_names(GtkFileChooser* chooser) {
    std::vector<std::string> names;
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* item = filters; item != nullptr; item = item->next)
        names.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(item->data)));
    // Frees the list alone; the filters stay with the chooser, and their names were copied into
    // strings.
    g_slist_free(filters);
    return names;
}

class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::init_gtk()) << "no display";
        parent_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_widget_show(GTK_WIDGET(parent_));
        // The callback reads parent_ at each call, so the dialogs take whichever window the
        // fixture holds at that moment.
        dialogs_ = std::make_shared<GtkFileDialogs>(thread_, [this] { return parent_; });
    }
    void TearDown() override {
        // Closing comes first, while the window that the callback hands out still exists.
        dialogs_->close();
        gtk_widget_destroy(GTK_WIDGET(parent_));
    }

    // Runs `ask` on a worker and waits, turning the loop, until a chooser shows.
    std::future<Outcome> ask_on_worker(std::function<Outcome()> ask) {
        // The async policy matters: a deferred task would run on the thread that collects it,
        // which is the one turning the loop.
        auto answer = std::async(std::launch::async, std::move(ask));
        EXPECT_TRUE(test::pump_until([] { return find_chooser() != nullptr; }));
        return answer;
    }
    Outcome wait(std::future<Outcome>& answer) {
        // Polls with a zero wait, because a plain get() would stop the loop that the dialog needs
        // to reach its answer.
        if (!test::pump_until([&] { return answer.wait_for(0s) == std::future_status::ready; }))
            return common::fail("no answer from the dialog");
        return answer.get();
    }

    std::shared_ptr<MainThread> thread_ = std::make_shared<MainThread>();
    GtkWindow* parent_ = nullptr;
    std::shared_ptr<GtkFileDialogs> dialogs_;
    corvane::test::TempDir dir_;
};

TEST_F(DialogsTest, TheSaveChooserShowsTitleFilterAndNameAndGivesTheChosenPath) {
    auto answer = ask_on_worker([&] {
        return dialogs_->save({"Export Database Backup",
                               {{"JSON Backup", {"json"}}},
                               "corvane_backup_2026-03-01.json"});
    });
    GtkFileChooserDialog* chooser = find_chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Export Database Backup");
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), parent_);
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_EQ(filter_names(GTK_FILE_CHOOSER(chooser)), std::vector<std::string>{"JSON Backup"});
    char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    EXPECT_STREQ(name, "corvane_backup_2026-03-01.json");
    g_free(name);

    go_to(GTK_FILE_CHOOSER(chooser), dir_.path());
    // Replaces the suggested name, so the path checked below proves that the user's choice is
    // returned and not the suggestion.
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "mine.json");
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    auto outcome = wait(answer);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->path, dir_ / "mine.json");
    EXPECT_EQ(find_chooser(), nullptr);
}

TEST_F(DialogsTest, CancelledChoosersAreDismissedAndTheyComeOneAtATime) {
    // Either worker may get its chooser up first, so nothing below depends on the order of these
    // two questions.
    auto first = std::async(std::launch::async, [&] {
        return dialogs_->open_file({"Import Database Backup", {{"JSON Backup", {"json"}}}});
    });
    auto second = std::async(std::launch::async, [&] {
        return dialogs_->pick_folder({"Choose where to save your profile images"});
    });
    ASSERT_TRUE(test::pump_until([] { return find_chooser() != nullptr; }));
    // Leaves time for a second chooser to appear wrongly beside the first before they are counted.
    test::pump_for(200ms);
    int shown = 0;
    GList* toplevels = gtk_window_list_toplevels();
    // Hidden choosers are counted too, unlike in find_chooser, so a second one prepared but not
    // yet shown would also fail the test.
    for (GList* item = toplevels; item != nullptr; item = item->next)
        shown += GTK_IS_FILE_CHOOSER_DIALOG(item->data) ? 1 : 0;
    g_list_free(toplevels);
    EXPECT_EQ(shown, 1);

    std::vector<std::string> titles;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(test::pump_until([] { return find_chooser() != nullptr; }));
        GtkFileChooserDialog* chooser = find_chooser();
        titles.push_back(gtk_window_get_title(GTK_WINDOW(chooser)));
        // The title tells which question is on the screen: the folder is accepted and the file is
        // cancelled, whichever comes first.
        if (titles.back() == "Choose where to save your profile images") {
            EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)),
                      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
            go_to(GTK_FILE_CHOOSER(chooser), dir_.path());
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        } else {
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        }
        test::pump_for(50ms);
    }
    // Sorting removes the chance order of the workers; both titles must have been seen once.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Choose where to save your profile images",
                                                "Import Database Backup"}));
    auto opened = wait(first);
    ASSERT_TRUE(opened);
    // Cancelling is a successful result holding a dismissed outcome, not an error.
    EXPECT_TRUE(opened->is_dismissed());
    auto folder = wait(second);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->path, dir_.path());
}

TEST_F(DialogsTest, TheWindowsThreadIsRefusedAndWaitersLearnTheWindowClosed) {
    // Asked straight from the thread that turns the loop. Waiting here would stop that loop, so
    // the call has to fail at once.
    auto on_thread = dialogs_->save({"Export", {}, "x.json"});
    ASSERT_FALSE(on_thread);
    EXPECT_EQ(on_thread.error(), "File dialogs cannot be awaited on the window's thread");

    auto waiting = ask_on_worker([&] { return dialogs_->pick_folder({"Pick"}); });
    dialogs_->close();
    auto closed = wait(waiting);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), "The window has closed");
    EXPECT_EQ(find_chooser(), nullptr);

    // No chooser is awaited this time: a question asked after close() gets the same error as one
    // that was already waiting.
    auto after = std::async(std::launch::async, [&] { return dialogs_->open_file({"Open", {}}); });
    auto late = wait(after);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "The window has closed");
}

TEST_F(DialogsTest, TheErrorMessageDoesNotBlockAndReportsItsCloseOnce) {
    int closed = 0;
    dialogs_->show_error_message("Corvane could not start", "Corvane could not open its database",
                                 [&] { ++closed; });
    GtkMessageDialog* message = nullptr;
    ASSERT_TRUE(test::pump_until([&] {
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item != nullptr; item = item->next)
            if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
                message = GTK_MESSAGE_DIALOG(item->data);
        g_list_free(toplevels);
        return message != nullptr;
    }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(message)), "Corvane could not start");
    GValue type = G_VALUE_INIT;
    // A GValue must be given the property's type before g_object_get_property can fill it.
    g_value_init(&type, GTK_TYPE_MESSAGE_TYPE);
    g_object_get_property(G_OBJECT(message), "message-type", &type);
    EXPECT_EQ(g_value_get_enum(&type), GTK_MESSAGE_ERROR);
    // The callback belongs to the close, so it must not have run while the message is still
    // showing.
    EXPECT_EQ(closed, 0);
    gtk_dialog_response(GTK_DIALOG(message), GTK_RESPONSE_OK);
    test::pump_for(50ms);
    EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace corvane::shell
