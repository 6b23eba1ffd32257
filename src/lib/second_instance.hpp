#pragma once
// A second start of the program hands over to the running one, which shows its window.

#include <string>
#include <vector>

#include "lib/application.hpp"

namespace corvane::lib {

// Logs INFO "Second Corvane instance started; focusing the existing window" and focuses the
// window, unless the program is ending (the window then stays hidden). The second process's
// arguments and working folder are dropped unread.
void on_second_instance(Application& app, const std::vector<std::string>& argv,
                        const std::string& cwd);

// Un-minimises, shows and focuses the main window when there is one; failures are ignored.
void focus_main_window(Application& app);

}  // namespace corvane::lib
