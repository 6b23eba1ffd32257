/*
 * Feeds a browser screen's files and then its rules into the scenario, taking "argv" out of each
 * rule because add_rule wants it separately.
 */
#include "support/browser_scenario.hpp"

namespace corvane::test {

void add_browser_screen(FakeAdbScenario& adb, const BrowserScreen& screen) {
    auto built = browser_screen_rules(screen);
    for (const auto& [name, bytes] : built.files)
        adb.write_file(name, bytes);
    for (auto& rule : built.rules) {
        const auto argv = rule.at("argv").get<std::vector<std::string>>();
        rule.erase("argv");
        adb.add_rule(argv, std::move(rule));
    }
}

}  // namespace corvane::test
