/*
 * Helpers that let a test drive a GTK window from its own thread. Nothing else runs the main loop,
 * so waiting means iterating the default main context until a condition holds or time runs out;
 * the title and script helpers are built on that loop.
 */
#include "shell/window_fixture.hpp"

#include <thread>

#include "corvane_shell_window_fixture_assets.hpp"

namespace corvane::shell::test {

bool init_gtk() {
    static const bool ready = gtk_init_check(nullptr, nullptr);
    return ready;
}

// The condition is tested before the deadline, so one that already holds succeeds even with a zero
// limit.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The iteration does not block, so the deadline is still checked when no events arrive;
        // the short sleep keeps an idle loop from spinning.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void pump_for(std::chrono::milliseconds span) {
    pump_until([] { return false; }, span);
}

std::string title_of(WebKitWebView* view) {
    const char* title = webkit_web_view_get_title(view);
    return title == nullptr ? "" : title;
}

std::optional<std::string> wait_for_title(WebKitWebView* view, const std::string& prefix) {
    if (!pump_until([&] { return title_of(view).starts_with(prefix); }))
        return std::nullopt;
    return title_of(view);
}

// Gives the script's final value as text: 1 + 1 returns "2", undefined returns an empty string,
// and an exception returns "error: " with its message.
std::string evaluate(WebKitWebView* view, const std::string& script) {
    struct Outcome {
        bool done = false;
        std::string text;
    } outcome;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GError* error = nullptr;
            // The finish call hands over a reference, released below once the text has been
            // copied.
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value == nullptr) {
                out->text = std::string("error: ") + (error != nullptr ? error->message : "?");
                g_clear_error(&error);
            } else {
                if (!jsc_value_is_undefined(value)) {
                    char* text = jsc_value_to_string(value);
                    out->text = text;
                    g_free(text);
                }
                g_object_unref(value);
            }
            out->done = true;
        },
        &outcome);
    pump_until([&] { return outcome.done; });
    return outcome.text;
}

// Built once, with later calls sharing the same context.
std::shared_ptr<const app_context::AppContext> window_fixture_context() {
    static const std::shared_ptr<const app_context::AppContext> context = [] {
        auto built = app_context::build_context(corvane::shell_window_fixture_assets());
        return std::make_shared<const app_context::AppContext>(std::move(built.value()));
    }();
    return context;
}

}  // namespace corvane::shell::test
