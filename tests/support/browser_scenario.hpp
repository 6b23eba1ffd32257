#pragma once
// Puts one browser screen (support/browser_screen) into a fake adb scenario, so that each page
// test is a few lines: build the screen, add it, observe.

#include "support/browser_screen/browser_screen.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"

namespace corvane::test {

void add_browser_screen(FakeAdbScenario& adb, const BrowserScreen& screen);

}  // namespace corvane::test
