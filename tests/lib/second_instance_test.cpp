/*
 * Calls on_second_instance and focus_main_window on a fake application, then reads the log and the
 * window's recorded calls. The notice is logged in each case; the window is asked for and focused
 * only while no shutdown is under way.
 */
#include "lib/second_instance.hpp"

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "support/fake_application.hpp"

namespace corvane::lib {
namespace {

using test::FakeApplication;

constexpr const char* focus_line = "Second Corvane instance started; focusing the existing window";

TEST(OnSecondInstance, LogsAndFocusesTheWindow) {
    const struct {
        bool has_window;
        bool shutting_down;
        std::vector<std::string> calls;
    } cases[] = {
        {true, false, {"has_window", "focus"}},
        {false, false, {"has_window"}},
        {true, true, {}},  // the fatal dialog or the shutdown: the window stays hidden
    };
    for (const auto& c : cases) {
        FakeApplication fake;
        fake.window.set_has_window(c.has_window);
        fake.app->shutdown_started = c.shutting_down;
        common::LogCapture capture;
        // The second start's arguments and folder are odd on purpose: a switch, a byte that is not
        // UTF-8 and a made-up path must have no effect.
        on_second_instance(*fake.app, {"/usr/bin/corvane", "--self-check", "\xff"}, "/nowhere");
        EXPECT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.count(common::LogLevel::info, "app_lib", focus_line), 1u);
        EXPECT_EQ(fake.window.calls(), c.calls) << c.has_window << c.shutting_down;
        EXPECT_TRUE(fake.dialog_journal().empty());
    }
}

TEST(FocusMainWindow, AFailingFocusIsIgnored) {
    FakeApplication fake;
    // The fake still records a call that it makes fail, so the attempt can be seen below.
    fake.window.fail("focus");
    EXPECT_NO_THROW(focus_main_window(*fake.app));
    EXPECT_EQ(fake.window.calls(), (std::vector<std::string>{"has_window", "focus"}));
}

}  // namespace
}  // namespace corvane::lib
