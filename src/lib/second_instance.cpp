#include "lib/second_instance.hpp"

#include "common/log.hpp"

namespace corvane::lib {

void on_second_instance(Application& app, const std::vector<std::string>& /*argv*/,
                        const std::string& /*cwd*/) {
    common::logger("app_lib")->info(
        "Second Corvane instance started; focusing the existing window");
    if (app.shutdown_started.load())
        return;  // the fatal dialog or the shutdown owns the screen now
    focus_main_window(app);
}

void focus_main_window(Application& app) {
    try {
        if (app.window().has_window())
            app.window().focus();
    } catch (const std::exception&) {
        // Focusing is a courtesy; a failure changes nothing else.
    }
}

}  // namespace corvane::lib
